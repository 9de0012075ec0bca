#!/usr/bin/python3
"""TIFF and JPEG files of every variant the readers take, and what they hold.

  /usr/bin/python3 tests/picture_fixtures.py OUT_DIR

writes the files into OUT_DIR and prints, for each, four lines:

  NAME FORMAT W H P        the grid of values: its format and shape (P = 1
                           for one page)
  values                   every element's value, in the grid's order (axis 0
                           slowest): integers as they are (thousandths as
                           1000 times the luminance), reals as float.hex
  absent                   a 0 or 1 per element: 1 for one that never enters
                           by its alpha (a NaN or +inf never does by its value)
  in set                   a 0 or 1 per element: 1 for a pixel in the set

Pillow writes the files where it can, and every expectation is taken from
Pillow's decoding of the file written (a JPEG's samples are those Pillow's
libjpeg decodes). Variants Pillow cannot write (tiles, planes, float64,
signed 16 bits, white-is-zero, 12 bits, big-endian, unassociated alpha of 16
bits) are written here from the format, and their expectation is the array
written, which Pillow must decode alike where it reads the variant at all.
tests/make_fuzz_seeds.py takes its TIFF and JPEG seeds from here.
"""

import os
import struct
import sys

import numpy as np
from PIL import Image

SEED = 29


# --- TIFF written from the format ----------------------------------------

TYPES = {1: "B", 3: "H", 4: "I", 12: "d"}  # BYTE, SHORT, LONG, DOUBLE


def pack_rows(samples, bits):
    """The rows of an (h, w*spp) array of samples packed from the high bit."""
    rows = []
    for row in samples:
        value, filled, out = 0, 0, bytearray()
        for s in row:
            value, filled = value << bits | int(s), filled + bits
            while filled >= 8:
                filled -= 8
                out.append(value >> filled & 0xFF)
        if filled:
            out.append(value << (8 - filled) & 0xFF)
        rows.append(bytes(out))
    return rows


