// zelvocolor's single-file form as one call of the package: the input read
// by the tool's readers, the reduction through the library with the tool's
// PNG encoder taking the rows as the run writes them, the output by the
// tool's rules (cli/ResultFile.h: PNG or PPM by its extension, a palette PNG
// when asked for and possible) and put in place as the tool does it (a
// temporary file beside the target, renamed over it once complete), so the
// file is byte for byte the tool's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelvocolor.h"

namespace zelvo_python {

struct FileOutcome {
    std::string status;  // "ok", "unchanged" (the census) or "error"
    std::string message;  // the error, or empty
    std::vector<std::string> notices;  // what the tool would say on standard error
    int entries = 0;  // palette entries of an indexed PNG, else 0
};

// `indexed`: what a PNG OUTPUT is, as in the tool: paletteDefault, a palette
// PNG when the result fits one, else RGB(A) without a word (the tool's
// default); paletteAsked, the same with a notice, and refused for a PPM
// OUTPUT (--indexed); paletteNone, RGB(A) (--rgb).
enum PaletteChoice { paletteNone = 0, paletteAsked = 1, paletteDefault = 2 };

FileOutcome reduceFile(const zelvo_module* module, const zelvo_settings& settings,
                       const std::string& input, const std::string& output, int indexed,
                       const zelvo_rect* rect, unsigned threads, uint64_t maximumPixels);

}  // namespace zelvo_python
