"""The tool's files as another program reads them: Pillow (Debian's
python3-pil) opens what zelvocolor writes and makes the fixtures it reads.

    pillow_test.py ZELVOCOLOR GROUP      groups: png, jpeg

png: every colour type the tool writes (a palette PNG with and without tRNS,
RGB, RGBA) decodes in Pillow to the pixels of the --rgb file, and the header
says the colour type the result calls for.

png-input: PNG files of every colour type and bit depth, plain and Adam7
interlaced, with every row filter on first and later rows, written here row by
row, and large ones: the tool, which writes an image of 256 or fewer colours
unchanged, reads each to Pillow's pixels.

jpeg: JPEG files made by Pillow (baseline, progressive, grey, every EXIF
orientation) are reduced exactly as Pillow's decoding of them, turned upright,
is reduced from a PNG; CMYK, YCCK, truncated and oversized files are refused
with status 2 before anything of their size is allocated.
"""
import os
import random
import resource
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

try:
    import numpy
    from PIL import Image, ImageOps
except ImportError:
    sys.exit("pillow_test.py: Pillow or numpy is missing: install python3-pil and python3-numpy "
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


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]  # left, top, across, down


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def filtered(kind, row, above, unit):
    """A row filtered as an encoder does, with filter type `kind`."""
    out = bytearray(len(row))
    for i, value in enumerate(row):
        a = row[i - unit] if i >= unit else 0
        b = above[i]
        c = above[i - unit] if i >= unit else 0
        if kind == 1:
            predicted = a
        elif kind == 2:
            predicted = b
        elif kind == 3:
            predicted = (a + b) // 2
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predicted = a if pa <= pb and pa <= pc else b if pb <= pc else c
        else:
            predicted = 0
        out[i] = (value - predicted) & 0xFF
    return bytes(out)


