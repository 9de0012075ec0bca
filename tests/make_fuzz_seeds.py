#!/usr/bin/python3
"""Writes the seed corpora of the picture and array fuzz targets:
tests/fuzz_corpus_netpbm, tests/fuzz_corpus_png, tests/fuzz_corpus_npy,
tests/fuzz_corpus_tiff and tests/fuzz_corpus_jpeg.

Small valid files of every variant and a few broken ones; the same bytes on
every run. PNG files are written here from the format (zlib and struct) so
that every colour type, bit depth and interlacing is at hand; NumPy files
with numpy itself (Debian's python3-numpy); TIFF and JPEG files are those of
tests/picture_fixtures.py (Pillow and a TIFF writer of its own), with a few
broken headers.

  /usr/bin/python3 tests/make_fuzz_seeds.py
"""

import os
import shutil
import struct
import sys
import tempfile
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def put(kind, name, data):
    d = os.path.join(HERE, "fuzz_corpus_" + kind)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# --- Netpbm ---------------------------------------------------------------

def netpbm_seeds():
    put("netpbm", "p1_plain", b"P1\n# a cross\n3 3\n0 1 0\n1 1 1\n0 1 0\n")
    put("netpbm", "p1_packed", b"P1 4 2 10010110")
    put("netpbm", "p1_crlf_comments", b"P1\r\n#c\r\n2 2\r\n1#x\r\n0 0 1\r\n")
    put("netpbm", "p4_padded", b"P4\n10 3\n\x80\x7f\x01\xbf\xaa\x40")
    put("netpbm", "p4_two_pictures", b"P4 8 1\n\xf0P4 8 1\n\x0f")
    put("netpbm", "p2_plain", b"P2\n3 2\n255\n0 127 128\n255 64 200\n")
    put("netpbm", "p2_16bit", b"P2 2 2 65535 32767 32768 0 65535")
    put("netpbm", "p5_8bit", b"P5 4 2 255\n\x00\x7f\x80\xff\x10\x20\xf0\xe0")
    put("netpbm", "p5_16bit", b"P5 3 1 256\n\x00\x7f\x00\x80\x01\x00")
    put("netpbm", "p5_maxval1", b"P5 3 1 1\n\x00\x01\x00")
    put("netpbm", "empty", b"P1 0 0")
    put("netpbm", "bad_truncated", b"P4 16 16\n\xff\xff\x00")
    put("netpbm", "bad_above_max", b"P5 2 1 100\n\x10\xf0")
    put("netpbm", "bad_pixel", b"P1 2 2 0 1 2 1")
    put("netpbm", "bad_huge", b"P4 1000000000 1000000000\n\xff")


# --- PNG ------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2),
         (1, 0, 2, 1)]


def scanline(samples, depth):
    out = bytearray([0])
    if depth == 16:
        for s in samples:
            out += struct.pack(">H", s)
    elif depth == 8:
        out += bytes(samples)
    else:
        bits, filled = 0, 0
        for s in samples:
            bits, filled = bits << depth | s, filled + depth
            if filled == 8:
                out.append(bits)
                bits, filled = 0, 0
        if filled:
            out.append(bits << (8 - filled))
    return bytes(out)


def png(colour, depth, width, height, sample, extra=b"", interlace=0):
    """sample(c, r, channel) gives each stored sample."""
    def row(r, cols):
        return scanline([sample(c, r, k) for c in cols for k in range(CHANNELS[colour])], depth)
    raw = b""
    if interlace:
        for r0, c0, dr, dc in ADAM7:
            cols = list(range(c0, width, dc))
            if cols:
                for r in range(r0, height, dr):
                    raw += row(r, cols)
    else:
        for r in range(height):
            raw += row(r, range(width))
    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_seeds():
    w, h = 11, 7
    for colour, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)),
                           (4, (8, 16)), (6, (8, 16))):
        for depth in depths:
            top = (1 << depth) - 1
            if colour == 3:
                top = min(top, 3)
            extra = b""
            if colour == 3:
                extra = chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255, 127, 127, 127, 128, 128, 128]))
                extra += chunk(b"tRNS", bytes([200, 255, 100]))

            def sample(c, r, k, top=top):
                return (c * 5 + r * 3 + k * 7) * (top // 7 + 1) % (top + 1)
            for interlace in (0, 1):
                name = "c%d_d%d%s" % (colour, depth, "_adam7" if interlace else "")
                put("png", name, png(colour, depth, w, h, sample, extra, interlace))
    grey_key = chunk(b"tRNS", struct.pack(">H", 3))
    put("png", "grey_trns", png(0, 4, 5, 3, lambda c, r, k: (c + r) % 16, grey_key))
    rgb_key = chunk(b"tRNS", struct.pack(">HHH", 0, 10, 20))
    put("png", "rgb_trns", png(2, 8, 4, 4, lambda c, r, k: (0, 10, 20)[k] + (c * r) % 2, rgb_key))
    good = png(0, 8, 6, 4, lambda c, r, k: 40 * c)
    put("png", "bad_truncated", good[:50])
    put("png", "bad_no_iend", good[:-12])
    put("png", "bad_crc", good[:29] + b"\0" + good[30:])
    put("png", "bad_index", png(3, 8, 3, 1, lambda c, r, k: c * 2,
                                 chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255]))))
    put("png", "bad_wide", b"\x89PNG\r\n\x1a\n" +
        chunk(b"IHDR", struct.pack(">IIBBBBB", 0x7FFFFFFF, 1, 16, 6, 0, 0, 0)) + good[33:])


