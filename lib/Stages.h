// Which stage of a run a progress call of the module belongs to. The module
// reports each of its four row passes on a scale of its own (row of rows,
// starting again at 0, before the row is asked for) and the palette stage on
// a fixed scale in between; every row of every pass is one advanceState
// call, so the rows served so far tell the passes apart.
#pragma once

#include <cstdint>

#include "lib/zelvocolor.h"

namespace zelvo_library {

// A progress call (done of total) made after `rowsServed` advanceState calls
// of a run over `rows` rows, as a stage and how far it is.
zelvo_progress stageOf(int32_t done, int32_t total, int64_t rowsServed, int32_t rows);

}  // namespace zelvo_library
