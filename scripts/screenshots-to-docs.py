#!/usr/bin/env python3
"""Copies the dialog screenshots into docs/, always losslessly recompressed.

The Wine tests write their screenshots as uncompressed PNG files (about 1 MB
each); the copies in docs/ are stored as small PNG files with the very same
pixels. Every row filter is undone on reading, the smallest of the "None",
"Sub" and "Up" filterings at deflate level 9 is written, and the result is
decoded again and compared with the source before anything is written. A
destination that already holds the same pixels at no greater size is left
untouched, so a retake that changes nothing adds nothing to the history.

Usage:
  scripts/screenshots-to-docs.py [SOURCE_DIR [DEST_DIR]]
      (defaults build/win32/screenshots and docs/screenshots; the two may be
      the same folder, which recompresses it in place)
  scripts/screenshots-to-docs.py --check DIR
      exit status 1 when a PNG file in DIR is stored larger than this script
      would store it
"""
import glob
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Bytes per pixel of the 8-bit colour types: grey, RGB, grey + alpha, RGBA.
BYTES_PER_PIXEL = {0: 1, 2: 3, 4: 2, 6: 4}


class PngError(Exception):
    pass


def read_chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    pos = len(SIGNATURE)
    while pos + 12 <= len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        if pos + 12 + length > len(data):
            raise PngError("chunk %r runs past the end" % kind)
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IEND":
            return
    raise PngError("no IEND chunk")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


class Rows:
    """Byte-wise arithmetic modulo 256 on whole rows at once, each row held as
    one big integer (SIMD within a register)."""

    def __init__(self, stride):
        self.stride = stride
        self.ones = (1 << (8 * stride)) - 1
        self.high = int.from_bytes(b"\x80" * stride, "big")
        self.low = self.ones ^ self.high

    def add(self, a, b):
        return ((a & self.low) + (b & self.low)) ^ ((a ^ b) & self.high)

    def sub(self, a, b):
        return ((a | self.high) - (b & self.low)) ^ ((a ^ (b ^ self.ones)) & self.high)


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    if len(raw) < height * (stride + 1):
        raise PngError("image data cut short")
    rows = Rows(stride)
    prev = 0
    out = []
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = raw[start + 1:start + 1 + stride]
        x = int.from_bytes(line, "big")
        if kind == 0:
            cur = x
        elif kind == 1:  # Sub: a prefix sum along the pixels, by doubling
            cur, k = x, bpp
            while k < stride:
                cur = rows.add(cur, cur >> (8 * k))
                k *= 2
        elif kind == 2:  # Up
            cur = rows.add(x, prev)
        elif kind in (3, 4):  # Average, Paeth: byte by byte
            above = prev.to_bytes(stride, "big")
            row = bytearray(line)
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                up = above[i]
                if kind == 3:
                    row[i] = (row[i] + ((left + up) >> 1)) & 0xFF
                else:
                    corner = above[i - bpp] if i >= bpp else 0
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                    row[i] = (row[i] + pred) & 0xFF
            cur = int.from_bytes(bytes(row), "big")
        else:
            raise PngError("unknown row filter %d" % kind)
        out.append(cur)
        prev = cur
    return out


def filtered(rows_int, stride, bpp, kind):
    rows = Rows(stride)
    out = bytearray()
    prev = 0
    for cur in rows_int:
        if kind == 0:
            f = cur
        elif kind == 1:
            f = rows.sub(cur, cur >> (8 * bpp))
        else:
            f = rows.sub(cur, prev)
        out.append(kind)
        out += f.to_bytes(stride, "big")
        prev = cur
    return bytes(out)


def decode(data):
    """(header, other chunks before the image data, rows as integers)."""
    header = None
    before = []
    idat = []
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind != b"IEND" and not idat:
            before.append((kind, body))
    if header is None or len(header) != 13:
        raise PngError("no valid IHDR chunk")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour not in BYTES_PER_PIXEL or interlace != 0:
        raise PngError("only 8-bit grey, RGB or RGBA images without interlacing are handled")
    bpp = BYTES_PER_PIXEL[colour]
    rows = unfilter(zlib.decompress(b"".join(idat)), width, height, bpp)
    return header, before, rows


def compressed(data):
    """The smallest lossless encoding of a PNG file and its decoded rows."""
    header, before, rows = decode(data)
    width, height = struct.unpack(">II", header[:8])
    bpp = BYTES_PER_PIXEL[header[9]]
    best = min((zlib.compress(filtered(rows, width * bpp, bpp, kind), 9) for kind in (0, 1, 2)), key=len)
    png = SIGNATURE + chunk(b"IHDR", header)
    for kind, body in before:
        png += chunk(kind, body)
    png += chunk(b"IDAT", best) + chunk(b"IEND", b"")
    if decode(png)[2] != rows:
        raise PngError("the recompressed image differs from its source")
    return png, header, rows


def same_pixels(path, header, rows):
    try:
        with open(path, "rb") as f:
            old_header, _, old_rows = decode(f.read())
    except (OSError, PngError, zlib.error):
        return False
    return old_header == header and old_rows == rows


def copy(source_dir, dest_dir):
    paths = sorted(glob.glob(os.path.join(source_dir, "*.png")))
    if not paths:
        print("screenshots-to-docs: no PNG files in %s" % source_dir, file=sys.stderr)
        return 1
    os.makedirs(dest_dir, exist_ok=True)
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        png, header, rows = compressed(data)
        dest = os.path.join(dest_dir, os.path.basename(path))
        if os.path.exists(dest) and os.path.getsize(dest) <= len(png) and same_pixels(dest, header, rows):
            print("%s: unchanged" % dest)
            continue
        tmp = dest + ".tmp"
        with open(tmp, "wb") as f:
            f.write(png)
        os.replace(tmp, dest)
        print("%s: %d bytes (source %d)" % (dest, len(png), len(data)))
    return 0


def check(directory):
    status = 0
    paths = sorted(glob.glob(os.path.join(directory, "*.png")))
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        png, _, _ = compressed(data)
        if len(png) < len(data):
            print("%s is stored with %d bytes, %d when compressed: run scripts/screenshots-to-docs.py" %
                  (path, len(data), len(png)), file=sys.stderr)
            status = 1
    if not paths:
        print("screenshots-to-docs: no PNG files in %s" % directory, file=sys.stderr)
        status = 1
    return status


def main(argv):
    try:
        if argv[:1] == ["--check"] and len(argv) == 2:
            return check(argv[1])
        if len(argv) > 2 or any(a.startswith("-") for a in argv):
            print(__doc__, file=sys.stderr)
            return 2
        source = argv[0] if argv else "build/win32/screenshots"
        dest = argv[1] if len(argv) > 1 else "docs/screenshots"
        return copy(source, dest)
    except (OSError, PngError, zlib.error) as e:
        print("screenshots-to-docs: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