# --- NumPy ----------------------------------------------------------------

def npy(a, version=(1, 0)):
    import io
    f = io.BytesIO()
    np.lib.format.write_array(f, a, version=version)
    return f.getvalue()


def npy_seeds():
    k = np.arange(24)
    base = (k * 7 % 5 - 2).reshape(2, 3, 4)
    put("npy", "bool_1d", npy(np.array([True, False, True, True])))
    put("npy", "u1_2d", npy((k % 3).astype(np.uint8).reshape(4, 6)))
    put("npy", "i2_be_3d_v2", npy(base.astype(">i2"), (2, 0)))
    put("npy", "u8_fortran_v3", npy(np.asfortranarray(base.astype("<u8")), (3, 0)))
    put("npy", "i4_4d", npy(base.astype("<i4").reshape(2, 1, 3, 4)))
    floats = np.array([0.0, -0.0, np.nan, np.inf, -np.inf, 1e-40, 2.5, 0.0])
    put("npy", "f2", npy(floats.astype("<f2")))
    put("npy", "f4_be_fortran", npy(np.asfortranarray(floats.astype(">f4").reshape(2, 4))))
    put("npy", "f8", npy(floats.astype("<f8").reshape(2, 2, 2), (2, 0)))
    put("npy", "empty_axis", npy(np.zeros((3, 0, 2), dtype=np.uint8)))
    put("npy", "bad_complex", npy(np.zeros(3, dtype=np.complex128)))
    put("npy", "bad_structured", npy(np.zeros(2, dtype=[("a", "<u1"), ("b", "<f4")])))
    put("npy", "bad_scalar", npy(np.array(5, dtype=np.uint8)))
    put("npy", "bad_truncated", npy((k % 2).astype(np.uint16))[:-5])
    huge = b"{'descr': '<u1', 'fortran_order': True, 'shape': (1000000000, 1000000000), }\n"
    put("npy", "bad_huge", b"\x93NUMPY\x01\x00" + struct.pack("<H", len(huge)) + huge + b"\x01\x02")


# --- TIFF and JPEG --------------------------------------------------------

def tiff_jpeg_seeds():
    sys.path.insert(0, HERE)
    import picture_fixtures as fixtures
    rng = np.random.default_rng(fixtures.SEED)
    with tempfile.TemporaryDirectory() as out:
        names = fixtures.pillow_files(out, rng)
        names += [made[0] for made in fixtures.written_files(out, rng)]
        names += [refused[0] for refused in fixtures.refused_files(out, rng)]
        for name in names:
            kind = "jpeg" if name.endswith(".jpg") else "tiff"
            with open(os.path.join(out, name), "rb") as f:
                put(kind, name.rsplit(".", 1)[0], f.read())
    one = [dict(data=np.zeros((1, 1, 1)), bits=8, format=1, photometric=1)]
    # A page of 10^9 x 10^9 pixels whose one strip holds one byte.
    huge = bytearray(fixtures.tiff(one))
    for tag in (256, 257, 278):
        at = huge.find(struct.pack("<HHI", tag, 4, 1))
        struct.pack_into("<I", huge, at + 8, 10**9)
    put("tiff", "bad_huge", bytes(huge))
    put("tiff", "bad_ifd_beyond", b"II*\0\xff\xff\0\0")
    put("tiff", "bigtiff_header", b"II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0")
    # A frame header of 65535 x 65535 pixels and nothing after it.
    put("jpeg", "bad_huge", b"\xff\xd8\xff\xc0\0\x0b\x08\xff\xff\xff\xff\x01\x01\x11\0\xff\xd9")


if __name__ == "__main__":
    netpbm_seeds()
    png_seeds()
    npy_seeds()
    tiff_jpeg_seeds()
    sys.exit(0)
