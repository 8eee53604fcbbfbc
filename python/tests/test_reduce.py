"""zelvocolor.reduce gives the tool's bytes for the same settings, on Pillow
images of every mode it takes and on numpy arrays, and refuses bad input
with a clear error and nothing else."""

import sys
import threading

import numpy
import pytest
from PIL import Image

import zelvocolor
from conftest import SAMPLES, alpha_image, run_tool

# The same settings twice: as the tool's command line and as keywords.
CASES = [
    ([], {}),
    (["-n", "16", "--dither", "50"], dict(colors=16, dither=50)),
    (["-n", "64", "--shading", "high", "--input-gamma", "1.5"],
     dict(colors=64, shading="high", input_gamma=1.5)),
    (["-n", "8", "--emphasis=-0.25", "--sort", "hsv", "--no-compensate", "--red-weight", "0.25"],
     dict(colors=8, emphasis=-0.25, sort="hsv", no_compensate=True, red_weight=0.25)),
    (["-n", "32", "--luma-lower", "4", "--luma-upper", "250", "--standard-cie",
      "--no-dark-linear"],
     dict(colors=32, luma_lower=4, luma_upper=250, standard_cie=True, no_dark_linear=True)),
]


def tool_outputs(tmp_path, source, arguments):
    """The tool's RGB(A) result, its palette PNG and the block it used."""
    run_tool(*arguments, "--rgb", "--save-params", tmp_path / "block.bin", source,
             tmp_path / "rgb.png")
    run_tool(*arguments, "--indexed", source, tmp_path / "indexed.png")
    return (Image.open(tmp_path / "rgb.png"), Image.open(tmp_path / "indexed.png"),
            (tmp_path / "block.bin").read_bytes())


def palette_of(image):
    """The entries of a mode "P" image as (K, 3) or, with transparency, (K, 4)."""
    entries = numpy.frombuffer(bytes(image.getpalette()), numpy.uint8).reshape(-1, 3)
    count = int(numpy.asarray(image).max()) + 1
    entries = entries[:max(count, len(entries))]
    alphas = image.info.get("transparency")
    if isinstance(alphas, bytes):
        padded = numpy.full(len(entries), 255, numpy.uint8)
        padded[:len(alphas)] = numpy.frombuffer(alphas, numpy.uint8)
        entries = numpy.column_stack([entries, padded])
    return entries


@pytest.mark.parametrize("source", SAMPLES, ids=["chelsea", "coffee"])
@pytest.mark.parametrize("arguments,options", CASES, ids=[" ".join(c[0]) or "defaults"
                                                           for c in CASES])
def test_photographs_give_the_tools_pixels_palette_and_indices(tmp_path, source, arguments,
                                                               options):
    rgb, indexed, block = tool_outputs(tmp_path, source, arguments)
    assert zelvocolor.Settings(**options).to_bytes() == block
    image = Image.open(source)
    plain = zelvocolor.reduce(image, indexed=False, **options)
    assert plain.mode == "RGB" and plain.tobytes() == rgb.tobytes()
    paletted = zelvocolor.reduce(image, **options)
    assert paletted.mode == "P" and indexed.mode == "P"
    assert paletted.tobytes() == indexed.tobytes()
    assert palette_of(paletted).tobytes() == palette_of(indexed).tobytes()
    # numpy in, indices and palette out: the same numbers.
    indices, palette = zelvocolor.reduce(numpy.asarray(image), **options)
    assert indices.tobytes() == indexed.tobytes()
    assert palette.tobytes() == palette_of(indexed)[:, :3].tobytes()
    assert zelvocolor.reduce(numpy.asarray(image), indexed=False, **options).tobytes() == \
        rgb.tobytes()


def test_an_alpha_image_keeps_its_alpha_and_gives_the_tools_bytes(tmp_path):
    pixels = alpha_image()
    Image.fromarray(pixels, "RGBA").save(tmp_path / "alpha.png")
    rgb, indexed, _ = tool_outputs(tmp_path, tmp_path / "alpha.png", ["-n", "24"])
    out = zelvocolor.reduce(pixels, colors=24, indexed=False)
    assert out.shape == pixels.shape
    assert (out[..., 3] == pixels[..., 3]).all()
    assert out.tobytes() == numpy.asarray(rgb).tobytes()
    indices, palette = zelvocolor.reduce(pixels, colors=24)
    assert palette.shape[1] == 4
    assert indices.tobytes() == indexed.tobytes()
    assert palette.tobytes() == palette_of(indexed).tobytes()
    image = zelvocolor.reduce(Image.fromarray(pixels, "RGBA"), colors=24)
    assert image.mode == "P" and image.info["transparency"] == palette[:, 3].tobytes()
    assert image.convert("RGBA").tobytes() == out.tobytes()


