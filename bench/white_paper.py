#!/usr/bin/env python3
"""Writes a sheet of white paper: a 1-bit grey PNG of W x H white pixels, and
the raw PBM (P4) of the same pixels. The PNG holds a few megabytes of deflated
rows; the PBM holds every byte (it is made sparse where the file system can).

    python3 bench/white_paper.py 67108864 512 bench/out/white.png bench/out/white.pbm
"""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def main():
    width, height, png, pbm = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    row_bytes = (width + 7) // 8
    # Filter type 0, then the row: in a grey picture of 1 bit, 1 is white.
    row = b'\0' + b'\xff' * row_bytes
    deflate = zlib.compressobj(9)
    idat = b''.join(deflate.compress(row) for _ in range(height)) + deflate.flush()
    ihdr = struct.pack('>IIBBBBB', width, height, 1, 0, 0, 0, 0)
    with open(png, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', idat) +
                chunk(b'IEND', b''))
    # In a bitmap, 0 is white: the rows are all zero bytes.
    header = b'P4\n%d %d\n' % (width, height)
    with open(pbm, 'wb') as f:
        f.write(header)
        f.truncate(len(header) + row_bytes * height)


if __name__ == '__main__':
    main()
