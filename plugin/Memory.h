// Work memory of a run: from the host's buffer procs when they are usable,
// otherwise from movable global memory. A host that offers its procs may
// still refuse a buffer (hosts limit their buffer space, some to a few dozen
// megabytes); that buffer then comes from global memory, so that a run under
// such a host keeps its optional buffers and its workers. In a run with the
// host's procs every buffer therefore says where it came from, in a header in
// front of the pointer handed out, and release follows the header. A run
// without them has plain global blocks only.
#pragma once

#include <cstdint>

#include "plugin/FilterRecord.h"

struct PluginState;

// In front of every work buffer of a run with the host's procs: where the
// buffer came from, then the host's identifier (empty for a global block).
// The identifier lies right in front of the buffer.
struct HostRunBufferHeader {
    uintptr_t origin;
    BufferID identifier;
};
constexpr uint32_t hostRunHeaderBytes = uint32_t(sizeof(HostRunBufferHeader));

// True for buffer procs of version exactly 2 with at least five procs, all present.
bool hostBuffersUsable(const BufferProcs* procs);

// `size` bytes, or none; the content is cleared unless it came from the host.
void* allocateBuffer(PluginState* state, uint32_t size);
// `size` zero bytes, or none.
void* allocateClearedBuffer(PluginState* state, uint32_t size);
// count × elementSize zero bytes; a product beyond 32 bits is a failure.
void* allocateClearedArray(PluginState* state, uint32_t count, uint32_t elementSize);
// Accepts none; a buffer of a run with the host's procs whose header names
// neither origin is left alone.
void releaseBuffer(PluginState* state, void* buffer);

// A new handle record (tag "OTOF") whose block is `size` zero bytes, or none.
// Neither is ever released by the plug-in.
BlockHandle* newBlockHandle(uint32_t size);
