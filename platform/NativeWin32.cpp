// Native stand-in for the Win32 calls of the plug-in. Global memory keeps a
// small header in front of every block so that GlobalHandle can find it again;
// live blocks are kept in a set, so a value that is not one of our handles is
// recognised instead of being read through. Strings come from the module's
// own string table; message boxes are answered by tests or by the message
// sink. Dialogs and windows are in NativeDialogs.cpp.
#ifndef _WIN32

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/MessageSink.h"
#include "platform/NativeDialogs.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "resources/StringTable.h"

namespace {

struct GlobalBlock {
    size_t size;
    unsigned lockCount;
    unsigned padding;
};

constexpr size_t headerSize = 16;
static_assert(sizeof(GlobalBlock) <= headerSize, "global block header");

struct PlatformTestState {
    std::unordered_set<GlobalBlock*> liveBlocks;
    int allocationCount = 0;
    int failFrom = 0;  // absolute allocation number, 0 = never
    int failUntil = 0;
    int messageBoxAnswer = IDYES;
    std::vector<platform::ShownMessageBox> boxes;
    std::unordered_map<const void*, int> lockBalance;
    size_t liveBytes = 0;
    size_t peakBytes = 0;
    PlatformMessageSink sink = nullptr;
    void* sinkContext = nullptr;
};

PlatformTestState& testState() {
    static PlatformTestState state;
    return state;
}

GlobalBlock* liveBlock(const void* handle) {
    auto& blocks = testState().liveBlocks;
    auto found = blocks.find(static_cast<GlobalBlock*>(const_cast<void*>(handle)));
    return found == blocks.end() ? nullptr : *found;
}

char* blockData(GlobalBlock* block) {
    return reinterpret_cast<char*>(block) + headerSize;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    auto& state = testState();
    ++state.allocationCount;
    if (state.failFrom != 0 && state.allocationCount >= state.failFrom &&
        state.allocationCount <= state.failUntil)
        return nullptr;
    if (bytes > SIZE_MAX - headerSize) return nullptr;
    void* raw = std::malloc(headerSize + bytes);
    if (raw == nullptr) return nullptr;
    auto* block = static_cast<GlobalBlock*>(raw);
    block->size = bytes;
    block->lockCount = 0;
    if (flags & GMEM_ZEROINIT) std::memset(blockData(block), 0, bytes);
    state.liveBlocks.insert(block);
    state.liveBytes += bytes;
    if (state.liveBytes > state.peakBytes) state.peakBytes = state.liveBytes;
    return block;
}

LPVOID GlobalLock(HGLOBAL memory) {
    ++testState().lockBalance[memory];
    GlobalBlock* block = liveBlock(memory);
    if (block == nullptr) return nullptr;
    ++block->lockCount;
    return blockData(block);
}

BOOL GlobalUnlock(HGLOBAL memory) {
    --testState().lockBalance[memory];
    GlobalBlock* block = liveBlock(memory);
    if (block == nullptr || block->lockCount == 0) return FALSE;
    --block->lockCount;
    return block->lockCount != 0;
}

HGLOBAL GlobalHandle(const void* memory) {
    if (memory == nullptr) return nullptr;
    const char* data = static_cast<const char*>(memory);
    for (GlobalBlock* block : testState().liveBlocks)
        if (blockData(block) == data) return block;
    return nullptr;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    GlobalBlock* block = liveBlock(memory);
    if (block == nullptr) return memory;
    testState().liveBlocks.erase(block);
    testState().liveBytes -= block->size;
    std::free(block);
    return nullptr;
}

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

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    auto& state = testState();
    platform::ShownMessageBox box;
    box.text = text != nullptr ? text : "";
    box.defaultCaption = caption == nullptr;
    box.caption = caption != nullptr ? caption : "";
    box.style = type;
    box.owner = owner;
    state.boxes.push_back(box);
    if (state.sink != nullptr)
        return state.sink(box.text.c_str(), caption, type, state.sinkContext);
    return state.messageBoxAnswer;
}

void ZelvoPlatformSetMessageSink(PlatformMessageSink sink, void* context) {
    testState().sink = sink;
    testState().sinkContext = context;
}

namespace platform {

void resetTestState() {
    auto& state = testState();
    state.allocationCount = 0;
    state.failFrom = 0;
    state.failUntil = 0;
    state.messageBoxAnswer = IDYES;
    state.boxes.clear();
    platform::resetNativeDialogs();
    state.lockBalance.clear();
    state.peakBytes = state.liveBytes;
}

const std::vector<ShownMessageBox>& shownMessageBoxes() { return testState().boxes; }

void setMessageBoxAnswer(int answer) { testState().messageBoxAnswer = answer; }

void failGlobalAllocation(int nth, int count) {
    auto& state = testState();
    if (nth <= 0) {
        state.failFrom = state.failUntil = 0;
        return;
    }
    state.failFrom = state.allocationCount + nth;
    state.failUntil = state.failFrom + (count > 0 ? count : 1) - 1;
}

int globalAllocationCount() { return testState().allocationCount; }

int liveGlobalBlocks() { return static_cast<int>(testState().liveBlocks.size()); }

int lockBalance(const void* value) {
    auto found = testState().lockBalance.find(value);
    return found == testState().lockBalance.end() ? 0 : found->second;
}

size_t liveGlobalBytes() { return testState().liveBytes; }

size_t peakGlobalBytes() { return testState().peakBytes; }

const std::vector<std::string>& openedDialogs() { return platform::nativeDesktop().openedDialogs; }

}  // namespace platform

#endif
