#!/usr/bin/python3
"""Writes a noisy photograph for measuring the image readers: a sample
upscaled with Pillow's Lanczos filter, plus Gaussian noise, saved as a PNG as
Pillow writes it by default (zlib level 6, a filter chosen per row, IDAT
chunks of 64 KiB), which is how photographs reach the tool. Prints the number
of distinct colours.

    make-noisy-photo.py [--sample samples/coffee.png] [--size 6000x4000]
                        [--sigma 8] [--seed 1] OUT.png

Debian's /usr/bin/python3 (python3-pil, python3-numpy)."""

import argparse
import os

import numpy
from PIL import Image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--sample", default=os.path.join(here, "..", "samples", "coffee.png"))
    parser.add_argument("--size", default="6000x4000")
    parser.add_argument("--sigma", type=float, default=8.0, help="noise, in levels of 255")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    width, height = (int(side) for side in arguments.size.split("x"))
    image = Image.open(arguments.sample).convert("RGB").resize((width, height), Image.LANCZOS)
    pixels = numpy.asarray(image, dtype=numpy.float32)
    noise = numpy.random.default_rng(arguments.seed).normal(0.0, arguments.sigma, pixels.shape)
    noisy = numpy.clip(numpy.rint(pixels + noise), 0, 255).astype(numpy.uint8)
    Image.fromarray(noisy, "RGB").save(arguments.out)
    packed = (noisy[..., 0].astype(numpy.uint32) << 16) | (noisy[..., 1].astype(numpy.uint32) << 8) | noisy[..., 2]
    print(f"{arguments.out}: {width} x {height}, {numpy.unique(packed).size} colours")


if __name__ == "__main__":
    main()
