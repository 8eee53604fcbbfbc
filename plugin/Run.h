// The filtering run: the whole filter inside one Start call. Start checks the
// host, refuses a floating selection, shows the options dialog when pending,
// sets up, drives the four passes with the palette build between the second
// and the third, reminds the user, and releases everything on every path.
#pragma once

#include <cstdint>

#include "color/ColorModel.h"
#include "passes/PassContext.h"
#include "plugin/Progress.h"
#include "plugin/RunServices.h"
#include "plugin/Workers.h"

struct PluginState;

// One Start's own record: its colour model, progress scale and workers, and
// the services over the state through which its stages reach the host. It
// lives on the stack of the call, and its workers end with it; the state
// keeps only the buffers.
struct FilterRun {
    explicit FilterRun(PluginState* state);

    PluginState* state;
    ColorModel model;
    ProgressScale progress;
    WorkerPool workers;  // sized by the set-up
    RunServices services;

    // The run as the passes see it.
    PassContext passes();
};

void runStart(PluginState* state);

// The stages of a run report as the passes do: the state's result, 0 when the
// run goes on, any other value when it must stop (already shown to the user).
// Set-up: working settings, transform choice, progress start, buffers.
[[nodiscard]] int16_t runSetUp(FilterRun& run);
[[nodiscard]] int16_t buildPaletteStage(FilterRun& run);
// Releases all work memory of the state; also the whole of Finish.
void releaseRunBuffers(PluginState* state);
