// Per-instance state kept through the host's data word. Every call works on a
// copy of it (see Entry.cpp), which is passed to everything the call does.
// Besides the host record and the result, it holds only the buffers a run
// leaves for Finish to release; a run's values live in its FilterRun.
#pragma once

#include <cstdint>

#include "passes/PassContext.h"
#include "platform/ModuleInstance.h"
#include "platform/Win32.h"
#include "plugin/FilterRecord.h"

struct PluginState {
    void* hostRecord;  // FilterRecord for selectors 1 to 5, AboutRecord for 0
    int16_t result;
    uint8_t useHostBuffers;  // this Start asks the host's buffer procs first (Memory.h)
    RunBuffers buffers;
};

inline FilterRecord* filterRecordOf(PluginState* state) {
    return static_cast<FilterRecord*>(state->hostRecord);
}
