// On the host path the buffer identifier is kept in front of the pointer we
// hand out (as wide as an identifier: 4 bytes in the 32-bit build, 8 in the
// 64-bit one), so that release needs nothing but the pointer.
#include "plugin/Memory.h"

#include <cstring>

#include "platform/Win32.h"
#include "plugin/PluginState.h"

namespace {

constexpr uint32_t identifierSize = sizeof(BufferID);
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

void* allocateOnHost(PluginState* state, uint32_t size, bool clear) {
    const BufferProcs* procs = hostProcsOf(state);
    if (!hostBuffersUsable(procs) || size > largestHostRequest - identifierSize) return nullptr;
    BufferID identifier = nullptr;
    if (procs->allocateProc(int32_t(size + identifierSize), &identifier) != noErr) return nullptr;
    if (!hostBuffersUsable(procs)) return nullptr;
    auto* base = static_cast<uint8_t*>(procs->lockProc(identifier, 1));
    if (base == nullptr) {
        if (hostBuffersUsable(procs)) procs->freeProc(identifier);
        return nullptr;
    }
    std::memcpy(base, &identifier, identifierSize);
    if (clear) std::memset(base + identifierSize, 0, size);
    return base + identifierSize;
}

void* allocate(PluginState* state, uint32_t size, bool clear) {
    if (state->useHostBuffers) return allocateOnHost(state, size, clear);
    return lockedGlobalBlock(size);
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
    const BufferProcs* procs = hostProcsOf(state);
    BufferID identifier = nullptr;
    std::memcpy(&identifier, static_cast<uint8_t*>(buffer) - identifierSize, identifierSize);
    if (hostBuffersUsable(procs)) procs->unlockProc(identifier);
    if (hostBuffersUsable(procs)) procs->freeProc(identifier);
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
