// The path of a buffer is chosen when it is allocated: the host's procs first
// when the run may use them, global memory when they refuse. A global block
// of a run with the host's procs carries the same header as a host buffer, so
// every buffer of that run is released on the path it came from, in any
// order.
#include "plugin/Memory.h"

#include <cstring>

#include "platform/Win32.h"
#include "plugin/PluginState.h"

namespace {

// Origin words: four letters each, unlike a pointer or a count.
constexpr uintptr_t fromHost = 0x54534F48;    // "HOST"
constexpr uintptr_t fromGlobal = 0x424F4C47;  // "GLOB"
constexpr uint32_t largestHostRequest = 0x7FFFFFFF;  // the host takes a signed 32-bit size

const BufferProcs* hostProcsOf(PluginState* state) {
    auto* record = filterRecordOf(state);
    return record != nullptr ? record->bufferProcs : nullptr;
}

void* lockedGlobalBlock(uint32_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (block == nullptr) return nullptr;
    void* address = GlobalLock(block);
    if (address == nullptr) GlobalFree(block);
    return address;
}

void releaseGlobalBlock(void* address) {
    HGLOBAL block = GlobalHandle(address);
    if (block == nullptr) return;
    GlobalUnlock(block);
    GlobalFree(block);
}

HostRunBufferHeader* headerOf(void* buffer) {
    return reinterpret_cast<HostRunBufferHeader*>(static_cast<uint8_t*>(buffer) - hostRunHeaderBytes);
}

void* afterHeader(void* base, uintptr_t origin, BufferID identifier) {
    auto* header = static_cast<HostRunBufferHeader*>(base);
    header->origin = origin;
    header->identifier = identifier;
    return static_cast<uint8_t*>(base) + hostRunHeaderBytes;
}

void* allocateOnHost(PluginState* state, uint32_t size, bool clear) {
    const BufferProcs* procs = hostProcsOf(state);
    if (!hostBuffersUsable(procs) || size > largestHostRequest - hostRunHeaderBytes) return nullptr;
    BufferID identifier = nullptr;
    if (procs->allocateProc(int32_t(size + hostRunHeaderBytes), &identifier) != noErr) return nullptr;
    if (!hostBuffersUsable(procs)) return nullptr;
    void* base = procs->lockProc(identifier, 1);
    if (base == nullptr) {
        if (hostBuffersUsable(procs)) procs->freeProc(identifier);
        return nullptr;
    }
    void* buffer = afterHeader(base, fromHost, identifier);
    if (clear) std::memset(buffer, 0, size);
    return buffer;
}

// Global memory in a run with the host's procs: zeroed, behind a header.
void* allocateGlobalInHostRun(uint32_t size) {
    if (size > UINT32_MAX - hostRunHeaderBytes) return nullptr;
    void* base = lockedGlobalBlock(size + hostRunHeaderBytes);
    return base != nullptr ? afterHeader(base, fromGlobal, nullptr) : nullptr;
}

void* allocate(PluginState* state, uint32_t size, bool clear) {
    if (!state->useHostBuffers) return lockedGlobalBlock(size);
    if (void* buffer = allocateOnHost(state, size, clear)) return buffer;
    return allocateGlobalInHostRun(size);
}

}  // namespace

bool hostBuffersUsable(const BufferProcs* procs) {
    if (procs == nullptr || procs->bufferProcsVersion != 2) return false;
    if (procs->numBufferProcs < 5) return false;
    return procs->allocateProc != nullptr && procs->lockProc != nullptr &&
           procs->unlockProc != nullptr && procs->freeProc != nullptr &&
           procs->spaceProc != nullptr;
}

void* allocateBuffer(PluginState* state, uint32_t size) { return allocate(state, size, false); }

void* allocateClearedBuffer(PluginState* state, uint32_t size) {
    return allocate(state, size, true);
}

void* allocateClearedArray(PluginState* state, uint32_t count, uint32_t elementSize) {
    uint64_t size = uint64_t(count) * elementSize;
    if (size > UINT32_MAX) return nullptr;
    return allocateClearedBuffer(state, uint32_t(size));
}

void releaseBuffer(PluginState* state, void* buffer) {
    if (buffer == nullptr) return;
    if (!state->useHostBuffers) {
        releaseGlobalBlock(buffer);
        return;
    }
    HostRunBufferHeader* header = headerOf(buffer);
    if (header->origin == fromGlobal) {
        releaseGlobalBlock(header);
    } else if (header->origin == fromHost) {
        const BufferProcs* procs = hostProcsOf(state);
        const BufferID identifier = header->identifier;
        if (hostBuffersUsable(procs)) procs->unlockProc(identifier);
        if (hostBuffersUsable(procs)) procs->freeProc(identifier);
    }
}

BlockHandle* newBlockHandle(uint32_t size) {
    auto* record = static_cast<BlockHandle*>(lockedGlobalBlock(sizeof(BlockHandle)));
    if (record == nullptr) return nullptr;
    record->block = lockedGlobalBlock(size);
    if (record->block == nullptr) {
        releaseGlobalBlock(record);
        return nullptr;
    }
    std::memcpy(record->tag, "OTOF", 4);
    return record;
}
