"""The tool's files as another program reads them: Pillow (Debian's
python3-pil) opens what zelvocolor writes and makes the fixtures it reads.

    pillow_test.py ZELVOCOLOR GROUP      groups: png

png: every colour type the tool writes (a palette PNG with and without tRNS,
RGB, RGBA) decodes in Pillow to the pixels of the --rgb file, and the header
says the colour type the result calls for.
"""
import os
import subprocess
import sys
import tempfile
import unittest

try:
    from PIL import Image
except ImportError:
    sys.exit("pillow_test.py: Pillow is missing: install python3-pil "
             "(the test list of scripts/dependencies.sh)")

TOOL = None

# PNG colour types (IHDR byte 9).
RGB_TYPE, PALETTE_TYPE, RGBA_TYPE = 2, 3, 6


def png_colour_type(path):
    with open(path, "rb") as file:
        head = file.read(26)
    assert head[12:16] == b"IHDR", path
    return head[25]


def png_chunks(path):
    with open(path, "rb") as file:
        data = file.read()
    at, names = 8, []
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        names.append(data[at + 4:at + 8].decode("latin-1"))
        at += 12 + length
    return names


def many_colours(width, height, alpha=None):
    """Gradients and a little pattern: far more than 256 colours."""
    image = Image.new("RGBA" if alpha else "RGB", (width, height))
    for y in range(height):
        for x in range(width):
            colour = ((x * 255) // (width - 1), (y * 255) // (height - 1), (x * y * 7) % 256)
            image.putpixel((x, y), colour + (alpha(x, y),) if alpha else colour)
    return image


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory(prefix="zelvocolor-pillow-")
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def tool(self, *arguments, status=0):
        result = subprocess.run([TOOL, *arguments], capture_output=True)
        self.assertEqual(result.returncode, status, result.stderr.decode(errors="replace"))
        return result


class PngColourTypes(ToolCase):
    """Tool writes, Pillow reads back: the same pixels for every colour type."""

    cases = [
        # name, input image, options, colour type, tRNS expected
        ("RGB", lambda: many_colours(48, 32), ["-n", "16"], PALETTE_TYPE, False),
        ("grey", lambda: many_colours(48, 32).convert("L"), ["-n", "8"], PALETTE_TYPE, False),
        ("RGBA, four alphas", lambda: many_colours(48, 32, lambda x, y: (x // 12) * 85),
         ["-n", "16"], PALETTE_TYPE, True),
        ("RGBA, an alpha for every pixel", lambda: many_colours(48, 32, lambda x, y: (x * 5 + y) % 256),
         ["-n", "16"], RGBA_TYPE, False),
        ("over 256 colours outside --rect", lambda: many_colours(48, 32),
         ["-n", "4", "--rect", "0,0,8,8"], RGB_TYPE, False),
        ("--rgb", lambda: many_colours(48, 32), ["-n", "16", "--rgb"], RGB_TYPE, False),
        ("--rgb, RGBA", lambda: many_colours(48, 32, lambda x, y: (x // 12) * 85),
         ["-n", "16", "--rgb"], RGBA_TYPE, False),
    ]

    def test_every_colour_type_decodes_in_pillow_to_the_pixels_of_the_rgb_file(self):
        for name, make, options, colour_type, trns in self.cases:
            with self.subTest(name):
                make().save(self.path("in.png"))
                self.tool("-q", *options, self.path("in.png"), self.path("out.png"))
                rgb_options = [o for o in options if o != "--rgb"]
                self.tool("-q", "--rgb", *rgb_options, self.path("in.png"), self.path("rgb.png"))
                self.assertEqual(png_colour_type(self.path("out.png")), colour_type)
                self.assertEqual("tRNS" in png_chunks(self.path("out.png")), trns)
                with Image.open(self.path("out.png")) as out, Image.open(self.path("rgb.png")) as rgb:
                    self.assertEqual(out.size, rgb.size)
                    if colour_type == PALETTE_TYPE:
                        self.assertEqual(out.mode, "P")
                        # Exactly the colours of the result, each once.
                        entries = len(out.getpalette()) // 3
                        used = len(rgb.convert("RGBA").getcolors(1 << 16))
                        self.assertEqual(entries, used)
                    self.assertEqual(list(out.convert("RGBA").getdata()),
                                     list(rgb.convert("RGBA").getdata()))

    def test_a_palette_png_saved_again_by_pillow_is_read_by_the_tool_as_the_same_image(self):
        many_colours(48, 32, lambda x, y: (x // 12) * 85).save(self.path("in.png"))
        self.tool("-q", "-n", "16", self.path("in.png"), self.path("out.png"))
        with Image.open(self.path("out.png")) as out:
            out.save(self.path("again.png"))  # Pillow's own palette PNG
        # 16 or fewer colour and alpha pairs: the census hands it back unchanged.
        self.tool("-q", "-n", "64", "--rgb", self.path("again.png"), self.path("back.png"))
        with Image.open(self.path("out.png")) as out, Image.open(self.path("back.png")) as back:
            self.assertEqual(list(back.convert("RGBA").getdata()),
                             list(out.convert("RGBA").getdata()))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TOOL = sys.argv[1]
    group = {"png": PngColourTypes}[sys.argv[2]]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(group)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
