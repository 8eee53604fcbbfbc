// Native stand-in for the Win32 calls of the plug-in. Global memory keeps a
// small header in front of every block so that GlobalHandle can find it again;
// live blocks are kept in a set, so a value that is not one of our handles is
// recognised instead of being read through. Strings come from the module's
// own string table; message boxes go to the message sink. Dialogs and windows
// are in NativeDialogs.cpp. The set and the sink stand for the system's own
// state of the process, which every run shares, so they are taken under a
// lock, as kernel32 takes its heap's: runs on several threads allocate at once.
#ifndef _WIN32

#include "platform/NativeWin32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unordered_set>

#include "platform/MessageSink.h"
#include "platform/NativeResources.h"

namespace {

struct GlobalBlock {
    size_t size;
    unsigned lockCount;
    unsigned mapped;  // 1: a mapping of its own, see allocateGlobal
};

// Blocks from this size on get pages of their own, in large pages where the
// system has them: the plug-in's big tables are read at random, and with
// small pages nearly every lookup would miss the address cache as well.
constexpr size_t ownMappingBytes = size_t(8) << 20;

constexpr size_t headerSize = 16;
static_assert(sizeof(GlobalBlock) <= headerSize, "global block header");

struct PlatformState {
    std::mutex lock;  // over the members below
    std::unordered_set<GlobalBlock*> liveBlocks;
    PlatformMessageSink sink = nullptr;
    void* sinkContext = nullptr;
};

PlatformState& platformState() {
    static PlatformState state;
    return state;
}

// With the state's lock held.
GlobalBlock* liveBlock(const void* handle) {
    auto& blocks = platformState().liveBlocks;
    auto found = blocks.find(static_cast<GlobalBlock*>(const_cast<void*>(handle)));
    return found == blocks.end() ? nullptr : *found;
}

char* blockData(GlobalBlock* block) {
    return reinterpret_cast<char*>(block) + headerSize;
}

}  // namespace

namespace platform {

HGLOBAL allocateGlobal(UINT flags, size_t bytes) {
    if (bytes > SIZE_MAX - headerSize) return nullptr;
    // Fresh pages are zero and cost nothing until the plug-in touches them,
    // as with the Windows heap.
    void* raw;
    const bool mapped = bytes >= ownMappingBytes;
    if (mapped) {
        raw = mmap(nullptr, headerSize + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(raw, headerSize + bytes, MADV_HUGEPAGE);
#endif
    } else {
        raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, headerSize + bytes) : std::malloc(headerSize + bytes);
        if (raw == nullptr) return nullptr;
    }
    auto* block = static_cast<GlobalBlock*>(raw);
    block->size = bytes;
    block->lockCount = 0;
    block->mapped = mapped ? 1 : 0;
    PlatformState& state = platformState();
    std::lock_guard<std::mutex> held(state.lock);
    state.liveBlocks.insert(block);
    return block;
}

LPVOID lockGlobal(HGLOBAL memory) {
    std::lock_guard<std::mutex> held(platformState().lock);
    GlobalBlock* block = liveBlock(memory);
    if (block == nullptr) return nullptr;
    ++block->lockCount;
    return blockData(block);
}

BOOL unlockGlobal(HGLOBAL memory) {
    std::lock_guard<std::mutex> held(platformState().lock);
    GlobalBlock* block = liveBlock(memory);
    if (block == nullptr || block->lockCount == 0) return FALSE;
    --block->lockCount;
    return block->lockCount != 0;
}

HGLOBAL globalHandleOf(const void* memory) {
    if (memory == nullptr) return nullptr;
    // Only a block's own header can stand in front of its data; the set says
    // whether there is one, without reading memory that may be none of ours.
    const uintptr_t data = reinterpret_cast<uintptr_t>(memory);
    if (data < headerSize) return nullptr;
    std::lock_guard<std::mutex> held(platformState().lock);
    return liveBlock(reinterpret_cast<const void*>(data - headerSize));
}

HGLOBAL freeGlobal(HGLOBAL memory, size_t* freedBytes) {
    GlobalBlock* block;
    {
        PlatformState& state = platformState();
        std::lock_guard<std::mutex> held(state.lock);
        block = liveBlock(memory);
        if (block == nullptr) return memory;
        state.liveBlocks.erase(block);
    }
    *freedBytes = block->size;
    if (block->mapped)
        munmap(block, headerSize + block->size);
    else
        std::free(block);
    return nullptr;
}

bool messageSinkAnswer(const char* text, const char* caption, UINT type, int* answer) {
    PlatformMessageSink sink;
    void* context;
    {
        PlatformState& state = platformState();
        std::lock_guard<std::mutex> held(state.lock);
        sink = state.sink;
        context = state.sinkContext;
    }
    if (sink == nullptr) return false;
    *answer = sink(text, caption, type, context);  // not under the lock: the sink may take its time
    return true;
}

DWORD fileAttributes(const char* path) {
    struct stat status;
    if (path == nullptr || stat(path, &status) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace platform

int LoadStringA(HINSTANCE, UINT id, char* buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    const char* text = resourceString(id);
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(bufferMax - 1)) length = static_cast<size_t>(bufferMax - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

void ZelvoPlatformSetMessageSink(PlatformMessageSink sink, void* context) {
    PlatformState& state = platformState();
    std::lock_guard<std::mutex> held(state.lock);
    state.sink = sink;
    state.sinkContext = context;
}

void* ZelvoPlatformGlobalHandle(const void* memory) { return GlobalHandle(memory); }

void* ZelvoPlatformGlobalFree(void* memory) { return GlobalFree(memory); }
#endif