def tiff(pages, order="<", big=False):
    """A TIFF of uncompressed pages, classic or (big) BigTIFF. A page is a
    dict: 'data' an (h, w, spp) array of samples; 'bits'; 'format' (1
    unsigned, 2 signed, 3 float); 'photometric'; optional 'extra'
    (ExtraSamples), 'colormap' (3 * 2^bits entries), 'planar' (2: a plane per
    sample), 'tile' (tw, th) or 'rows' per strip."""
    if big:
        out = bytearray((b"II+\0" if order == "<" else b"MM\0+") + struct.pack(order + "HH", 8, 0)
                        + bytes(8))
        next_pointer, offset, count, field_size = 8, "Q", "Q", 8
    else:
        out = bytearray((b"II*\0" if order == "<" else b"MM\0*") + bytes(4))
        next_pointer, offset, count, field_size = 4, "I", "H", 4
    for page in pages:
        data = np.asarray(page["data"])
        h, w, spp = data.shape
        bits = page["bits"]
        planes = [data[:, :, s:s + 1] for s in range(spp)] if page.get("planar") == 2 else [data]
        pieces = []  # (bytes) of each strip or tile, plane by plane

        def encode(block):
            hh, ww, n = block.shape
            flat = block.reshape(hh, ww * n)
            if bits % 8 == 0:
                dtype = {1: "u", 2: "i", 3: "f", 6: "f"}[page["format"]]
                return flat.astype(np.dtype(order + dtype + str(bits // 8))).tobytes()
            return b"".join(pack_rows(flat, bits))
        if "tile" in page:
            tw, th = page["tile"]
            for plane in planes:
                for y in range(0, h, th):
                    for x in range(0, w, tw):
                        block = np.zeros((th, tw, plane.shape[2]), dtype=plane.dtype)
                        part = plane[y:y + th, x:x + tw]
                        block[:part.shape[0], :part.shape[1]] = part
                        pieces.append(encode(block))
        else:
            rps = page.get("rows", h)
            for plane in planes:
                for y in range(0, h, rps):
                    pieces.append(encode(plane[y:y + rps]))
        offsets = []
        for piece in pieces:
            if len(out) % 2:
                out.append(0)
            offsets.append(len(out))
            out += piece
        tags = [(256, 4, [w]), (257, 4, [h]), (258, 3, [bits] * spp), (259, 3, [1]),
                (262, 3, [page["photometric"]])]
        if "tile" in page:
            tags += [(322, 4, [page["tile"][0]]), (323, 4, [page["tile"][1]]),
                     (324, 4, offsets), (325, 4, [len(p) for p in pieces])]
        else:
            tags += [(273, 4, offsets), (278, 4, [page.get("rows", h)]),
                     (279, 4, [len(p) for p in pieces])]
        tags += [(277, 3, [spp]), (284, 3, [page.get("planar", 1)])]
        if "colormap" in page:
            tags.append((320, 3, list(page["colormap"])))
        if "extra" in page:
            tags.append((338, 3, page["extra"]))
        tags.append((339, 3, [page["format"]] * spp))
        tags.sort()
        if len(out) % 2:
            out.append(0)
        ifd = len(out)
        struct.pack_into(order + offset, out, next_pointer, ifd)
        entries = bytearray(struct.pack(order + count, len(tags)))
        far = bytearray()
        entry_size = 20 if big else 12
        far_start = ifd + struct.calcsize(count) + entry_size * len(tags) + field_size
        for tag, kind, values in tags:
            body = struct.pack(order + TYPES[kind] * len(values), *values)
            if len(body) <= field_size:
                field = body.ljust(field_size, b"\0")
            else:
                field = struct.pack(order + offset, far_start + len(far))
                far += body + (b"\0" if len(body) % 2 else b"")
            entries += struct.pack(order + "HH" + ("Q" if big else "I"), tag, kind,
                                   len(values)) + field
        out += entries
        next_pointer = len(out)
        out += bytes(field_size) + far
    return bytes(out)


# --- expectations ---------------------------------------------------------

def grid_order(a):
    """A (P, H, W) array in the grid's order: (column, row from the bottom, page)."""
    return np.transpose(a[:, ::-1, :], (2, 1, 0)).ravel()


def expect(name, form, values, absent, in_set):
    """Prints the four lines of a file of pages (P, H, W) of values."""
    p, h, w = values.shape
    print(name, form, w, h, p)
    flat = grid_order(values)
    if form in ("integer", "thousandths"):
        print(" ".join(str(int(v)) for v in flat))
    else:
        print(" ".join(float(v).hex() for v in flat))
    print("".join("1" if b else "0" for b in grid_order(absent)))
    print("".join("1" if b else "0" for b in grid_order(in_set)))


def luminance(rgb):
    rgb = rgb.astype(np.int64)
    return 299 * rgb[..., 0] + 587 * rgb[..., 1] + 114 * rgb[..., 2]


def from_pillow(path):
    """The pages of a file as Pillow decodes them: (form, values, absent,
    in_set), each (P, H, W), by the readers' rule."""
    im = Image.open(path)
    pages = []
    for k in range(getattr(im, "n_frames", 1)):
        im.seek(k)
        im.load()
        pages.append(page_of(im))
    forms = {p[0] for p in pages}
    assert len(forms) == 1, forms
    return (pages[0][0],) + tuple(np.stack([p[i] for p in pages]) for i in (1, 2, 3))


def page_of(im):
    mode = im.mode
    if mode in ("P", "RGB", "RGBA"):
        rgba = np.asarray(im.convert("RGBA"))
        lum = luminance(rgba)
        shown = 2 * rgba[..., 3].astype(np.int64) >= 255
        return "thousandths", lum, ~shown, shown & (lum < 500 * 255)
    if mode == "LA":
        la = np.asarray(im).astype(np.int64)
        shown = 2 * la[..., 1] >= 255
        return "integer", la[..., 0], ~shown, shown & (2 * la[..., 0] < 255)
    a = np.asarray(im)
    none = np.zeros(a.shape, dtype=bool)
    if mode == "F":  # NaN and +inf never enter by their value alone
        return "single", a.astype(np.float64), none, a < 0.5
    a = a.astype(np.int64)
    top = {"1": 1, "L": 255, "I;16": 65535, "I;16B": 65535}.get(mode)
    if top is None:  # 32-bit signed
        return "integer", a, none, a < 0
    return "integer", a, none, 2 * a < top


def pillow_files(out, rng):
    """Files Pillow writes; the expectation is Pillow's decoding of each."""
    h, w = 9, 13
    grey = rng.integers(0, 256, (h, w), dtype=np.uint8)
    grey[0, :4] = (0, 127, 128, 255)
    rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    alpha = rng.integers(0, 256, (h, w), dtype=np.uint8)
    alpha[0, :3] = (127, 128, 0)
    wide = (rng.integers(0, 65536, (h, w))).astype(np.uint16)
    wide[0, :3] = (32767, 32768, 65535)
    floats = rng.standard_normal((h, w)).astype(np.float32)
    floats[0, :4] = (0.5, np.nan, np.inf, -np.inf)
    signed = rng.integers(-2**31, 2**31, (h, w)).astype(np.int32)
    signed[0, :2] = (-1, 0)
    files = []

    def save(name, im, **options):
        im.save(os.path.join(out, name), **options)
        files.append(name)

    save("bilevel.tif", Image.fromarray(grey < 128).convert("1"))
    save("bilevel_g4.tif", Image.fromarray(grey < 128).convert("1"), compression="group4")
    save("grey.tif", Image.fromarray(grey))
    for compression in ("tiff_lzw", "tiff_adobe_deflate", "packbits"):
        save("grey_%s.tif" % compression, Image.fromarray(grey), compression=compression)
    save("grey_alpha.tif", Image.fromarray(np.dstack([grey, alpha]), "LA"))
    save("grey16.tif", Image.fromarray(wide))
    save("grey16_lzw.tif", Image.fromarray(wide), compression="tiff_lzw")
    save("int32.tif", Image.fromarray(signed, "I"))
    save("float32.tif", Image.fromarray(floats, "F"))
    save("rgb.tif", Image.fromarray(rgb))
    save("rgb_deflate.tif", Image.fromarray(rgb), compression="tiff_adobe_deflate")
    save("rgb_jpeg.tif", Image.fromarray(rgb), compression="jpeg")
    save("ycbcr_jpeg.tif", Image.fromarray(rgb).convert("YCbCr"), compression="jpeg")
    save("rgba.tif", Image.fromarray(np.dstack([rgb, alpha]), "RGBA"))
    save("palette.tif", Image.fromarray(rgb).quantize(colors=7))
    stack = [Image.fromarray(rng.integers(0, 256, (5, 4), dtype=np.uint8)) for _ in range(3)]
    save("stack.tif", stack[0], save_all=True, append_images=stack[1:])
    stack16 = [Image.fromarray(rng.integers(0, 65536, (3, 6)).astype(np.uint16)) for _ in range(4)]
    save("stack16_lzw.tif", stack16[0], save_all=True, append_images=stack16[1:],
         compression="tiff_lzw")
    stackf = [Image.fromarray(rng.standard_normal((4, 2)).astype(np.float32), "F")
              for _ in range(2)]
    save("stack_float.tif", stackf[0], save_all=True, append_images=stackf[1:])
    # JPEG: grey, colour at each subsampling, progressive, restart intervals.
    save("grey.jpg", Image.fromarray(grey), quality=85)
    save("colour_420.jpg", Image.fromarray(rgb), quality=90)
    save("colour_444.jpg", Image.fromarray(rgb), quality=95, subsampling=0)
    save("colour_422.jpg", Image.fromarray(rgb), subsampling=1)
    save("progressive.jpg", Image.fromarray(rgb), progressive=True, optimize=True)
    big = rng.integers(0, 256, (40, 37, 3), dtype=np.uint8)
    save("restarts.jpg", Image.fromarray(big), restart_marker_blocks=1)
    save("grey_progressive.jpg", Image.fromarray(big[:, :, 0]), progressive=True)
    return files


def written_files(out, rng):
    """Files written here from the format: (name, form, values, absent, in_set)."""
    h, w = 5, 7
    made = []

    # Pillow widens samples of fewer than 8 bits to 8 (times `scale`).
    def add(name, data, form, values, absent, in_set, order="<", check_pillow=True, scale=1,
            big=False):
        with open(os.path.join(out, name), "wb") as f:
            f.write(tiff(data, order, big))
        made.append((name, form, values, absent, in_set))
        if not check_pillow:
            return
        try:
            im = Image.open(os.path.join(out, name))
            im.load()
        except Exception:
            return  # a variant Pillow does not read
        p = from_pillow(os.path.join(out, name))
        if p[0] != "single" or form == "single":
            assert np.array_equal(p[1], values * scale) and np.array_equal(p[3], in_set), name

    none = np.zeros((1, h, w), dtype=bool)
    g = rng.integers(0, 256, (h, w, 1))
    tiled = rng.integers(0, 256, (2 * h, 3 * w, 1))
    add("grey_tiled.tif", [dict(data=tiled, bits=8, format=1, photometric=1, tile=(16, 16))],
        "integer", tiled[None, :, :, 0], np.zeros((1, 2 * h, 3 * w), dtype=bool),
        tiled[None, :, :, 0] * 2 < 255)
    add("grey_be16.tif", [dict(data=g * 257, bits=16, format=1, photometric=1, rows=2)],
        "integer", g[None, :, :, 0] * 257, none, g[None, :, :, 0] * 257 * 2 < 65535, order=">")
    pair = rng.integers(0, 65536, (2, h, w, 1))
    add("bigtiff_stack.tif", [dict(data=pair[k], bits=16, format=1, photometric=1, rows=2)
                              for k in range(2)],
        "integer", pair[:, :, :, 0], np.zeros((2, h, w), dtype=bool), pair[:, :, :, 0] * 2 < 65535,
        big=True, check_pillow=False)
    add("bigtiff_be_tiled.tif", [dict(data=g, bits=8, format=1, photometric=1, tile=(16, 16))],
        "integer", g[None, :, :, 0], none, g[None, :, :, 0] * 2 < 255, order=">", big=True,
        check_pillow=False)
    add("white_is_zero.tif", [dict(data=g, bits=8, format=1, photometric=0, rows=3)],
        "integer", 255 - g[None, :, :, 0], none, (255 - g[None, :, :, 0]) * 2 < 255)
    nibbles = rng.integers(0, 16, (h, w, 1))
    add("grey4_white_is_zero.tif", [dict(data=nibbles, bits=4, format=1, photometric=0)],
        "integer", 15 - nibbles[None, :, :, 0], none, (15 - nibbles[None, :, :, 0]) * 2 < 15,
        scale=17)
    twelve = rng.integers(0, 4096, (h, w, 1))
    add("grey12.tif", [dict(data=twelve, bits=12, format=1, photometric=1)],
        "integer", twelve[None, :, :, 0], none, twelve[None, :, :, 0] * 2 < 4095,
        check_pillow=False)
    i16 = rng.integers(-32768, 32768, (h, w, 1))
    add("int16.tif", [dict(data=i16, bits=16, format=2, photometric=1)],
        "integer", i16[None, :, :, 0], none, i16[None, :, :, 0] < 0)
    f64 = rng.standard_normal((h, w, 1)) * 1e-3
    f64[0, 0, 0], f64[0, 1, 0], f64[0, 2, 0] = 0.1, np.nan, 1 / 3
    add("float64.tif", [dict(data=f64, bits=64, format=3, photometric=1)],
        "real", f64[None, :, :, 0], none, f64[None, :, :, 0] < 0.5,
        check_pillow=False)
    f16 = rng.standard_normal((h, w, 1)).astype(np.float16)
    add("float16.tif", [dict(data=f16, bits=16, format=3, photometric=1)],
        "half", f16[None, :, :, 0].astype(np.float64), none, f16[None, :, :, 0] < 0.5,
        check_pillow=False)
    u32 = rng.integers(0, 2**32, (h, w, 1))
    u32[0, 0, 0] = 2**32 - 1
    add("uint32.tif", [dict(data=u32, bits=32, format=1, photometric=1)],
        "integer", u32[None, :, :, 0], none, u32[None, :, :, 0] * 2 < 2**32 - 1,
        check_pillow=False)
    # RGB in planes, with an alpha of 16 bits; and RGB in tiles, in planes.
    rgba16 = rng.integers(0, 65536, (h, w, 4))
    lum = luminance(rgba16)[None]
    shown = 2 * rgba16[None, :, :, 3] >= 65535
    add("rgba16_planes.tif", [dict(data=rgba16, bits=16, format=1, photometric=2, planar=2,
                                   extra=[2], rows=2)],
        "thousandths", lum, ~shown, shown & (lum < 500 * 65535), check_pillow=False)
    rgb = rng.integers(0, 256, (2 * h, 2 * w, 3))
    add("rgb_tiled_planes.tif", [dict(data=rgb, bits=8, format=1, photometric=2, planar=2,
                                      tile=(16, 16))],
        "thousandths", luminance(rgb)[None], np.zeros((1, 2 * h, 2 * w), dtype=bool),
        luminance(rgb)[None] < 500 * 255)
    # A palette of 16-bit entries (taken to their high byte) and 4-bit indices.
    entries = rng.integers(0, 256, (3, 16))
    index = rng.integers(0, 16, (h, w, 1))
    rgb_of = entries[:, index[:, :, 0]].transpose(1, 2, 0)
    add("palette4.tif", [dict(data=index, bits=4, format=1, photometric=3,
                              colormap=(entries * 256 + 255).ravel())],
        "thousandths", luminance(rgb_of)[None], none, luminance(rgb_of)[None] < 500 * 255)
    # Pages of one kind in other layouts: strips, then tiles, then planes.
    a = rng.integers(0, 256, (3, h, w, 1))
    add("stack_layouts.tif",
        [dict(data=a[0], bits=8, format=1, photometric=1),
         dict(data=a[1], bits=8, format=1, photometric=1, tile=(16, 16)),
         dict(data=a[2], bits=8, format=1, photometric=1, rows=1)],
        "integer", a[:, :, :, 0], np.zeros((3, h, w), dtype=bool), a[:, :, :, 0] * 2 < 255,
        check_pillow=False)
    return made


def refused_files(out, rng):
    """Files refused with the report given: (name, kind, what is wrong)."""
    g = rng.integers(0, 256, (4, 3, 1))
    page = dict(data=g, bits=8, format=1, photometric=1)
    good = tiff([page])
    rows = [
        ("tiff_header_cut.tif", good[:6], "TIFF picture", "The file ends before the end of the header"),
        ("tiff_no_page.tif", b"II*\0\0\0\0\0", "TIFF picture", "The file holds no page"),
        ("tiff_pages_differ.tif", tiff([page, dict(page, data=g[:3])]), "TIFF picture",
         "Page 2 is 3 x 3 pixels, page 1 3 x 4"),
        ("tiff_kinds_differ.tif", tiff([page, dict(page, data=g * 257, bits=16)]), "TIFF picture",
         "Page 2 holds samples of another kind than page 1"),
        ("tiff_cmyk.tif", tiff([dict(data=np.dstack([g] * 4), bits=8, format=1, photometric=5)]),
         "TIFF picture", "Its colours are separated (CMYK), which are not read"),
        ("tiff_ycbcr.tif", tiff([dict(data=np.dstack([g] * 3), bits=8, format=1, photometric=6)]),
         "TIFF picture", "Its colours are YCbCr without JPEG compression, which are not read"),
        ("tiff_premultiplied.tif", tiff([dict(data=np.dstack([g, g]), bits=8, format=1,
                                              photometric=1, extra=[1])]),
         "TIFF picture", "Colours premultiplied by their alpha are not read"),
        ("tiff_complex.tif", tiff([dict(page, format=6, bits=64,
                                        data=np.zeros((4, 3, 1)))]),
         "TIFF picture", "Complex samples are not read"),
        ("tiff_signed_rgb.tif", tiff([dict(data=np.dstack([g] * 3), bits=8, format=2,
                                           photometric=2)]),
         "TIFF picture", "Colours of samples that are not unsigned integers are not read"),
    ]
    # A directory with an unknown tag, which libtiff goes past, and no strips,
    # which stop it: the report is the latter.
    entries = [(3, 3, 1, 7), (256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (262, 3, 1, 1)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHIHH", tag, kind, count, value, 0) for tag, kind, count, value in entries)
    rows.append(("tiff_no_strips.tif", b"II*\0\x08\0\0\0" + ifd + b"\0\0\0\0", "TIFF picture",
                 'The TIFF data cannot be decoded: TIFF directory is missing required '
                 '"StripOffsets" field'))
    # Cut in the pixels: Pillow writes the directory first, then the strips.
    path = os.path.join(out, "scratch")
    picture = Image.fromarray(rng.integers(0, 256, (64, 48, 3), dtype=np.uint8))
    picture.save(path, "TIFF")
    rows.append(("tiff_truncated.tif", open(path, "rb").read()[:5000], "TIFF picture",
                 "The file ends before the last row of pixels"))
    picture.save(path, "JPEG")
    jpeg = open(path, "rb").read()
    Image.fromarray(np.dstack([g] * 4).astype(np.uint8), "CMYK").save(path, "JPEG")
    rows += [
        ("jpeg_truncated.jpg", jpeg[:-len(jpeg) // 4], "JPEG picture",
         "The file ends before the last row of pixels"),
        ("jpeg_header_cut.jpg", jpeg[:40], "JPEG picture",
         "The file ends before the first row of pixels"),
        ("jpeg_cmyk.jpg", open(path, "rb").read(), "JPEG picture",
         "Its colours are CMYK, which are not read"),
    ]
    os.remove(path)
    listed = []
    for name, data, kind, what in rows:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        listed.append((name, kind, what))
    return listed


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(SEED)
    for name in pillow_files(out, rng):
        form, values, absent, in_set = from_pillow(os.path.join(out, name))
        expect(name, form, values, absent, in_set)
    for name, form, values, absent, in_set in written_files(out, rng):
        expect(name, form, values, absent, in_set)
    for name, kind, what in refused_files(out, rng):
        print("refused", name, kind.split()[0], what)


if __name__ == "__main__":
    main()
