// Progress through the host's `progressProc`: each pass reports its rows, and
// palette construction reports on a fixed scale of 300 steps, whose position
// a run keeps in its own ProgressScale.
#pragma once

#include <cstdint>

struct PluginState;

constexpr int32_t progressScale = 300;

// Where a run stands on the scale. Its values are held as 32-bit floats; the
// tick position is formed in double from them and truncated.
struct ProgressScale {
    float base;      // steps done before the current span
    float spanSize;  // steps of the current span
    float perItem;   // steps per item of the span
    int32_t step;    // items between reports, or 0 or 1 for every item
};

// progressProc(done, total), when the host offers one.
void reportProgress(PluginState* state, int32_t done, int32_t total);

void progressStart(PluginState* state, ProgressScale* scale);
void progressSpan(ProgressScale* scale, int32_t percent, int32_t count, int32_t divisor);
void progressTick(PluginState* state, const ProgressScale& scale, int32_t item);
void progressSpanEnd(ProgressScale* scale);
void progressFinish(PluginState* state);
