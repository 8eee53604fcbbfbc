// The one loop through which every pass walks the rows of the filter
// rectangle: progress, the host's abort test, the row request, advanceState,
// then the pass's own work on the row.
#pragma once

#include <cstdint>

#include "plugin/FilterRecord.h"

struct PluginState;

// Rows and columns of a rectangle; an inverted rectangle is empty.
int32_t rectangleRows(const Rect16& rect);
int32_t rectangleColumns(const Rect16& rect);
int64_t rectanglePixels(const Rect16& rect);  // 0 to 65535 × 65535
void setEmpty(Rect16* rect);

class RowPass {
public:
    virtual ~RowPass() = default;
    // Runs before the first row; a nonzero result skips the rows.
    virtual void start(PluginState*) {}
    // Sets the rectangles that ask the host for `row`.
    virtual void requestRow(FilterRecord* record, int32_t row);
    // Works on one delivered row of `columns` pixels.
    virtual void processRow(PluginState* state, int32_t row, int32_t columns) = 0;
    // Runs after the last row, and at once when there are no rows; not after a stop.
    virtual void finish(PluginState*) {}
};

// Returns the state's result: 0, −128 after an abort, or the host's code.
[[nodiscard]] int16_t rowLoop(PluginState* state, RowPass& pass);
