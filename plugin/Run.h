// The filtering run: the whole filter inside one Start call. Start checks the
// host, refuses a floating selection, shows the options dialog when pending,
// sets up, drives the four passes with the palette build between the second
// and the third, reminds the user, and releases everything on every path.
#pragma once

struct PluginState;

void runStart(PluginState* state);
// Working settings, transform choice, progress start, buffers.
void runSetUp(PluginState* state);
void buildPaletteStage(PluginState* state);
// Releases all work memory of the state; also the whole of Finish.
void releaseRunBuffers(PluginState* state);
