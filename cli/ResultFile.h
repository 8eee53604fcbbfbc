// The image file of a run's result by the tool's rules, for zelvocolor and
// for the Python package's file calls alike: a PPM (without the alpha plane,
// which a notice says), or a PNG: the one streamed while the run went on
// when the encoder made it, else a palette PNG when one was asked for or is
// the default and the result has at most 256 entries, else RGB (RGBA) — with
// a notice only when the palette PNG was asked for by name. And the notice
// of a result left unchanged. So the two give the same files and say the
// same things.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"
#include "lib/zelvocolor.h"

namespace cli {

class RowEncoder;

// What a PNG holds: --rgb, --indexed, or neither (a palette PNG where it fits).
enum class PaletteChoice { none, asked, byDefault };

struct ResultFile {
    // The file, or for a PPM of three planes in rows without gaps only its
    // header: the raster is then the result's own pixels, borrowed (valid
    // while the result is), not a copy.
    std::vector<uint8_t> bytes;
    const uint8_t* raster = nullptr;
    size_t rasterBytes = 0;
    size_t size() const { return bytes.size() + rasterBytes; }
    // What was written: "PPM", "RGB PNG", "RGBA PNG", "palette PNG of 16 entries".
    std::string written;
    int entries = 0;  // palette entries of a palette PNG, else 0
    std::vector<std::string> notices;  // what the tool says on standard error
};

// Whether `path` ends in `suffix` (lower case, such as ".png"), in any case:
// how an output's kind is chosen.
bool hasExtension(const std::string& path, const char* suffix);

// Encodes `image` (the result, alpha as the input had it) as `png` or PPM;
// `streamed` (may be null) is the encoder the rows went to during the run,
// which is finished here. False, with `error`, when the file cannot be made.
bool encodeResultFile(bool png, PaletteChoice choice, const zelvo_image& image,
                      RowEncoder* streamed, ResultFile* file, std::string* error);

// "NAME already has 12 colours (16 or fewer requested): written unchanged",
// counting the colours of the result within `rect`.
std::string unchangedNotice(const std::string& name, const zelvo_image& image, const Rect16& rect,
                            int colors);

}  // namespace cli
