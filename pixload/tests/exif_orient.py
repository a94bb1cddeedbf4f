#!/usr/bin/env python3
"""exif_orient.py IN.jpg OUT.jpg VALUE: writes IN with a camera's EXIF block
(APP1, big-endian as many cameras write it, IFD0 holding make and
orientation) placed right after SOI. ImageMagick writes the orientation only
into an EXIF profile the picture already has."""
import struct
import sys

src, dst, value = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, "rb").read()
assert data[:2] == b"\xff\xd8", "not a JPEG"
ifd = struct.pack(">H", 2)
ifd += struct.pack(">HHI4s", 271, 2, 4, b"Cam\0")      # Make
ifd += struct.pack(">HHIHH", 274, 3, 1, value, 0)      # Orientation
ifd += struct.pack(">I", 0)
block = b"MM" + struct.pack(">HI", 42, 8) + ifd
payload = b"Exif\0\0" + block
app1 = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
open(dst, "wb").write(data[:2] + app1 + data[2:])
