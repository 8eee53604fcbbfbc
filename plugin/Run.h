// The filtering run: the whole filter inside one Start call. Start checks the
// host, refuses a floating selection, shows the options dialog when pending,
// sets up, drives the four passes with the palette build between the second
// and the third, reminds the user, and releases everything on every path.
#pragma once

#include <cstdint>

struct PluginState;

void runStart(PluginState* state);

// The stages of a run report as the passes do: the state's result, 0 when the
// run goes on, any other value when it must stop (already shown to the user).
// Set-up: working settings, transform choice, progress start, buffers.
[[nodiscard]] int16_t runSetUp(PluginState* state);
[[nodiscard]] int16_t buildPaletteStage(PluginState* state);
// Releases all work memory of the state; also the whole of Finish.
void releaseRunBuffers(PluginState* state);
