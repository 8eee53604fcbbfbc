"""The tool's files as another program reads them: Pillow (Debian's
python3-pil) opens what zelvocolor writes and makes the fixtures it reads.

    pillow_test.py ZELVOCOLOR GROUP      groups: png, jpeg

png: every colour type the tool writes (a palette PNG with and without tRNS,
RGB, RGBA) decodes in Pillow to the pixels of the --rgb file, and the header
says the colour type the result calls for.

jpeg: JPEG files made by Pillow (baseline, progressive, grey, every EXIF
orientation) are reduced exactly as Pillow's decoding of them, turned upright,
is reduced from a PNG; CMYK, YCCK, truncated and oversized files are refused
with status 2 before anything of their size is allocated.
"""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

try:
    from PIL import Image, ImageOps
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

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def tool(self, *arguments, status=0, memory=None):
        if os.environ.get("ZELVO_SANITIZED"):
            memory = None  # the sanitizer's shadow memory needs more address space
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        result = subprocess.run([TOOL, *arguments], capture_output=True,
                                preexec_fn=limit if memory else None)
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
        ("RGBA, an alpha for every pixel",
         lambda: many_colours(48, 32, lambda x, y: (x * 5 + y) % 256),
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
                with Image.open(self.path("out.png")) as out, \
                        Image.open(self.path("rgb.png")) as rgb:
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


def sample_photograph():
    """A part of a sample photograph: the kind of image JPEG is for."""
    source = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "chelsea.png")
    with Image.open(source) as image:
        return image.convert("RGB").crop((100, 40, 260, 140))


def with_exif_orientation(orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    return exif.tobytes()


def patched_frame_size(data, width, height):
    """The JPEG with the size in its SOF segment replaced."""
    for marker in (b"\xff\xc0", b"\xff\xc2"):
        at = data.find(marker)
        if at >= 0:
            return (data[:at + 5] + height.to_bytes(2, "big") + width.to_bytes(2, "big") +
                    data[at + 9:])
    raise AssertionError("no SOF segment")


class JpegInput(ToolCase):
    """Pillow writes JPEG files, the tool reads them."""

    def reduce_like_pillow(self, name, save):
        """The tool's result from the JPEG equals its result from Pillow's
        decoding of it, turned upright as its EXIF orientation says."""
        save(self.path(name + ".jpg"))
        with Image.open(self.path(name + ".jpg")) as jpeg:
            ImageOps.exif_transpose(jpeg).convert("RGB").save(self.path(name + "-pillow.png"))
        self.tool("-q", "-n", "16", "--rgb", self.path(name + ".jpg"), self.path("from-jpeg.png"))
        self.tool("-q", "-n", "16", "--rgb", self.path(name + "-pillow.png"),
                  self.path("from-png.png"))
        self.assertEqual(self.read("from-jpeg.png"), self.read("from-png.png"), name)

    def test_baseline_progressive_and_grey_jpeg_are_read_as_pillow_reads_them(self):
        photo = sample_photograph()
        cases = {
            "baseline": lambda path: photo.save(path, quality=90),
            "baseline 4:4:4": lambda path: photo.save(path, quality=95, subsampling=0),
            "progressive": lambda path: photo.save(path, quality=85, progressive=True),
            "grey, as RGB": lambda path: photo.convert("L").save(path, quality=90),
            "grey progressive": lambda path: photo.convert("L").save(path, progressive=True),
            "odd size": lambda path: photo.crop((0, 0, 37, 23)).save(path, quality=90),
        }
        for name, save in cases.items():
            with self.subTest(name):
                self.reduce_like_pillow(name.replace(" ", "-").replace(",", ""), save)

    def test_every_exif_orientation_is_applied(self):
        photo = sample_photograph()
        for orientation in range(1, 9):
            with self.subTest(orientation=orientation):
                self.reduce_like_pillow(
                    "orientation-%d" % orientation,
                    lambda path: photo.save(path, quality=90,
                                            exif=with_exif_orientation(orientation)))
                with Image.open(self.path("from-jpeg.png")) as result:
                    upright = photo.size if orientation <= 4 else photo.size[::-1]
                    self.assertEqual(result.size, upright)

    def test_cmyk_and_ycck_are_refused_with_a_word_on_what_to_do(self):
        photo = sample_photograph()
        photo.convert("CMYK").save(self.path("cmyk.jpg"))
        with open(self.path("cmyk.jpg"), "rb") as file:
            data = bytearray(file.read())
        adobe = data.find(b"Adobe")
        self.assertGreater(adobe, 0, "Pillow writes CMYK with an Adobe segment")
        data[adobe + 11] = 2  # the colour transform: YCCK
        with open(self.path("ycck.jpg"), "wb") as file:
            file.write(data)
        for name in ("cmyk", "ycck"):
            with self.subTest(name):
                result = self.tool(self.path(name + ".jpg"), self.path("out.png"), status=2)
                message = result.stderr.decode()
                self.assertIn(name.upper() + " JPEG is not supported", message)
                self.assertIn("convert it to RGB", message)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_a_truncated_jpeg_is_refused(self):
        photo = sample_photograph()
        for progressive in (False, True):
            with self.subTest(progressive=progressive):
                photo.save(self.path("whole.jpg"), quality=90, progressive=progressive)
                with open(self.path("whole.jpg"), "rb") as file:
                    data = file.read()
                for cut in (len(data) // 2, len(data) - 2):
                    with open(self.path("cut.jpg"), "wb") as file:
                        file.write(data[:cut])
                    result = self.tool(self.path("cut.jpg"), self.path("out.png"), status=2)
                    self.assertIn("truncated JPEG", result.stderr.decode())
                    self.assertFalse(os.path.exists(self.path("out.png")))

    def test_a_jpeg_declaring_a_huge_size_is_refused_before_it_is_allocated(self):
        photo = sample_photograph()
        for progressive in (False, True):
            with self.subTest(progressive=progressive):
                photo.save(self.path("small.jpg"), quality=90, progressive=progressive)
                with open(self.path("small.jpg"), "rb") as file:
                    data = file.read()
                # 30000 x 30000 needs 2.7 GB decoded: far more than the limit below.
                with open(self.path("huge.jpg"), "wb") as file:
                    file.write(patched_frame_size(data, 30000, 30000))
                result = self.tool(self.path("huge.jpg"), self.path("out.png"), status=2,
                                   memory=256 << 20)
                self.assertIn("cannot hold 30000 x 30000 pixels", result.stderr.decode())
                # Over the pixel limit: refused by its header alone.
                with open(self.path("large.jpg"), "wb") as file:
                    file.write(patched_frame_size(data, 2000, 1000))
                result = self.tool("--max-pixels", "1999999", self.path("large.jpg"),
                                   self.path("out.png"), status=2)
                self.assertIn("2000 x 1000", result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_only_the_jpeg_is_read_from_a_stream_that_goes_on(self):
        sample_photograph().save(self.path("in.jpg"), quality=90, progressive=True)
        self.tool("-q", "-n", "16", self.path("in.jpg"), self.path("file.png"))
        script = '{ cat "$1"; cat /dev/zero; } | "$2" -q -n 16 /dev/stdin "$3"'
        subprocess.run(["sh", "-c", script, "sh", self.path("in.jpg"), TOOL,
                        self.path("stream.png")], check=True, timeout=60)
        self.assertEqual(self.read("file.png"), self.read("stream.png"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TOOL = sys.argv[1]
    group = {"png": PngColourTypes, "jpeg": JpegInput}[sys.argv[2]]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(group)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
