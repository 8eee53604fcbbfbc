// The host's records as this plug-in sees them: the filter record, the about
// record and the buffer procs, with the fields we use at the host's byte
// offsets and everything else as padding. Windows hosts pack the filter record
// to 4 bytes, in both widths; the other two records are naturally aligned.
// Both Windows builds pin every offset, since that is the layout real hosts
// hand us; pointers between the fields we use make the gaps wider in 64 bits.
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

// Host fields between those we use hold pointers, so the gaps depend on the
// width. A 64-bit native build lays the records out as 64-bit Windows does.
#if defined(_WIN64) || (!defined(_WIN32) && UINTPTR_MAX > 0xFFFFFFFFu)
#define ZELVO_WIDE_RECORDS 1
#define ZELVO_GAP(narrow, wide) (wide)
#else
#define ZELVO_GAP(narrow, wide) (narrow)
#endif

struct AboutRecord {
    void* platformData;  // points to the word that holds the host window
    uint8_t reserved[ZELVO_GAP(252, 264)];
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
    uint8_t selectionPadding[ZELVO_GAP(95, 103)];
    void* platformData;  // points to the word that holds the host window
    BufferProcs* bufferProcs;
    uint8_t resourcePadding[ZELVO_GAP(28, 48)];
    AdvanceStateProc advanceState;
    uint8_t tailPadding[ZELVO_GAP(260, 320)];
};
#pragma pack(pop)

#undef ZELVO_GAP

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4 && sizeof(intptr_t) == 4, "32-bit data word");
static_assert(sizeof(BlockHandle) == 8, "handle record layout");
static_assert(offsetof(BlockHandle, tag) == 4, "handle record layout");
static_assert(sizeof(BufferProcs) == 24, "buffer procs layout");
static_assert(offsetof(BufferProcs, numBufferProcs) == 2, "buffer procs layout");
static_assert(offsetof(BufferProcs, allocateProc) == 4, "buffer procs layout");
static_assert(offsetof(BufferProcs, lockProc) == 8, "buffer procs layout");
static_assert(offsetof(BufferProcs, unlockProc) == 12, "buffer procs layout");
static_assert(offsetof(BufferProcs, freeProc) == 16, "buffer procs layout");
static_assert(offsetof(BufferProcs, spaceProc) == 20, "buffer procs layout");
static_assert(sizeof(BufferID) == 4, "buffer identifier");
static_assert(offsetof(AboutRecord, platformData) == 0, "about record layout");
static_assert(sizeof(AboutRecord) == 256, "about record layout");
static_assert(offsetof(FilterRecord, abortProc) == 4, "filter record layout");
static_assert(offsetof(FilterRecord, progressProc) == 8, "filter record layout");
static_assert(offsetof(FilterRecord, parameters) == 12, "filter record layout");
static_assert(offsetof(FilterRecord, imageSize) == 16, "filter record layout");
static_assert(offsetof(FilterRecord, imageSize.h) == 18, "filter record layout");
static_assert(offsetof(FilterRecord, planes) == 20, "filter record layout");
static_assert(offsetof(FilterRecord, filterRect) == 22, "filter record layout");
static_assert(offsetof(FilterRecord, bufferSpace) == 48, "filter record layout");
static_assert(offsetof(FilterRecord, inRect) == 52, "filter record layout");
static_assert(offsetof(FilterRecord, inLoPlane) == 60, "filter record layout");
static_assert(offsetof(FilterRecord, inHiPlane) == 62, "filter record layout");
static_assert(offsetof(FilterRecord, outRect) == 64, "filter record layout");
static_assert(offsetof(FilterRecord, outLoPlane) == 72, "filter record layout");
static_assert(offsetof(FilterRecord, outHiPlane) == 74, "filter record layout");
static_assert(offsetof(FilterRecord, inData) == 76, "filter record layout");
static_assert(offsetof(FilterRecord, inRowBytes) == 80, "filter record layout");
static_assert(offsetof(FilterRecord, outData) == 84, "filter record layout");
static_assert(offsetof(FilterRecord, outRowBytes) == 88, "filter record layout");
static_assert(offsetof(FilterRecord, isFloating) == 92, "filter record layout");
static_assert(offsetof(FilterRecord, platformData) == 188, "filter record layout");
static_assert(offsetof(FilterRecord, bufferProcs) == 192, "filter record layout");
static_assert(offsetof(FilterRecord, advanceState) == 224, "filter record layout");
static_assert(sizeof(FilterRecord) == 488, "filter record layout");
#endif

