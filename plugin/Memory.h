// Work memory of a run: from the host's buffer procs when they are usable,
// otherwise from movable global memory. A block can be released without
// knowing its origin because the path is fixed by the state's
// `useHostBuffers`, which does not change during a run.
#pragma once

#include <cstdint>

#include "plugin/FilterRecord.h"

struct PluginState;

// True for buffer procs of version exactly 2 with at least five procs, all present.
bool hostBuffersUsable(const BufferProcs* procs);

// `size` bytes, or none; the content is cleared on the global path only.
void* allocateBuffer(PluginState* state, uint32_t size);
// `size` zero bytes, or none.
void* allocateClearedBuffer(PluginState* state, uint32_t size);
// count × elementSize zero bytes; a product beyond 32 bits is a failure.
void* allocateClearedArray(PluginState* state, uint32_t count, uint32_t elementSize);
// Accepts none.
void releaseBuffer(PluginState* state, void* buffer);

// A new handle record (tag "OTOF") whose block is `size` zero bytes, or none.
// Neither is ever released by the plug-in.
BlockHandle* newBlockHandle(uint32_t size);
