"""Zelvo Color: colour reduction of RGB images to at most N colours.

The filter module runs through libzelvocolor, our host as a library, so the
results are byte for byte those of the command-line tool ``zelvocolor`` for
the same settings. Keyword names are the tool's long option names with
underscores for dashes, ranges and conversions are the tool's::

    import zelvocolor
    from PIL import Image

    small = zelvocolor.reduce(Image.open("photo.png"), colors=16, dither=50)
    small.save("photo-16.png")                      # a mode "P" image

    indices, palette = zelvocolor.reduce(array, colors=64)   # numpy in and out

    settings = zelvocolor.Settings.load("photo.bin", colors=32)  # --params
    settings.save("again.bin")                                     # --save-params

An option left out (None) keeps the value of the settings it starts from:
the module's defaults (256 colours, no diffusion, shading "low", ...) or a
saved block. The interpreter lock is released during a reduction.
"""

import os
import tempfile
import threading
from decimal import Decimal

from . import _zelvocolor as _core

__all__ = [
    "reduce",
    "reduce_file",
    "Settings",
    "Error",
    "Cancelled",
    "TooManyEntries",
    "NotIndexedWarning",
    "OPTIONS",
]

__version__ = _core.version()

# Status numbers of zelvocolor.h.
_OK, _CANCELLED, _INVALID_ARGUMENT, _INVALID_SETTINGS, _TOO_LARGE = 0, 1, 2, 3, 4
_TOO_MANY_ENTRIES, _OUT_OF_MEMORY = 5, 6


class Error(RuntimeError):
    """A reduction that failed; ``status`` is the library's status name."""

    def __init__(self, message, status="ZELVO_MODULE_FAILED"):
        super().__init__(message)
        self.status = status


class Cancelled(Error):
    """The progress callback asked to stop."""


class TooManyEntries(Error):
    """An index plane was asked of a result with more than 256 entries."""


class NotIndexedWarning(UserWarning):
    """A Pillow result came back as "RGB"/"RGBA": it has no palette."""


def _raise_core(error):
    status, message = error.args[0], error.args[1]
    name = _core.status_name(status)
    if status in (_INVALID_ARGUMENT, _INVALID_SETTINGS, _TOO_LARGE):
        raise ValueError(message) from None
    if status == _OUT_OF_MEMORY:
        raise MemoryError(message) from None
    if status == _CANCELLED:
        raise Cancelled(message, name) from None
    if status == _TOO_MANY_ENTRIES:
        raise TooManyEntries(message, name) from None
    raise Error(message, name) from None


# --- the options ----------------------------------------------------------

# The tool's numeric options and their fields, in the order of its help; the
# ranges, decimals and defaults are the field table's.
_VALUE_FIELDS = [
    ("colors", "numberOfColors"),
    ("input_gamma", "inputGamma100"),
    ("display_gamma", "displayGamma100"),
    ("emphasis", "emphasis100"),
    ("luma_lower", "lumaLower"),
    ("luma_upper", "lumaUpper"),
    ("blue_lower", "blueLower"),
    ("blue_upper", "blueUpper"),
    ("red_lower", "redLower"),
    ("red_upper", "redUpper"),
    ("dark_set_point", "darkSetPoint"),
    ("light_set_point", "lightSetPoint"),
    ("red_weight", "redWeight10"),
    ("blue_weight", "blueWeight10"),
]
_FIELDS = {
    name: dict(offset=offset, minimum=minimum, maximum=maximum, decimals=decimals,
               default=default, moving_end=moving_end)
    for name, offset, minimum, maximum, decimals, default, moving_end in _core.fields()
}
_BLOCK_OFFSETS = {  # every field of the block, by name
    "dialogPending": 0, "reserved1": 1, "reserved2": 2, "inputGamma100": 4,
    "displayGamma100": 6, "emphasis100": 8, "lumaLower": 10, "blueLower": 12, "redLower": 14,
    "lumaUpper": 16, "blueUpper": 18, "redUpper": 20, "darkSetPoint": 22, "lightSetPoint": 24,
    "redWeight10": 26, "blueWeight10": 28, "numberOfColors": 30, "errorDiffusion": 32,
    "diffusionStrength": 34, "flags": 36,
}
_SHADING = {"high": 0, "medium": 1, "low": 2}
_SORT = {"hsv": 0, "lab": 1, "alb": 2, "none": 3}
_SHADING_MASK, _SORT_MASK = 0x0003, 0x000C
_COMPENSATE, _STANDARD_CIE, _DARK_LINEAR = 0x0010, 0x0020, 0x0040
_DITHER_RANGE = (-100, 100)  # percent, as --dither takes it

