/*
 * Measures rectangles and drives a pass over the filter rectangle with one host request per row.
 * Left and right edges are set once before the loop; only top and bottom move with the row. A
 * failed start, an abort or a host error leaves at once with its code in the state's result, and
 * the pass's finish is then not called.
 */
#include "plugin/RowLoop.h"

#include "plugin/PluginState.h"
#include "plugin/Progress.h"

int32_t rectangleRows(const Rect16& rect) {
    int32_t rows = int32_t(rect.bottom) - rect.top;
    int32_t columns = int32_t(rect.right) - rect.left;
    // Both sides must be positive: 10 rows by −3 columns count as 0 rows, so a loop over rows
    // never starts on an empty width.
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

PassArea passAreaOf(const Rect16& rect) {
    return {rect.top, rectangleRows(rect), rectangleColumns(rect), rectanglePixels(rect)};
}

int16_t rowLoop(PluginState* state, RowPass& pass) {
    FilterRecord* record = filterRecordOf(state);
    if (!pass.start()) {
        state->result = memFullErr;
        return state->result;
    }
    const bool input = pass.readsInput(), output = pass.writesOutput();
    if (output) {
        record->outRect.left = record->filterRect.left;
        record->outRect.right = record->filterRect.right;
    }
    if (input) {
        record->inRect.left = record->filterRect.left;
        record->inRect.right = record->filterRect.right;
    } else {
        // The record outlives the pass, so an input rectangle set earlier would otherwise still be
        // requested.
        setEmpty(&record->inRect);
    }
    const int32_t top = record->filterRect.top;
    const int32_t total = rectangleRows(record->filterRect);
    const int32_t columns = rectangleColumns(record->filterRect);
    for (int32_t row = top; row < top + total; ++row) {
        // Counts rows already finished: a pass of 100 rows reports 0 to 99.
        reportProgress(state, row - top, total);
        if (record->abortProc != nullptr && record->abortProc()) {
            state->result = userCanceledErr;
            return state->result;
        }
        if (input) {
            // row + 1 never exceeds the rectangle's bottom, so both casts keep their value.
            record->inRect.top = int16_t(row);
            record->inRect.bottom = int16_t(row + 1);
        }
        if (output) {
            record->outRect.top = int16_t(row);
            record->outRect.bottom = int16_t(row + 1);
        }
        state->result = record->advanceState();
        if (state->result != noErr) return state->result;
        // Hosts may hand out new buffers on every call: read them afresh.
        const RowPixels pixels = {input ? static_cast<const uint8_t*>(record->inData) : nullptr,
                                  output ? static_cast<uint8_t*>(record->outData) : nullptr};
        pass.processRow(row, columns, pixels);
    }
    // Also reached when the rectangle has no rows; the result is then the one the state held on
    // entry.
    pass.finish();
    return state->result;
}
