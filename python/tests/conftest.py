"""What the package's tests share: the built zelvocolor, run as a user runs
it (the reference every result must equal), and the sample photographs."""

import os
import subprocess

import numpy
import pytest

TOOL = os.environ.get("ZELVOCOLOR_TOOL", "zelvocolor")
SOURCE = os.environ.get("ZELVO_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLES = [os.path.join(SOURCE, "samples", name) for name in ("chelsea.png", "coffee.png")]


def run_tool(*arguments):
    """Runs zelvocolor -q; fails the test unless it succeeds."""
    done = subprocess.run([TOOL, "-q", *map(str, arguments)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def alpha_image(width=150, height=100, seed=3):
    """Many colours, and an alpha that varies in a few steps (so a palette
    of colour and alpha pairs still fits 256 entries at 24 colours)."""
    generator = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    pixels = numpy.empty((height, width, 4), numpy.uint8)
    pixels[..., 0] = (x * 255 // (width - 1)) ^ generator.integers(0, 16, (height, width))
    pixels[..., 1] = (y * 255 // (height - 1)) ^ generator.integers(0, 8, (height, width))
    pixels[..., 2] = ((x + y) * 3) & 0xFF
    pixels[..., 3] = numpy.where(x < width // 3, 255, numpy.where(y < height // 2, 0, 128))
    return pixels


@pytest.fixture
def tool():
    return run_tool
