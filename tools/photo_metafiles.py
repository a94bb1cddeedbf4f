#!/usr/bin/env python3
"""Writes a photograph as metafiles for the demo: an enhanced metafile whose
one drawing record is a stretched DIB (EMR_STRETCHDIBITS), and a placeable
WMF that draws the same DIB (META_STRETCHDIB), both the picture's size. As
the programs that write such files do, each first sets the halftone stretch
mode: a device's default mode drops rows and columns by AND-ing them, which
spoils a photograph drawn smaller than its size.
    photo_metafiles.py PICTURE.ppm OUT.emf OUT.wmf   (binary PPM, 8 bits a channel)"""
import struct
import sys

SRCCOPY = 0x00CC0020
HALFTONE = 4


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 2
    assert data[:2] == b"P6", "not a binary PPM"
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while data[end:end + 1].isdigit():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    w, h, maxval = fields
    assert maxval == 255, "8 bits a channel only"
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def dib(w, h, rgb):
    """A bottom-up 24-bit BITMAPINFOHEADER and its rows (BGR, 4-byte aligned)."""
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray(rgb[y * w * 3:(y + 1) * w * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows.append(bytes(row) + b"\0" * (stride - w * 3))
    bits = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 3780, 3780, 0, 0)
    return header, bits


def emf(w, h, header, bits):
    off_bmi = 80
    mode = struct.pack("<III", 21, 12, HALFTONE)  # EMR_SETSTRETCHBLTMODE
    rec = mode + struct.pack("<II4i6i4III2i", 81, off_bmi + len(header) + len(bits), 0, 0, w - 1, h - 1,
                      0, 0, 0, 0, w, h, off_bmi, len(header), off_bmi + len(header), len(bits),
                      0, SRCCOPY, w, h) + header + bits
    eof = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    size = 88 + len(rec) + len(eof)
    # Reference device: 1000 x 1000 pixels on 250 x 250 mm, so the frame (in
    # 0.01 mm) is 25 units a pixel.
    head = struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, w - 1, h - 1, 0, 0, w * 25, h * 25,
                       0x464D4520, 0x10000, size, 4, 1, 0, 0, 0, 0, 1000, 1000, 250, 250)
    return head + rec + eof


def wmf(w, h, header, bits):
    recs = [struct.pack("<IHhh", 5, 0x020B, 0, 0),   # SETWINDOWORG y, x
            struct.pack("<IHhh", 5, 0x020C, h, w),   # SETWINDOWEXT y, x
            struct.pack("<IHHH", 5, 0x0107, HALFTONE, 0)]  # SETSTRETCHBLTMODE
    body = struct.pack("<IHhhhhhhhh", SRCCOPY, 0, h, w, 0, 0, h, w, 0, 0) + header + bits
    recs.append(struct.pack("<IH", (6 + len(body)) // 2, 0x0F43) + body)  # STRETCHDIB
    recs.append(struct.pack("<IH", 3, 0))            # EOF
    records = b"".join(recs)
    words = (18 + len(records)) // 2
    mf_header = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, max(len(r) for r in recs) // 2, 0)
    place = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, w, h, 96, 0)
    check = 0
    for (word,) in struct.iter_unpack("<H", place):
        check ^= word
    return place + struct.pack("<H", check) + mf_header + records


def main():
    w, h, rgb = read_ppm(sys.argv[1])
    header, bits = dib(w, h, rgb)
    open(sys.argv[2], "wb").write(emf(w, h, header, bits))
    open(sys.argv[3], "wb").write(wmf(w, h, header, bits))


main()