def written_png(path, colour_type, depth, width, height, interlaced, shift, seed,
                trns=None, idat_piece=0):
    """A PNG of random samples, few enough colours for the tool to write it
    unchanged: row r of pass p is filtered with (p + r + shift) % 5."""
    rng = random.Random(seed)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    top = (1 << depth) - 1
    if colour_type == 3:
        entries = min(256, 1 << depth)
        choices = [list(range(entries))]
    else:
        # Grey: any level; colour: six levels a channel (216 colours); alpha: any.
        levels = [round(k * top / 5) for k in range(6)]
        any_level = [round(k * top / 255) for k in range(256)] if depth >= 8 else list(range(top + 1))
        choices = [any_level if colour_type in (0, 4) or c == 3 else levels for c in range(channels)]
        if colour_type == 4:
            choices = [any_level, any_level]
    samples = [[[rng.choice(choices[c]) for c in range(channels)] for x in range(width)]
               for y in range(height)]
    chunks = [png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                             1 if interlaced else 0))]
    if colour_type == 3:
        palette = bytes(rng.randrange(256) for _ in range(3 * entries))
        chunks.append(png_chunk(b"PLTE", palette))
    if trns is not None:
        chunks.append(png_chunk(b"tRNS", trns(samples)))
    bits = channels * depth
    unit = max(1, bits // 8)
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = bytearray()
    for number, (left, first, across, down) in enumerate(passes):
        xs, ys = range(left, width, across), range(first, height, down)
        if not xs or not ys:
            continue
        above = bytes((len(xs) * bits + 7) // 8)
        for r, y in enumerate(ys):
            row = bytearray(len(above))
            bit = 0
            for x in xs:
                for value in samples[y][x]:
                    if depth == 16:
                        row[bit // 8:bit // 8 + 2] = struct.pack(">H", value)
                    else:
                        row[bit // 8] |= value << (8 - depth - bit % 8)
                    bit += depth
            kind = (number + r + shift) % 5
            raw.append(kind)
            raw += filtered(kind, row, above, unit)
            above = bytes(row)
    stream = zlib.compress(bytes(raw), 6)
    piece = idat_piece or len(stream)
    for at in range(0, len(stream), piece):
        chunks.append(png_chunk(b"IDAT", stream[at:at + piece]))
    chunks.append(png_chunk(b"IEND", b""))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + b"".join(chunks))


def large_png(path, channels, width, height, interlaced, seed):
    """A large 8-bit RGB or RGBA PNG of six levels a channel (alpha any), its
    rows unfiltered and filtered Up in turn."""
    rng = numpy.random.default_rng(seed)
    samples = rng.integers(0, 6, (height, width, channels), dtype=numpy.uint8) * 51
    if channels == 4:
        samples[..., 3] = rng.integers(0, 256, (height, width), dtype=numpy.uint8)
    raw = []
    for number, (left, first, across, down) in enumerate(ADAM7 if interlaced else [(0, 0, 1, 1)]):
        part = samples[first::down, left::across]
        if part.size == 0:
            continue
        above = numpy.zeros(part.shape[1:], dtype=numpy.uint8)
        for r, row in enumerate(part):
            kind = 2 * ((number + r) % 2)
            raw.append(bytes([kind]) + (row - above if kind == 2 else row).tobytes())
            above = row
    stream = zlib.compress(b"".join(raw), 1)
    header = struct.pack(">IIBBBBB", width, height, 8, 2 if channels == 3 else 6, 0, 0,
                         1 if interlaced else 0)
    chunks = [png_chunk(b"IHDR", header)]
    chunks += [png_chunk(b"IDAT", stream[at:at + 65536]) for at in range(0, len(stream), 65536)]
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + b"".join(chunks) + png_chunk(b"IEND", b""))


def pillow_rgba(path):
    """The file's pixels as Pillow decodes them, as RGBA bytes."""
    with Image.open(path) as image:
        image.load()
        if image.mode.startswith("I"):  # 16-bit grey: Pillow keeps the 16 bits
            grey = bytes(value // 257 for value in image.getdata())
            return b"".join(bytes((g, g, g, 255)) for g in grey)
        return image.convert("RGBA").tobytes()


class PngInput(ToolCase):
    """Pillow and the tool read the same PNG files to the same pixels."""

    kinds = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4),
             (3, 8), (4, 8), (4, 16), (6, 8), (6, 16)]

    def check_read(self, names):
        out = self.path("out")
        self.tool("-q", "--rgb", "-n", "256", "--out-dir", out, *[self.path(n) for n in names])
        for name in names:
            with self.subTest(name):
                with Image.open(os.path.join(out, name)) as result:
                    self.assertEqual(result.convert("RGBA").tobytes(), pillow_rgba(self.path(name)))

    def test_every_kind_and_filter_plain_and_interlaced(self):
        names = []
        for colour_type, depth in self.kinds:
            for interlaced in (False, True):
                for shift in range(5):
                    name = f"t{colour_type}-{depth}-{'i' if interlaced else 'p'}-{shift}.png"
                    written_png(self.path(name), colour_type, depth, 13, 11, interlaced, shift,
                                seed=len(names), idat_piece=9 if shift % 2 else 0)
                    names.append(name)
        self.check_read(names)

    def test_transparency_of_grey_rgb_and_palette(self):
        cases = [
            ("grey-8", 0, 8, lambda s: struct.pack(">H", s[0][0][0])),
            ("rgb-8", 2, 8, lambda s: struct.pack(">HHH", *s[0][0])),
            ("palette-2", 3, 2, lambda s: bytes([0, 90, 255])),
            ("palette-8", 3, 8, lambda s: bytes(range(0, 250, 3))),
        ]
        names = []
        for name, colour_type, depth, trns in cases:
            for interlaced in (False, True):
                names.append(f"{name}-{'i' if interlaced else 'p'}.png")
                written_png(self.path(names[-1]), colour_type, depth, 17, 9, interlaced, 2,
                            seed=len(names), trns=trns)
        self.check_read(names)

    def test_large_images_read_on_two_threads(self):
        # Over 4 MiB of rows each: undone on a second thread behind the inflate.
        cases = [("large-rgb.png", 3, 1401, 1100, False), ("large-rgb-interlaced.png", 3, 1300, 1150, True),
                 ("large-rgba.png", 4, 1100, 1000, False)]
        for seed, (name, channels, width, height, interlaced) in enumerate(cases):
            large_png(self.path(name), channels, width, height, interlaced, seed)
        self.check_read([case[0] for case in cases])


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
    group = {"png": PngColourTypes, "png-input": PngInput, "jpeg": JpegInput}[sys.argv[2]]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(group)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
