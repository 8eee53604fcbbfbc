// Per-instance state kept through the host's data word. Every call works on a
// copy of it (see Entry.cpp), which is passed to everything the call does.
#pragma once

#include <cstdint>

#include "palette/CellTable.h"
#include "palette/Palette.h"
#include "plugin/FilterRecord.h"
#include "plugin/Workers.h"
#include "platform/ModuleInstance.h"
#include "platform/Win32.h"

struct PluginState {
    void* hostRecord;  // FilterRecord for selectors 1 to 5, AboutRecord for 0
    int16_t result;
    uint8_t useHostBuffers;
    uint8_t* cellPlanes[3];
    ColorHistogram histogram;
    float* labBuffer;  // only for pictures small enough, see Analysis.cpp
    struct ColorIndex* colorIndex;  // the distinct colours, conditioned once
    PaletteMap paletteMap;
    Palette palette;
    // Optional: conditioned Lab values of input colours seen before, one table
    // per worker of the analysis passes (a run's work memory); the later
    // passes use the first.
    struct ConditioningCache* conditioningCaches[largestWorkerCount];
    int32_t workerCount;  // workers of the analysis passes, 1 to largestWorkerCount
};

inline FilterRecord* filterRecordOf(PluginState* state) {
    return static_cast<FilterRecord*>(state->hostRecord);
}