#: The option names ``reduce``, ``reduce_file`` and ``Settings`` take.
OPTIONS = tuple(name for name, _ in _VALUE_FIELDS) + (
    "dither", "shading", "sort", "standard_cie", "no_dark_linear", "no_compensate")


def _describe(minimum, maximum, decimals):
    if decimals == 0:
        return f"{minimum} to {maximum}"
    return f"{minimum / 10 ** decimals:.{decimals}f} to {maximum / 10 ** decimals:.{decimals}f}"


def _range_text(option, field):
    info = _FIELDS[field]
    if info["moving_end"] == 1:
        return "0 to the luma lower value"
    if info["moving_end"] == 2:
        return "the luma upper value to 255"
    return _describe(info["minimum"], info["maximum"], info["decimals"])


def _text_of(option, value, decimals):
    """The value as the text a person would give the tool."""
    if isinstance(value, bool) or not isinstance(value, (int, float, str, Decimal)):
        raise TypeError(f"{option} must be a number, not {type(value).__name__}")
    if isinstance(value, float):
        if value != value or value in (float("inf"), float("-inf")):
            raise ValueError(f"{option}={value!r} is not a number")
        if decimals == 0 and not value.is_integer():
            raise ValueError(f"{option} must be a whole number, not {value!r}")
        return format(Decimal(repr(value)), "f")
    if isinstance(value, Decimal):
        return format(value, "f")
    return str(value)


def _scaled(option, value, decimals):
    try:
        return _core.parse_value(_text_of(option, value, decimals), decimals)
    except _core.CoreError as error:
        raise ValueError(f"{option}: {error.args[1]}") from None


def _word(block, offset):
    return int.from_bytes(block[offset:offset + 2], "little", signed=True)


def _set_word(block, offset, value):
    block[offset:offset + 2] = int(value).to_bytes(2, "little", signed=True)


def _apply(block, options, origin):
    """Writes the given options into the block as zelvocolor does, then
    checks every field of the final block against its range."""
    unknown = sorted(set(options) - set(OPTIONS))
    if unknown:
        raise TypeError(f"unknown option {unknown[0]!r}; the options are {', '.join(OPTIONS)}")
    given = {name: value for name, value in options.items() if value is not None}
    block[0] = 0  # dialogPending: the tool always clears it
    for option, field in _VALUE_FIELDS:
        if option not in given:
            continue
        info = _FIELDS[field]
        value = _scaled(option, given[option], info["decimals"])
        if info["moving_end"] == 0 and not info["minimum"] <= value <= info["maximum"]:
            raise ValueError(f"{option}={given[option]!r} is out of range: "
                             f"{_range_text(option, field)}")
        if not -32768 <= value <= 32767:
            raise ValueError(f"{option}={given[option]!r} is out of range: "
                             f"{_range_text(option, field)}")
        _set_word(block, info["offset"], value)
    if "dither" in given:
        strength = _scaled("dither", given["dither"], 0)
        if not _DITHER_RANGE[0] <= strength <= _DITHER_RANGE[1]:
            raise ValueError(f"dither={given['dither']!r} is out of range: -100 to 100")
        _set_word(block, 32, 1)
        _set_word(block, 34, strength)
    flags = int.from_bytes(block[36:38], "little")
    if "shading" in given:
        if given["shading"] not in _SHADING:
            raise ValueError(f"shading={given['shading']!r}: one of high, medium, low")
        flags = (flags & ~_SHADING_MASK) | _SHADING[given["shading"]]
    if "sort" in given:
        if given["sort"] not in _SORT:
            raise ValueError(f"sort={given['sort']!r}: one of hsv, lab, alb, none")
        flags = (flags & ~_SORT_MASK) | (_SORT[given["sort"]] << 2)
    for option, bit, when_true in (("standard_cie", _STANDARD_CIE, True),
                                   ("no_dark_linear", _DARK_LINEAR, False),
                                   ("no_compensate", _COMPENSATE, False)):
        if option in given:
            if not isinstance(given[option], bool):
                raise TypeError(f"{option} must be True or False")
            on = given[option] if when_true else not given[option]
            flags = flags | bit if on else flags & ~bit
    block[36:38] = (flags & 0xFFFF).to_bytes(2, "little")
    # A luma value given without its set point pulls the set point along, as
    # the dialog does.
    if "luma_lower" in given and "dark_set_point" not in given:
        luma, point = _word(block, 10), _word(block, 22)
        _set_word(block, 22, luma if point > luma else max(point, 0))
    if "luma_upper" in given and "light_set_point" not in given:
        luma, point = _word(block, 16), _word(block, 24)
        _set_word(block, 24, luma if point < luma else min(point, 255))
    try:
        _core.check_block(bytes(block))
    except _core.CoreError as error:
        field = _core.fields()[error.args[2]][0]
        option = next(name for name, name_field in _VALUE_FIELDS if name_field == field)
        value = _word(block, _FIELDS[field]["offset"])
        shown = _describe(error.args[3], error.args[4], _FIELDS[field]["decimals"])
        if option in given:
            text = f"{option}={given[option]!r} is out of range: {_range_text(option, field)}"
            if _FIELDS[field]["moving_end"]:
                text += f" (here {shown})"
            raise ValueError(text) from None
        raise ValueError(f"{origin} holds {field} = {value}, outside the range of {option}: "
                         f"{_range_text(option, field)}") from None


