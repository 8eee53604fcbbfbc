// The one loop through which every pass walks the rows of the filter
// rectangle: progress, the host's abort test, the row request, advanceState,
// then the pass's own work on the row.
#pragma once

#include <cstdint>

#include "passes/PassContext.h"
#include "plugin/FilterRecord.h"

struct PluginState;

// Rows and columns of a rectangle; an inverted rectangle is empty.
int32_t rectangleRows(const Rect16& rect);
int32_t rectangleColumns(const Rect16& rect);
int64_t rectanglePixels(const Rect16& rect);  // 0 to 65535 × 65535
void setEmpty(Rect16* rect);
// The filter rectangle as the passes see it.
PassArea passAreaOf(const Rect16& rect);

// Returns the state's result: 0, −128 after an abort, −108 when the pass
// could not start, or the host's code.
[[nodiscard]] int16_t rowLoop(PluginState* state, RowPass& pass);
