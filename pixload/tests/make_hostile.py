#!/usr/bin/env python3
"""Small files that declare large pictures, for the size budget tests.

TIFFs whose strips all point at one short compressed (or zero) strip, so that
a file of a few kilobytes is a valid picture of any size; JPEGs of one short scan;
empty metafiles of a large size; an animated GIF of many large frames of one
colour.
"""
import os
import struct
import sys
import zlib


def tiff(path, width, height, bits, samples, compression, orientation=1, rows_per_strip=8):
    """A little-endian TIFF of one IFD, every strip the same bytes (zeros)."""
    raw = bytes(rows_per_strip * width * samples * bits // 8)
    blob = zlib.compress(raw, 9) if compression == 8 else raw
    blob += bytes(len(blob) % 2)  # what follows on word boundaries
    strips = (height + rows_per_strip - 1) // rows_per_strip
    photometric = 1 if samples == 1 else 2
    entries = []  # tag, type, count, value-or-offset bytes

    def add(tag, typ, values):
        entries.append((tag, typ, values))

    header = 8
    blob_at = header
    offsets_at = blob_at + len(blob)
    counts_at = offsets_at + 4 * strips
    bits_at = counts_at + 4 * strips
    ifd_at = bits_at + 2 * samples
    add(256, 4, [width])
    add(257, 4, [height])
    add(258, 3, [bits] * samples)
    add(259, 3, [compression])
    add(262, 3, [photometric])
    add(273, 4, [blob_at] * strips)
    add(274, 3, [orientation])
    add(277, 3, [samples])
    add(278, 4, [rows_per_strip])
    add(279, 4, [len(blob)] * strips)
    add(284, 3, [1])
    if samples == 4:
        add(338, 3, [2])  # unassociated alpha
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at))
    out += blob
    out += struct.pack("<%dI" % strips, *([blob_at] * strips))
    out += struct.pack("<%dI" % strips, *([len(blob)] * strips))
    out += struct.pack("<%dH" % samples, *([bits] * samples))
    out += struct.pack("<H", len(entries))
    for tag, typ, values in entries:
        size = 2 if typ == 3 else 4
        packed = struct.pack("<%d%s" % (len(values), "H" if typ == 3 else "I"), *values)
        if tag == 273:
            field = struct.pack("<I", offsets_at) if strips > 1 else packed
        elif tag == 279:
            field = struct.pack("<I", counts_at) if strips > 1 else packed
        elif tag == 258 and samples * size > 4:
            field = struct.pack("<I", bits_at)
        else:
            field = packed
        out += struct.pack("<HHI", tag, typ, len(values)) + field.ljust(4, b"\0")
    out += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(out)


