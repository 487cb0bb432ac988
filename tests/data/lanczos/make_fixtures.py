#!/usr/bin/python3
# Writes the reference pictures for the Lanczos resampler test: two grey source
# pictures and their LANCZOS resizes made with Pillow (python3-pil), as PGM.
# Run from this folder: /usr/bin/python3 make_fixtures.py
import random
from PIL import Image, ImageDraw

random.seed(20261215)

noise = Image.new("L", (64, 40))
noise.putdata([random.choice([0, 0, 255, 255, 255, random.randrange(256)]) for _ in range(64 * 40)])
noise.save("noise.pgm")

ink = Image.new("L", (90, 52), 255)  # white with a few dark marks, like a label
d = ImageDraw.Draw(ink)
d.rectangle([20, 6, 61, 11], fill=0)
for x in range(12, 78, 5):
    d.rectangle([x, 18, x + 1 + (x % 3), 40], fill=0)
d.rectangle([88, 48, 89, 51], fill=90)
d.point((0, 0), fill=0)
ink.save("ink.pgm")

cases = [("noise", (32, 20)), ("noise", (23, 17)), ("noise", (100, 61)), ("noise", (64, 13)),
         ("ink", (45, 26)), ("ink", (30, 17)), ("ink", (90, 25))]
for name, size in cases:
    src = noise if name == "noise" else ink
    src.resize(size, Image.LANCZOS).save("%s_%dx%d.pgm" % (name, size[0], size[1]))
