// The first-appearance numbering of a whole result, on several threads. The
// rows are cut into bands, each numbered with a table of its own (local
// entries in the band's order of first appearance); the palette is then the
// bands' entries in band order, each band adding the colours that the bands
// before it lack, in its own order — which is the order of first appearance
// over the whole image, so the numbers are those of one pass from the top.
// A band's local indices are finally mapped to the palette's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"

namespace zelvo_library {

// Numbers `image` into `plane` (rows `stride` apart; null: the palette
// only) with up to `threads` threads (0: the processors the calling thread
// may use). True with the palette in `colors` (R << 24 | G << 16 | B << 8 |
// A); false with `why` when there are more than 256 entries, `plane` then
// holding any indices.
bool numberImage(const host::Image& image, unsigned char* plane, size_t stride, unsigned threads,
                 std::vector<uint32_t>* colors, std::string* why);

}  // namespace zelvo_library
