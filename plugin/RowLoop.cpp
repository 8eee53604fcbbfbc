#include "plugin/RowLoop.h"

#include "plugin/PluginState.h"
#include "plugin/Progress.h"

int32_t rectangleRows(const Rect16& rect) {
    int32_t rows = int32_t(rect.bottom) - rect.top;
    int32_t columns = int32_t(rect.right) - rect.left;
    return rows > 0 && columns > 0 ? rows : 0;
}

int32_t rectangleColumns(const Rect16& rect) {
    int32_t rows = int32_t(rect.bottom) - rect.top;
    int32_t columns = int32_t(rect.right) - rect.left;
    return rows > 0 && columns > 0 ? columns : 0;
}

// Up to 65535 × 65535 for a host rectangle of any 16-bit corners: 64 bits.
int64_t rectanglePixels(const Rect16& rect) {
    return int64_t(rectangleRows(rect)) * rectangleColumns(rect);
}

void setEmpty(Rect16* rect) { rect->top = rect->left = rect->bottom = rect->right = 0; }

void RowPass::requestRow(FilterRecord* record, int32_t row) {
    record->inRect.top = int16_t(row);
    record->inRect.bottom = int16_t(row + 1);
}

int16_t rowLoop(PluginState* state, RowPass& pass) {
    FilterRecord* record = filterRecordOf(state);
    pass.start(state);
    if (state->result != noErr) return state->result;
    const int32_t top = record->filterRect.top;
    const int32_t total = rectangleRows(record->filterRect);
    const int32_t columns = rectangleColumns(record->filterRect);
    for (int32_t row = top; row < top + total; ++row) {
        reportProgress(state, row - top, total);
        if (record->abortProc != nullptr && record->abortProc()) {
            state->result = userCanceledErr;
            return state->result;
        }
        pass.requestRow(record, row);
        state->result = record->advanceState();
        if (state->result != noErr) return state->result;
        pass.processRow(state, row, columns);
        if (state->result != noErr) return state->result;
    }
    pass.finish(state);
    return state->result;
}
