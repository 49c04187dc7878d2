#!/usr/bin/env python3
# The Pillow peer of the converter benchmarks: pictures to classic 32 x 32, 16-colour icon files
# (the same layout glyphwell --convert writes), in a process pool on every usable core, as a
# Python programmer would write it with Pillow: resized, put over white, quantized. Icons are made
# the fastest way to the converter's area average, a JPEG decoded scaled (draft) and Image.BOX
# (Image.reduce first is no faster: decoding is most of the work); the pixels kept for the
# likeness benchmark the best way, the whole picture decoded and LANCZOS, Pillow's best filter.
#   pillow_peer.py icons OUT_DIR LIST_FILE     one icon a picture listed, named NAME.ico
#   pillow_peer.py pixels OUT_DIR LIST_FILE    the 32 x 32 result as NAME.png, nearest and dithered
#   pillow_peer.py way                         says how icons are made, in one line
import os
import struct
import sys
from multiprocessing import Pool

from PIL import Image

PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]

PALETTE_IMAGE = Image.new("P", (1, 1))
PALETTE_IMAGE.putpalette([c for rgb in PALETTE for c in rgb] * 16)

HEADER = (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 0, 0, 744, 22) +
          struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, 640, 0, 0, 0, 0) +
          b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE))

WAY = ("Image.open, draft('RGB', (32, 32)) (a JPEG decoded scaled), resize((32, 32), Image.BOX), "
       "over white, quantize(the 16 colours, no dither), tobytes('raw', 'P;4'); "
       "a Pool of a process a core, imap_unordered in chunks of a quarter of a process's share")


def reduced(path, dither, resample, fast):
    picture = Image.open(path)
    if fast:
        picture.draft("RGB", (32, 32))  # a JPEG decoded scaled, as Pillow's users are told to
    if picture.mode not in ("RGB", "RGBA"):
        picture = picture.convert("RGBA")
    # Pillow resizes RGBA premultiplied, so white goes behind the 32 x 32 result as it would
    # behind the whole picture, at a fraction of the work.
    small = picture.resize((32, 32), resample)
    if small.mode == "RGBA":
        page = Image.new("RGBA", small.size, (255, 255, 255, 255))
        page.alpha_composite(small)
        small = page.convert("RGB")
    return small.quantize(palette=PALETTE_IMAGE,
                          dither=Image.Dither.FLOYDSTEINBERG if dither else Image.Dither.NONE)


def icon(job):
    path, out = job
    # Bottom row first, two pixels a byte: Pillow's own packer, not a loop in Python.
    bits = reduced(path, False, Image.Resampling.BOX, True).transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes("raw", "P;4")
    with open(out, "wb") as f:
        f.write(HEADER + bits + bytes(128))


def pixels(job):
    path, out = job
    for dither, suffix in ((False, ".png"), (True, ".dithered.png")):
        reduced(path, dither, Image.Resampling.LANCZOS, False).convert("RGB").save(out + suffix)


def main():
    if sys.argv[1:] == ["way"]:
        print(WAY)
        return
    mode, out_dir, listing = sys.argv[1:4]
    with open(listing) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    suffix = ".ico" if mode == "icons" else ""
    jobs = [(p, os.path.join(out_dir, os.path.splitext(os.path.basename(p))[0] + suffix)) for p in paths]
    processes = len(os.sched_getaffinity(0))
    # Pool.map's own rule: chunks large enough to cost little to hand out, small enough that a
    # few large pictures do not keep one process busy after the others are done.
    chunk = max(1, len(jobs) // (processes * 4))
    with Pool(processes) as pool:
        for _ in pool.imap_unordered(icon if mode == "icons" else pixels, jobs, chunksize=chunk):
            pass


if __name__ == "__main__":
    main()
