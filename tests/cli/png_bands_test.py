"""PNGs written in bands (cli/PngBands.h) read back by programs that know
nothing of the bands: Pillow decodes them to the pixels they were made of
(a palette PNG's entries in order of first appearance), and Python's zlib
inflates the IDAT chunks, joined, as one zlib stream to exactly the filtered
rows, whose Adler-32 (zlib.adler32 over them all) ends the stream; every
chunk's CRC is zlib.crc32's, there is one IDAT chunk a band, and every band
but the last ends with a sync flush (an empty stored block). Band sizes of
one row, of the whole image, one row less and one more, and the default;
one-row images, one-pixel columns and wide rows.

    png_bands_test.py PNG_BANDS     (the test program tests/cli/probe/PngBands.cpp)
"""
import math
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

try:
    import numpy
    from PIL import Image
except ImportError:
    sys.exit("png_bands_test.py: numpy and Pillow are missing: install python3-numpy and "
             "python3-pil (the test list of scripts/dependencies.sh)")

PROGRAM = None
DEFAULT_BAND_BYTES = 256 * 1024


def reduced_image(width, height, channels, colours, seed):
    """Runs of a few colours, as a reduced image has them."""
    random = numpy.random.RandomState(seed)
    table = random.randint(0, 256, size=(colours, channels), dtype=numpy.uint8)
    picks = random.randint(0, colours, size=width * height)
    runs = random.randint(0, 5, size=width * height) != 0
    for index in range(1, len(picks)):
        if runs[index]:
            picks[index] = picks[index - 1]
    return table[picks].reshape(height, width, channels)


def chunks_of(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, []
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        crc = int.from_bytes(data[at + 8 + length:at + 12 + length], "big")
        assert zlib.crc32(kind + body) == crc, kind
        chunks.append((kind.decode("latin-1"), body))
        at += 12 + length
    assert at == len(data)
    return chunks


class BandsTest(unittest.TestCase):
    def write(self, layout, pixels, band_rows):
        height, width = pixels.shape[:2]
        with tempfile.TemporaryDirectory() as scratch:
            raw = os.path.join(scratch, "in.raw")
            out = os.path.join(scratch, "out.png")
            with open(raw, "wb") as file:
                file.write(pixels.tobytes())
            subprocess.run([PROGRAM, layout, str(width), str(height), str(band_rows), raw, out],
                           check=True)
            with open(out, "rb") as file:
                data = file.read()
            with Image.open(out) as image:
                image.load()
                decoded = image.copy()
        return data, decoded

    def check(self, layout, pixels, band_rows):
        height, width, channels = pixels.shape
        data, decoded = self.write(layout, pixels, band_rows)
        # Pillow: the pixels, and a palette by first appearance.
        if layout == "indexed":
            self.assertEqual(decoded.mode, "P")
            flat = pixels.reshape(-1, 3)
            _, first = numpy.unique(flat, axis=0, return_index=True)
            order = flat[numpy.sort(first)]
            palette = numpy.array(decoded.getpalette()[:3 * len(order)],
                                  dtype=numpy.uint8).reshape(-1, 3)
            self.assertTrue(numpy.array_equal(palette, order))
            self.assertTrue(numpy.array_equal(numpy.asarray(decoded.convert("RGB")), pixels))
            samples = numpy.asarray(decoded)  # the indices
        else:
            self.assertEqual(decoded.mode, "RGBA" if layout == "rgba" else "RGB")
            self.assertTrue(numpy.array_equal(numpy.asarray(decoded), pixels))
            samples = pixels.reshape(height, -1)
        # zlib: the IDAT chunks as one stream of the filtered rows.
        chunks = chunks_of(data)
        self.assertEqual(chunks[0][0], "IHDR")
        self.assertEqual(chunks[-1][0], "IEND")
        idat = [body for kind, body in chunks if kind == "IDAT"]
        if band_rows == 0:
            row_bytes = samples.shape[1] + 1
            band_rows = max(1, math.ceil(DEFAULT_BAND_BYTES / row_bytes))
        self.assertEqual(len(idat), math.ceil(height / band_rows))
        for body in idat[:-1]:
            self.assertEqual(body[-4:], b"\x00\x00\xff\xff")
        stream = b"".join(idat)
        filtered = numpy.concatenate(
            [numpy.zeros((height, 1), dtype=numpy.uint8),
             samples.reshape(height, -1).astype(numpy.uint8)], axis=1).tobytes()
        self.assertEqual(zlib.decompress(stream), filtered)
        self.assertEqual(int.from_bytes(stream[-4:], "big"), zlib.adler32(filtered))

    def test_band_edges(self):
        for layout, channels in (("indexed", 3), ("rgb", 3), ("rgba", 4)):
            height = 24
            pixels = reduced_image(53, height, channels, 40, 1)
            for band_rows in (1, height, height - 1, height + 1, 8, 7, 0):
                with self.subTest(layout=layout, band_rows=band_rows):
                    self.check(layout, pixels, band_rows)

    def test_one_row_one_column_and_wide_rows(self):
        cases = [("rgb", reduced_image(700, 1, 3, 30, 2), (1, 0)),
                 ("indexed", reduced_image(1, 200, 3, 12, 3), (1, 199, 200, 201, 0)),
                 ("rgba", reduced_image(1, 1, 4, 1, 4), (1, 0)),
                 ("rgba", reduced_image(12000, 8, 4, 20, 5), (1, 3, 0)),
                 ("indexed", reduced_image(9000, 5, 3, 200, 6), (2, 0))]
        for layout, pixels, sizes in cases:
            for band_rows in sizes:
                with self.subTest(layout=layout, shape=pixels.shape, band_rows=band_rows):
                    self.check(layout, pixels, band_rows)

    def test_default_bands_of_a_larger_image(self):
        # Several default bands: 1000 x 600 indices, 600 x 300 RGB.
        self.check("indexed", reduced_image(1000, 600, 3, 250, 7), 0)
        self.check("rgb", reduced_image(600, 300, 3, 100, 8), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1])