# --- the module -----------------------------------------------------------

_modules = {}
_modules_lock = threading.Lock()


def _module(plugin=None):
    """The loaded module (by default ZelvoColor.so beside libzelvocolor)."""
    key = None if plugin is None else os.fspath(plugin)
    with _modules_lock:
        if key not in _modules:
            try:
                _modules[key] = _core.Module(key)
            except _core.CoreError as error:
                raise OSError(error.args[1]) from None
        return _modules[key]


class Settings:
    """A parameter block: the module's defaults (or ``base``) with the given
    options written in as zelvocolor writes its options, then checked. A
    Settings is immutable; ``replace`` makes a new one."""

    __slots__ = ("_block",)

    def __init__(self, base=None, *, plugin=None, **options):
        if base is None:
            block = bytearray(_module(plugin).default_block())
            origin = "the defaults"
        elif isinstance(base, Settings):
            block, origin = bytearray(base._block), "the settings"
        else:
            block, origin = bytearray(base), "the block"
            if len(block) != _core.BLOCK_SIZE:
                raise ValueError(f"a parameter block is exactly 38 bytes, not {len(block)}")
        _apply(block, options, origin)
        self._block = bytes(block)

    @classmethod
    def from_bytes(cls, data, **options):
        """A saved block (38 bytes) with the options written over it."""
        return cls(bytes(data), **options)

    @classmethod
    def load(cls, path, **options):
        """A saved block from a file, as ``zelvocolor --params FILE``."""
        with open(path, "rb") as stream:
            data = stream.read(_core.BLOCK_SIZE + 1)
        if len(data) != _core.BLOCK_SIZE:
            size = "longer than 38" if len(data) > _core.BLOCK_SIZE else str(len(data))
            raise ValueError(f"{os.fspath(path)} is {size} bytes; a parameter block is exactly "
                             "38 bytes (as --save-params writes it)")
        try:
            return cls(data, **options)
        except ValueError as error:
            raise ValueError(str(error).replace("the block holds", f"{os.fspath(path)} holds")) \
                from None

    def replace(self, **options):
        """These settings with the options written over them."""
        return Settings(self, **options)

    def to_bytes(self):
        """The 38 bytes, as ``zelvocolor --save-params`` writes them."""
        return self._block

    def __bytes__(self):
        return self._block

    def save(self, path):
        """Writes the block to a temporary file beside ``path`` and renames it
        over ``path`` once complete."""
        _write_atomically(os.fspath(path), self._block)

    def __getitem__(self, field):
        """A field of the block by its own name: ``settings["numberOfColors"]``."""
        offset = _BLOCK_OFFSETS[field]
        if offset < 2:
            return self._block[offset]
        return int.from_bytes(self._block[offset:offset + 2], "little", signed=field != "flags")

    @property
    def fields(self):
        """Every field of the block by name."""
        return {name: self[name] for name in _BLOCK_OFFSETS}

    def __eq__(self, other):
        return isinstance(other, Settings) and other._block == self._block

    def __hash__(self):
        return hash(self._block)

    def __repr__(self):
        shown = ", ".join(f"{name}={value}" for name, value in self.fields.items()
                          if not name.startswith("reserved") and name != "dialogPending")
        return f"Settings({shown})"


