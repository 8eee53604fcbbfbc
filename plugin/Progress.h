// Progress through the host's `progressProc`: each pass reports its rows, and
// palette construction reports on a fixed scale of 300 steps.
#pragma once

#include <cstdint>

struct PluginState;

constexpr int32_t progressScale = 300;

// progressProc(done, total), when the host offers one.
void reportProgress(PluginState* state, int32_t done, int32_t total);

void progressStart(PluginState* state);
void progressSpan(int32_t percent, int32_t count, int32_t divisor);
void progressTick(PluginState* state, int32_t item);
void progressSpanEnd();
void progressFinish(PluginState* state);

// The scale's values, for tests.
float progressBaseValue();