def jpeg(path, width, height, components, progressive=True):
    """A JPEG of the given size whose one scan (progressive: the DC scan) has
    eight bytes of data: every block comes out flat grey."""
    def seg(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body

    qt = seg(0xDB, b"\x00" + bytes([1] * 64))
    sof = struct.pack(">BHHB", 8, height, width, components)
    for c in range(components):
        sof += bytes([c + 1, 0x11, 0])
    # DC and AC tables whose only code (one bit) is category 0, and end of block.
    one_code = bytes([1] + [0] * 15) + b"\x00"
    dht = seg(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    spectrum = b"\x00\x00\x00" if progressive else b"\x00\x3f\x00"
    sos = bytes([components]) + b"".join(bytes([c + 1, 0x00]) for c in range(components)) + spectrum
    data = (b"\xFF\xD8" + qt + seg(0xC2 if progressive else 0xC0, sof) + dht + seg(0xDA, sos) + b"\x00" * 8 +
            b"\xFF\xD9")
    with open(path, "wb") as f:
        f.write(data)


def lzw_zeros(pixels):
    """GIF LZW data (minimum code size 2) of `pixels` zeros, coded as an
    encoder that clears its table when full codes them."""
    clear, end = 4, 5
    codes = []  # (code, width)
    state = {"next": end + 1, "bits": 3}

    def put(code):
        codes.append((code, state["bits"]))
        if state["next"] >= (1 << state["bits"]) and state["bits"] < 12 and code <= 4095:
            state["bits"] += 1

    put(clear)
    longest, cur, left = 1, 1, pixels - 1
    while True:
        need = longest - cur
        if left <= need:
            cur += left
            break
        left -= need
        cur = longest
        left -= 1
        put(0 if cur == 1 else cur + 4)
        if state["next"] >= 4095:
            put(clear)
            state["next"], state["bits"], longest = end + 1, 3, 1
        else:
            state["next"] += 1
            longest += 1
        cur = 1
    put(0 if cur == 1 else cur + 4)
    put(end)
    acc, n, data = 0, 0, bytearray()
    for code, width in codes:
        acc |= code << n
        n += width
        while n >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            n -= 8
    if n:
        data.append(acc & 0xFF)
    blocks = bytearray(b"\x02")
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def animated_gif(path, width, height, frames):
    """Frames of width x height, all colour 0 of a four-colour palette."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0))
    out += b"\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff"
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    image = lzw_zeros(width * height)
    for _ in range(frames):
        out += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        out += image
    out += b"\x3b"
    with open(path, "wb") as f:
        f.write(out)


def emf(path, width, height):
    """An enhanced metafile of width x height pixels holding no drawing."""
    eof = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    # Reference device: 1000 x 1000 pixels on 250 x 250 mm; the frame in 0.01 mm.
    header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, width - 1, height - 1, 0, 0, width * 25,
                         height * 25, 0x464D4520, 0x10000, 88 + len(eof), 2, 1, 0, 0, 0, 0, 1000, 1000, 250, 250)
    with open(path, "wb") as f:
        f.write(header + eof)


def placeable_wmf(path, width, height):
    """A placeable WMF of width x height pixels at 96 dpi holding no drawing."""
    recs = struct.pack("<IHhh", 5, 0x020B, 0, 0) + struct.pack("<IHhh", 5, 0x020C, height, width)
    recs += struct.pack("<IH", 3, 0)
    words = (18 + len(recs)) // 2
    body = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, 5, 0) + recs
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, 96, 0)
    check = 0
    for (word,) in struct.iter_unpack("<H", head):
        check ^= word
    with open(path, "wb") as f:
        f.write(head + struct.pack("<H", check) + body)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    j = lambda name: os.path.join(out, name)
    # Deflate goes to WIC: far over the pixel cap, and a small one that loads.
    tiff(j("huge-deflate.tif"), 25000, 25000, 8, 1, 8)
    tiff(j("small-deflate.tif"), 300, 200, 8, 3, 8)
    # A rotated picture goes to WIC too: over the cap, uncompressed.
    tiff(j("huge-rotated.tif"), 12000, 12000, 8, 1, 1, orientation=6)
    # Under the pixel cap, but 64 bits a pixel: 512 MB once decoded.
    tiff(j("deep-deflate.tif"), 8000, 8000, 16, 4, 8)
    jpeg(j("huge-progressive.jpg"), 64250, 64250, 3)
    # Over the cap, though its output at 1/8 is not.
    jpeg(j("huge-baseline.jpg"), 20000, 20000, 3, progressive=False)
    # Under the pixel cap, four full-size components: 512 MB of coefficients.
    jpeg(j("deep-progressive.jpg"), 8000, 8000, 4)
    jpeg(j("small-progressive.jpg"), 640, 480, 3)
    jpeg(j("small-baseline.jpg"), 640, 480, 3, progressive=False)
    # Metafiles over the pixel cap: only the fitted size would be rendered.
    emf(j("huge.emf"), 20000, 20000)
    placeable_wmf(j("huge.wmf"), 20000, 20000)
    emf(j("small.emf"), 600, 400)
    placeable_wmf(j("small.wmf"), 600, 400)
    animated_gif(j("huge-anim.gif"), 4096, 4096, 40)
    animated_gif(j("small-anim.gif"), 64, 48, 3)


if __name__ == "__main__":
    main()