def _write_atomically(path, data):
    directory = os.path.dirname(path) or "."
    descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".",
                                             dir=directory)
    try:
        with os.fdopen(descriptor, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _settings_of(settings, plugin, options):
    if settings is None:
        return Settings(plugin=plugin, **options)
    if not isinstance(settings, Settings):
        raise TypeError("settings must be a zelvocolor.Settings")
    return settings.replace(**options) if options else settings


def _rect_of(rect):
    if rect is None:
        return None
    try:
        top, left, bottom, right = (int(value) for value in rect)
    except (TypeError, ValueError):
        raise ValueError("rect must be (top, left, bottom, right)") from None
    return (top, left, bottom, right)


def _threads_of(threads):
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 0:
        raise ValueError(f"threads={threads!r}: 0 (all the process may use) or more")
    return threads


# --- reductions -----------------------------------------------------------

def _pillow_pixels(image):
    """The image's pixels as zelvocolor reads the same PNG: grey becomes RGB,
    a palette RGB or RGBA, transparency (an alpha channel, or a transparent
    colour or palette entries) the fourth channel."""
    import numpy
    mode = image.mode
    if mode not in ("RGB", "RGBA", "L", "LA", "P"):
        raise ValueError(f"a Pillow image of mode {mode!r} is not supported: "
                         "RGB, RGBA, L, LA or P (convert it first)")
    alpha = mode in ("RGBA", "LA") or "transparency" in image.info
    wanted = "RGBA" if alpha else "RGB"
    if mode != wanted:
        image = image.convert(wanted)
    width, height = image.size
    if width == 0 or height == 0:
        raise ValueError("the image has no pixels")
    return numpy.frombuffer(image.tobytes(), dtype=numpy.uint8).reshape(
        height, width, 4 if alpha else 3)


def _run(module, settings, pixels, rect, threads, indexed, progress):
    try:
        return module.reduce(settings.to_bytes(), pixels, _rect_of(rect), _threads_of(threads),
                             indexed, progress)
    except _core.CoreError as error:
        _raise_core(error)


def reduce(image, settings=None, *, indexed=True, rect=None, threads=0, progress=None,
           plugin=None, colors=None, dither=None, shading=None, sort=None, input_gamma=None,
           display_gamma=None, emphasis=None, luma_lower=None, luma_upper=None,
           blue_lower=None, blue_upper=None, red_lower=None, red_upper=None,
           dark_set_point=None, light_set_point=None, red_weight=None, blue_weight=None,
           standard_cie=None, no_dark_linear=None, no_compensate=None):
    """Reduces an image to at most ``colors`` colours.

    image     a Pillow image (RGB, RGBA, L, LA or P, converted as zelvocolor
              converts such PNGs) or a numpy uint8 array of shape (H, W, 3)
              or (H, W, 4) whose rows are contiguous.
    settings  a Settings to start from (default: the module's defaults); the
              options given here are written over it.
    indexed   Pillow: a mode "P" image with its palette (and, for alpha, its
              transparency), or with False an "RGB"/"RGBA" image. A result
              with more than 256 colour and alpha entries comes back as
              "RGB"/"RGBA" with a NotIndexedWarning, as the tool writes RGB.
              Arrays: (indices of shape (H, W), palette of shape (K, 3) or
              (K, 4)); TooManyEntries when there is no palette; with False
              the output pixels, shaped as the input.
    rect      (top, left, bottom, right): filter only this rectangle.
    threads   the most processors the run's workers use; 0: all.
    progress  called as progress(done, total); a true answer cancels (Cancelled).
    plugin    the module's path (default: ZelvoColor.so beside libzelvocolor).

    The palette's entries are the result's distinct colours in order of first
    appearance, as in the tool's palette PNG. Bad option values raise
    ValueError naming the option and its range.
    """
    options = dict(colors=colors, dither=dither, shading=shading, sort=sort,
                   input_gamma=input_gamma, display_gamma=display_gamma, emphasis=emphasis,
                   luma_lower=luma_lower, luma_upper=luma_upper, blue_lower=blue_lower,
                   blue_upper=blue_upper, red_lower=red_lower, red_upper=red_upper,
                   dark_set_point=dark_set_point, light_set_point=light_set_point,
                   red_weight=red_weight, blue_weight=blue_weight, standard_cie=standard_cie,
                   no_dark_linear=no_dark_linear, no_compensate=no_compensate)
    options = {name: value for name, value in options.items() if value is not None}
    chosen = _settings_of(settings, plugin, options)
    module = _module(plugin)
    if _is_pillow(image):
        return _reduce_pillow(module, chosen, image, indexed, rect, threads, progress)
    import numpy
    if not isinstance(image, numpy.ndarray):
        raise TypeError("image must be a Pillow image or a numpy array")
    if image.dtype != numpy.uint8:
        raise ValueError(f"the array's dtype must be uint8, not {image.dtype}")
    if image.ndim != 3 or image.shape[2] not in (3, 4):
        raise ValueError(f"the array must have shape (height, width, 3) or (height, width, 4), "
                         f"not {image.shape}")
    if image.shape[0] == 0 or image.shape[1] == 0:
        raise ValueError(f"the array has no pixels: shape {image.shape}")
    output, palette, _, why = _run(module, chosen, image, rect, threads, indexed, progress)
    if not indexed:
        return output
    if palette is None:
        raise TooManyEntries(why, "ZELVO_TOO_MANY_ENTRIES")
    return output, palette


def _is_pillow(image):
    try:
        from PIL import Image
    except ImportError:
        return False
    return isinstance(image, Image.Image)


def _reduce_pillow(module, settings, image, indexed, rect, threads, progress):
    from PIL import Image
    pixels = _pillow_pixels(image)
    height, width, channels = pixels.shape
    output, palette, _, why = _run(module, settings, pixels, rect, threads, indexed, progress)
    mode = "RGBA" if channels == 4 else "RGB"
    if not indexed or palette is None:
        if indexed:
            import warnings
            warnings.warn(f"cannot make a palette image ({why}); returning {mode}",
                          NotIndexedWarning, stacklevel=3)
        return Image.frombuffer(mode, (width, height), output.tobytes(), "raw", mode, 0, 1)
    result = Image.frombuffer("P", (width, height), output.tobytes(), "raw", "P", 0, 1)
    result.putpalette(palette[:, :3].tobytes(), "RGB")
    if channels == 4 and (palette[:, 3] != 255).any():
        result.info["transparency"] = palette[:, 3].tobytes()
    return result


def reduce_file(input, output, settings=None, *, indexed=None, rect=None, threads=0,
                max_pixels=1000000000, plugin=None, **options):
    """``zelvocolor [OPTIONS] INPUT OUTPUT`` as a call: reads INPUT (PNG, JPEG
    or PPM) as the tool does, reduces it, and writes OUTPUT (.png or .ppm)
    byte for byte as the tool writes it, through a temporary file beside it
    that is renamed over it once complete. ``indexed``: None (the tool's
    default) writes a palette PNG when the result fits one, else RGB(A);
    True is ``--indexed`` (the same, with a notice, and refused for a PPM);
    False is ``--rgb``. Returns a dict: status ("ok", "unchanged"
    when the image already had no more colours than asked for, or "error"),
    message (the error), notices (what the tool would print) and entries (of
    a palette PNG). Bad options raise ValueError before anything is read."""
    chosen = _settings_of(settings, plugin, options)
    module = _module(plugin)
    choice = 2 if indexed is None else 1 if indexed else 0
    return module.reduce_file(chosen.to_bytes(), os.fspath(input), os.fspath(output), choice,
                              _rect_of(rect), _threads_of(threads), int(max_pixels))
