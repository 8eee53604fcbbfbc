#!/usr/bin/env python3
"""The PNG encoding left after the filter's run, and the file sizes.

    bench/encode-tail.py [--tree DIR] [--rounds N] [--before ZELVOCOLOR] [IMAGE ...]

For each image (by default the two samples and a noisy 24-megapixel
photograph made here with Pillow: samples/coffee.png upscaled with Lanczos
to 6000 x 4000 and Gaussian noise added, written to DIR/bench/photo-24mp.png
once), at the defaults, palette PNG and RGB PNG: DIR/bench/encode-tail runs
the library as the tool does, the tool's banded encoder and the one-stream
encoder of before taking turns, and gives the median run and tail in ms and
the file's bytes.

With --before, an older zelvocolor (a build of an earlier tree) and the
tree's own reduce each image too: their file sizes side by side, and
whether Pillow decodes both to the same pixels.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def noisy_photograph(path):
    import numpy
    from PIL import Image
    with Image.open(os.path.join(SOURCE, "samples", "coffee.png")) as sample:
        large = sample.convert("RGB").resize((6000, 4000), Image.LANCZOS)
    pixels = numpy.asarray(large).astype(numpy.float32)
    noise = numpy.random.default_rng(15).normal(0.0, 0.15 * 64, pixels.shape)
    noisy = numpy.clip(pixels + noise.astype(numpy.float32) + 0.5, 0, 255).astype(numpy.uint8)
    Image.fromarray(noisy).save(path, compress_level=1)


def same_pixels(one, other):
    import numpy
    from PIL import Image
    with Image.open(one) as first, Image.open(other) as second:
        mode = "RGBA" if "A" in first.mode or "transparency" in first.info else "RGB"
        return numpy.array_equal(numpy.asarray(first.convert(mode)),
                                 numpy.asarray(second.convert(mode)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", default=None, help="build tree (default build/release, "
                        "else build/native)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--before", help="an older zelvocolor, for the file sizes")
    parser.add_argument("images", nargs="*")
    arguments = parser.parse_args()
    tree = arguments.tree
    if tree is None:
        release = os.path.join(SOURCE, "build", "release")
        tree = release if os.path.exists(os.path.join(release, "bench", "encode-tail")) \
            else os.path.join(SOURCE, "build", "native")
    program = os.path.join(tree, "bench", "encode-tail")
    module = os.path.join(tree, "ZelvoColor.so")
    images = arguments.images
    if not images:
        photograph = os.path.join(tree, "bench", "photo-24mp.png")
        if not os.path.exists(photograph):
            print("making", photograph, file=sys.stderr)
            noisy_photograph(photograph)
        images = [os.path.join(SOURCE, "samples", name) for name in ("chelsea.png", "coffee.png")]
        images.append(photograph)
    print("| image | file | encoder | run ms | tail ms | bytes |")
    print("|---|---|---|--:|--:|--:|")
    for image in images:
        for kind, extra in (("palette", []), ("RGB", ["--rgb"])):
            output = subprocess.run([program, module, image, str(arguments.rounds)] + extra,
                                    check=True, capture_output=True, text=True).stdout
            for line in output.splitlines()[1:]:
                encoder, run, tail, size = line.split()
                print(f"| {os.path.basename(image)} | {kind} | {encoder} | {run} | {tail} | "
                      f"{size} |")
    if arguments.before:
        tool = os.path.join(tree, "zelvocolor")
        print()
        print("| image | file | before, bytes | now, bytes | now/before | same pixels |")
        print("|---|---|--:|--:|--:|---|")
        with tempfile.TemporaryDirectory() as scratch:
            for image in images:
                for kind, extra in (("palette", []), ("RGB", ["--rgb"])):
                    sizes = []
                    for which, path in (("before", arguments.before), ("now", tool)):
                        out = os.path.join(scratch, which + ".png")
                        subprocess.run([path, "-q"] + extra + [image, out], check=True)
                        sizes.append(os.path.getsize(out))
                    same = same_pixels(os.path.join(scratch, "before.png"),
                                       os.path.join(scratch, "now.png"))
                    print(f"| {os.path.basename(image)} | {kind} | {sizes[0]} | {sizes[1]} | "
                          f"{sizes[1] / sizes[0]:.4f} | {'yes' if same else 'NO'} |")


if __name__ == "__main__":
    main()
