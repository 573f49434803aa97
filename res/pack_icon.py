#!/usr/bin/env python3
"""Packs square PNG images into one Windows icon file, each image kept as PNG (which Windows
reads in icons since Vista), largest last as Windows' own icons order them.

Usage: pack_icon.py OUT.ico IMAGE.png ...
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise SystemExit("pack_icon: %s is not a PNG image" % name)
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        raise SystemExit("pack_icon: %s is %d x %d; an icon's images are square, at most 256"
                         % (name, width, height))
    return width, depth * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    images = []
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        size, bits = png_size(data, name)
        images.append((size, bits, data))
    images.sort(key=lambda image: image[0])
    offset = 6 + 16 * len(images)
    directory = b""
    for size, bits, data in images:
        # 256 is written as 0 in the directory's byte.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data),
                                 offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + directory +
                b"".join(data for _, _, data in images))


if __name__ == "__main__":
    main()
