// The host's records as this plug-in sees them: the filter record, the about
// record and the buffer procs, with the fields we use at the host's byte
// offsets and everything else as padding. Windows hosts pack the filter record
// to 4 bytes; the other two records are naturally aligned. The 32-bit build
// pins every offset, since that is the layout real hosts hand us.
#pragma once

#include <cstddef>
#include <cstdint>

// Host callbacks and the entry point use the C calling convention.
#if defined(_WIN32) && !defined(_WIN64)
#define HOSTAPI __cdecl
#else
#define HOSTAPI
#endif

extern "C" {

typedef int16_t OSErr;

enum : OSErr {
    noErr = 0,
    memFullErr = -108,
    userCanceledErr = -128,
    filterBadParameters = -30100,
};

enum : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

// Signed 16-bit coordinates, as the host keeps them.
struct VPoint16 {
    int16_t v;
    int16_t h;
};

struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// A handle as the host and the plug-in exchange it: a pointer to a record
// whose first word points to the block. Our own handles carry the tag "OTOF".
struct BlockHandle {
    void* block;
    char tag[4];
};

typedef BlockHandle* Handle;

// A host buffer identifier is pointer-sized: a pointer or a global handle.
typedef void* BufferID;

typedef uint8_t(HOSTAPI* TestAbortProc)();
typedef void(HOSTAPI* ProgressProc)(int32_t done, int32_t total);
typedef OSErr(HOSTAPI* AdvanceStateProc)();
typedef OSErr(HOSTAPI* AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef void*(HOSTAPI* LockBufferProc)(BufferID bufferID, uint8_t moveHigh);
typedef void(HOSTAPI* UnlockBufferProc)(BufferID bufferID);
typedef void(HOSTAPI* FreeBufferProc)(BufferID bufferID);
typedef int32_t(HOSTAPI* BufferSpaceProc)();

struct BufferProcs {
    int16_t bufferProcsVersion;
    uint16_t numBufferProcs;
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
};

struct AboutRecord {
    void* platformData;  // points to the word that holds the host window
    uint8_t reserved[252];
};

#pragma pack(push, 4)
struct FilterRecord {
    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;
    VPoint16 imageSize;  // v = height, h = width
    int16_t planes;      // what the host delivers; we always ask for 0 to 2
    Rect16 filterRect;
    uint8_t colorsPadding[18];
    int32_t bufferSpace;
    Rect16 inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Rect16 outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    uint8_t isFloating;
    uint8_t selectionPadding[95];
    void* platformData;  // points to the word that holds the host window
    BufferProcs* bufferProcs;
    uint8_t resourcePadding[28];
    AdvanceStateProc advanceState;
    uint8_t tailPadding[256];
};
#pragma pack(pop)

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BlockHandle) == 8, "handle record layout");
static_assert(sizeof(BufferProcs) == 24, "buffer procs layout");
static_assert(offsetof(BufferProcs, allocateProc) == 4, "buffer procs layout");
static_assert(offsetof(BufferProcs, spaceProc) == 20, "buffer procs layout");
static_assert(offsetof(AboutRecord, platformData) == 0, "about record layout");
static_assert(offsetof(FilterRecord, abortProc) == 4, "filter record layout");
static_assert(offsetof(FilterRecord, progressProc) == 8, "filter record layout");
static_assert(offsetof(FilterRecord, parameters) == 12, "filter record layout");
static_assert(offsetof(FilterRecord, imageSize) == 16, "filter record layout");
static_assert(offsetof(FilterRecord, imageSize.h) == 18, "filter record layout");
static_assert(offsetof(FilterRecord, filterRect) == 22, "filter record layout");
static_assert(offsetof(FilterRecord, bufferSpace) == 48, "filter record layout");
static_assert(offsetof(FilterRecord, inRect) == 52, "filter record layout");
static_assert(offsetof(FilterRecord, inLoPlane) == 60, "filter record layout");
static_assert(offsetof(FilterRecord, inHiPlane) == 62, "filter record layout");
static_assert(offsetof(FilterRecord, outRect) == 64, "filter record layout");
static_assert(offsetof(FilterRecord, outLoPlane) == 72, "filter record layout");
static_assert(offsetof(FilterRecord, outHiPlane) == 74, "filter record layout");
static_assert(offsetof(FilterRecord, inData) == 76, "filter record layout");
static_assert(offsetof(FilterRecord, outData) == 84, "filter record layout");
static_assert(offsetof(FilterRecord, isFloating) == 92, "filter record layout");
static_assert(offsetof(FilterRecord, platformData) == 188, "filter record layout");
static_assert(offsetof(FilterRecord, bufferProcs) == 192, "filter record layout");
static_assert(offsetof(FilterRecord, advanceState) == 224, "filter record layout");
#endif

// The single export. `data` is the word the host keeps for us.
typedef void(HOSTAPI* PluginEntryProc)(int16_t selector, void* record, intptr_t* data,
                                       int16_t* result);

}  // extern "C"