def test_grey_palette_and_transparent_modes_are_converted_as_the_tool_reads_them(tmp_path):
    generator = numpy.random.default_rng(5)
    grey = generator.integers(0, 256, (60, 80), dtype=numpy.uint8)
    colour = generator.integers(0, 256, (60, 80, 3), dtype=numpy.uint8)
    images = {
        "L": Image.fromarray(grey, "L"),
        "LA": Image.merge("LA", [Image.fromarray(grey, "L"),
                                 Image.fromarray((grey // 64 * 85).astype(numpy.uint8), "L")]),
        "P": Image.fromarray(colour, "RGB").quantize(200),
        "P with transparency": Image.fromarray(colour, "RGB").quantize(200),
        "RGB with a transparent colour": Image.fromarray(colour, "RGB"),
    }
    images["P with transparency"].info["transparency"] = 7
    images["RGB with a transparent colour"].info["transparency"] = tuple(int(v) for v in colour[0, 0])
    for name, image in images.items():
        path = tmp_path / "in.png"
        image.save(path)
        rgb, _, _ = tool_outputs(tmp_path, path, ["-n", "12"])
        ours = zelvocolor.reduce(Image.open(path), colors=12, indexed=False)
        assert ours.mode == rgb.mode, name
        assert ours.tobytes() == rgb.tobytes(), name


def test_no_more_colours_than_asked_for_comes_back_unchanged():
    pixels = numpy.zeros((30, 40, 3), numpy.uint8)
    pixels[:, 20:] = (200, 10, 30)
    indices, palette = zelvocolor.reduce(pixels, colors=16)
    assert palette.tolist() == [[0, 0, 0], [200, 10, 30]]
    assert (indices[:, :20] == 0).all() and (indices[:, 20:] == 1).all()
    assert zelvocolor.reduce(pixels, colors=16, indexed=False).tobytes() == pixels.tobytes()


def test_a_result_without_a_palette(tmp_path):
    noisy = numpy.random.default_rng(1).integers(0, 256, (64, 64, 3), dtype=numpy.uint8)
    with pytest.raises(zelvocolor.TooManyEntries, match="more than 256"):
        zelvocolor.reduce(noisy, colors=16, rect=(0, 0, 8, 8))
    with pytest.warns(zelvocolor.NotIndexedWarning):
        image = zelvocolor.reduce(Image.fromarray(noisy), colors=16, rect=(0, 0, 8, 8))
    assert image.mode == "RGB"
    assert (numpy.asarray(image)[8:] == noisy[8:]).all()  # outside the rectangle


@pytest.mark.parametrize("options,words", [
    (dict(colors=300), "colors=300 is out of range: 2 to 256"),
    (dict(colors=1), "colors=1 is out of range: 2 to 256"),
    (dict(colors=16.5), "colors must be a whole number"),
    (dict(input_gamma=0.745), "input_gamma=0.745 is out of range: 0.75 to 3.00"),
    (dict(emphasis=2), "emphasis=2 is out of range: -1.00 to 1.00"),
    (dict(red_weight=3.1), "red_weight=3.1 is out of range: -1.0 to 3.0"),
    (dict(luma_upper=191), "luma_upper=191 is out of range: 192 to 255"),
    (dict(dark_set_point=17), "dark_set_point=17 is out of range: 0 to the luma lower value"),
    (dict(luma_upper=250, light_set_point=249),
     "light_set_point=249 is out of range: the luma upper value to 255 (here 250 to 255)"),
    (dict(dither=101), "dither=101 is out of range: -100 to 100"),
    (dict(input_gamma="2e0"), "input_gamma: not a plain decimal number"),
    (dict(shading="fast"), "shading='fast': one of high, medium, low"),
    (dict(sort="rgb"), "sort='rgb': one of hsv, lab, alb, none"),
    (dict(threads=-1), "threads=-1"),
    (dict(rect=(0, 0, 0, 5)), "must be non-empty and inside the image"),
    (dict(rect=(0, 0, 10, 41)), "inside the image (0,0,30,40)"),
])
def test_bad_values_raise_value_error_naming_the_option_and_its_range(options, words):
    pixels = numpy.zeros((30, 40, 3), numpy.uint8)
    with pytest.raises(ValueError) as raised:
        zelvocolor.reduce(pixels, **options)
    assert words in str(raised.value)


@pytest.mark.parametrize("image,error,words", [
    (numpy.zeros((10, 10, 3), numpy.uint16), ValueError, "dtype must be uint8"),
    (numpy.zeros((10, 10, 3), numpy.float32), ValueError, "dtype must be uint8"),
    (numpy.zeros((10, 10), numpy.uint8), ValueError, "shape (height, width, 3)"),
    (numpy.zeros((10, 10, 2), numpy.uint8), ValueError, "shape (height, width, 3)"),
    (numpy.zeros((0, 10, 3), numpy.uint8), ValueError, "no pixels"),
    (numpy.zeros((10, 20, 3), numpy.uint8)[:, ::2], ValueError, "contiguous"),
    (numpy.zeros((10, 20, 3), numpy.uint8).transpose(1, 0, 2), ValueError, "contiguous"),
    (numpy.zeros((10, 10, 4), numpy.uint8)[..., ::-1], ValueError, "contiguous"),
    (numpy.zeros((1, 40000, 3), numpy.uint8), ValueError, "at most 32767"),
    ([[1, 2, 3]], TypeError, "Pillow image or a numpy array"),
    (Image.new("I;16", (4, 4)), ValueError, "mode 'I;16' is not supported"),
])
def test_bad_images_raise_a_clear_error(image, error, words):
    with pytest.raises(error) as raised:
        zelvocolor.reduce(image, colors=8)
    assert words in str(raised.value)


def test_rows_with_padding_are_read_through_their_stride():
    wide = numpy.asarray(Image.open(SAMPLES[0]))
    narrow = wide[:, :300]  # rows 451 pixels apart
    assert not narrow.flags["C_CONTIGUOUS"]
    assert zelvocolor.reduce(narrow, colors=16, indexed=False).tobytes() == \
        zelvocolor.reduce(numpy.ascontiguousarray(narrow), colors=16, indexed=False).tobytes()


def test_a_progress_callback_cancels_and_its_exception_comes_through():
    pixels = numpy.asarray(Image.open(SAMPLES[1]))
    calls = []
    with pytest.raises(zelvocolor.Cancelled):
        zelvocolor.reduce(pixels, progress=lambda done, total: calls.append(done) or len(calls) > 5)
    assert 6 <= len(calls) <= 10

    def broken(done, total):
        raise KeyError("from the callback")
    with pytest.raises(KeyError, match="from the callback"):
        zelvocolor.reduce(pixels, progress=broken)


def test_the_interpreter_lock_is_released_while_the_filter_runs():
    # The main thread counts, waiting on an event between counts (which
    # gives up the lock), while another thread's reduction runs; its progress
    # callback (which takes the lock for its call) reads the count at its
    # first and last call. With the switch interval out of reach, a thread
    # holding the lock is never asked to give it up: were it held through the
    # run, the count could not move between those calls.
    pixels = numpy.asarray(Image.open(SAMPLES[1]))
    count = [0]
    seen = []
    finished = threading.Event()

    def progress(done, total):
        seen.append(count[0])

    def work():
        try:
            zelvocolor.reduce(pixels, colors=64, dither=100, progress=progress)
        finally:
            finished.set()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        while not finished.wait(0.0005):
            count[0] += 1
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen[-1] > seen[0]


def test_threads_change_nothing_in_the_result():
    pixels = numpy.asarray(Image.open(SAMPLES[1]))
    one = zelvocolor.reduce(pixels, colors=32, threads=1)
    every = zelvocolor.reduce(pixels, colors=32)
    assert one[0].tobytes() == every[0].tobytes() and one[1].tobytes() == every[1].tobytes()


def test_reductions_on_several_threads_each_equal_their_run_alone():
    images = [numpy.asarray(Image.open(path)) for path in SAMPLES]
    cases = [(images[k % 2], dict(colors=8 + 20 * k, dither=10 * k if k % 3 else None))
             for k in range(8)]
    alone = [zelvocolor.reduce(image, indexed=False, **options) for image, options in cases]
    together = [None] * len(cases)

    def work(slot):
        image, options = cases[slot]
        together[slot] = zelvocolor.reduce(image, indexed=False, threads=1, **options)
    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(len(cases))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for slot, result in enumerate(together):
        assert result.tobytes() == alone[slot].tobytes(), slot


def test_reduce_file_writes_the_tools_file_byte_for_byte(tmp_path):
    for arguments, options, name in [([], {}, "default.png"),
                                     (["--rgb"], dict(indexed=False), "plain.png"),
                                     (["-n", "16", "--indexed"], dict(colors=16, indexed=True),
                                      "indexed.png"),
                                     (["-n", "40", "--dither", "80"], dict(colors=40, dither=80),
                                      "out.ppm")]:
        run_tool(*arguments, SAMPLES[0], tmp_path / ("tool-" + name))
        outcome = zelvocolor.reduce_file(SAMPLES[0], tmp_path / name, **options)
        assert outcome["status"] == "ok", outcome
        assert (tmp_path / name).read_bytes() == (tmp_path / ("tool-" + name)).read_bytes(), name
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []
    outcome = zelvocolor.reduce_file(tmp_path / "missing.png", tmp_path / "x.png")
    assert outcome["status"] == "error" and "missing.png" in outcome["message"]
    assert not (tmp_path / "x.png").exists()