#if defined(ZELVO_WIDE_RECORDS)
static_assert(sizeof(void*) == 8 && sizeof(intptr_t) == 8, "64-bit data word");
static_assert(sizeof(BlockHandle) == 16, "handle record layout");
static_assert(offsetof(BlockHandle, tag) == 8, "handle record layout");
static_assert(sizeof(BufferProcs) == 48, "buffer procs layout");
static_assert(offsetof(BufferProcs, numBufferProcs) == 2, "buffer procs layout");
static_assert(offsetof(BufferProcs, allocateProc) == 8, "buffer procs layout");
static_assert(offsetof(BufferProcs, lockProc) == 16, "buffer procs layout");
static_assert(offsetof(BufferProcs, unlockProc) == 24, "buffer procs layout");
static_assert(offsetof(BufferProcs, freeProc) == 32, "buffer procs layout");
static_assert(offsetof(BufferProcs, spaceProc) == 40, "buffer procs layout");
static_assert(sizeof(BufferID) == 8, "buffer identifier");
static_assert(offsetof(AboutRecord, platformData) == 0, "about record layout");
static_assert(sizeof(AboutRecord) == 272, "about record layout");
static_assert(offsetof(FilterRecord, abortProc) == 4, "filter record layout");
static_assert(offsetof(FilterRecord, progressProc) == 12, "filter record layout");
static_assert(offsetof(FilterRecord, parameters) == 20, "filter record layout");
static_assert(offsetof(FilterRecord, imageSize) == 28, "filter record layout");
static_assert(offsetof(FilterRecord, imageSize.h) == 30, "filter record layout");
static_assert(offsetof(FilterRecord, planes) == 32, "filter record layout");
static_assert(offsetof(FilterRecord, filterRect) == 34, "filter record layout");
static_assert(offsetof(FilterRecord, bufferSpace) == 60, "filter record layout");
static_assert(offsetof(FilterRecord, inRect) == 64, "filter record layout");
static_assert(offsetof(FilterRecord, inLoPlane) == 72, "filter record layout");
static_assert(offsetof(FilterRecord, inHiPlane) == 74, "filter record layout");
static_assert(offsetof(FilterRecord, outRect) == 76, "filter record layout");
static_assert(offsetof(FilterRecord, outLoPlane) == 84, "filter record layout");
static_assert(offsetof(FilterRecord, outHiPlane) == 86, "filter record layout");
static_assert(offsetof(FilterRecord, inData) == 88, "filter record layout");
static_assert(offsetof(FilterRecord, inRowBytes) == 96, "filter record layout");
static_assert(offsetof(FilterRecord, outData) == 100, "filter record layout");
static_assert(offsetof(FilterRecord, outRowBytes) == 108, "filter record layout");
static_assert(offsetof(FilterRecord, isFloating) == 112, "filter record layout");
static_assert(offsetof(FilterRecord, platformData) == 216, "filter record layout");
static_assert(offsetof(FilterRecord, bufferProcs) == 224, "filter record layout");
static_assert(offsetof(FilterRecord, advanceState) == 280, "filter record layout");
static_assert(sizeof(FilterRecord) == 608, "filter record layout");
#endif

// The single export. `data` is the word the host keeps for us.
typedef void(HOSTAPI* PluginEntryProc)(int16_t selector, void* record, intptr_t* data,
                                       int16_t* result);

}  // extern "C"
