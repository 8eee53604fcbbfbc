// Our own host of the filter: it loads the module, keeps the data word and the
// parameter handle, builds the filter record, and serves an in-memory image
// row by row through advanceState. It can behave like the real hosts we know
// of (buffer procs absent or of another version, a limited buffer space,
// space reported in kilobytes, rows padded to 4 bytes, another host
// signature, no advanceState, a floating selection, a transparency plane, new
// buffers on every call, parameters that are not kept) and can inject
// failures (abort, advanceState errors, failed host allocations).
// Used by the tests, the command-line tool and the Windows harness. Hosts on
// different threads of one process run at once, each with its own record and
// data word; one host is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/FilterRecord.h"

namespace host {

// GlobalHandle and GlobalFree of the memory the plug-in's handles come from:
// kernel32's on Windows, the native module's stand-ins otherwise.
struct GlobalMemoryProcs {
    void* (*handle)(const void* memory) = nullptr;
    void* (*free)(void* memory) = nullptr;
};

// A loaded plug-in module (dlopen or LoadLibrary).
class PluginModule {
public:
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string* error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    PluginEntryProc entry() const { return entry_; }
    void* symbol(const char* name) const;
    // How a host frees the handles this module leaves with it.
    GlobalMemoryProcs globalMemory() const;

private:
    PluginModule() = default;
    void* library_ = nullptr;
    PluginEntryProc entry_ = nullptr;
};

// Interleaved 8-bit image: `planes` bytes per pixel (3 RGB, 4 with transparency).
struct Image {
    int width = 0;
    int height = 0;
    int planes = 3;
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int w, int h, int p) : width(w), height(h), planes(p), pixels(size_t(w) * h * p) {}
    uint8_t* at(int row, int column) { return &pixels[(size_t(row) * width + column) * planes]; }
    const uint8_t* at(int row, int column) const {
        return &pixels[(size_t(row) * width + column) * planes];
    }
};

enum class BufferProcsOffer {
    none,           // no buffer procs at all
    version2,       // version 2 with all five procs
    version2Eight,  // version 2 with eight procs announced
    version1,
    version3,
    fourProcs,      // version 2, numBufferProcs 4
    noSpaceProc,    // version 2, spaceProc empty
    zeroVersion,    // procs filled in, version and count 0
};

struct BufferEvent {
    enum Kind { allocate, lock, unlock, free } kind;
    BufferID identifier;
    int32_t size;  // of an allocation, else 0
};

// Told of the plug-in's requests as they happen: the tests keep what they
// need (tests/RecordingHost.h); the library (lib/) watches for the first row
// request. The tool and the harnesses attach none, so serving a row costs the
// host no memory that grows with the image.
class HostObserver {
public:
    virtual ~HostObserver() = default;
    // The rectangles of an advanceState call, before they are served.
    virtual void advanceRequested(const Rect16& in, const Rect16& out) {
        (void)in;
        (void)out;
    }
    virtual void progressReported(int32_t done, int32_t total) {
        (void)done;
        (void)total;
    }
    // A buffer proc call that the host granted or served.
    virtual void bufferEvent(const BufferEvent& event) { (void)event; }
};

class Host {
public:
    explicit Host(PluginEntryProc entry);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- what the host offers -------------------------------------------
    Image image;
    Rect16 filterRect{0, 0, 0, 0};  // set to the whole image by setImage
    VPoint16 reportedImageSize{0, 0};  // imageSize as reported; setImage sets the real one
    bool floating = false;
    bool offerAdvanceState = true;
    bool offerAbortProc = true;
    bool offerProgressProc = true;
    bool newBuffersEveryCall = false;
    // Rows of inData and outData start at multiples of 4 bytes, and the row
    // bytes say so, as in hosts that keep their rows in device-independent
    // bitmaps.
    bool padRowsTo4 = false;
    BufferProcsOffer bufferProcs = BufferProcsOffer::version2;
    // Bytes of buffers that allocateProc hands out at once; a request beyond
    // what is left is refused with -108. 0: no limit.
    int64_t bufferSpaceLimit = 0;
    // spaceProc reports kilobytes instead of bytes, as some hosts do.
    bool spaceInKilobytes = false;
    // Host buffers are filled with a pattern, so that memory the plug-in
    // should have cleared shows. Cleared: fresh pages instead, as from the
    // system (large ones in large pages where it has them, as the native
    // stand-in's global memory), for measuring a host's buffers against the
    // plug-in's own memory.
    bool patternedBuffers = true;
    // The host's signature in the filter record (offset hostSignatureOffset),
    // four characters as a little-endian word; the plug-in does not read it.
    uint32_t hostSignature = usualHostSignature;
    static constexpr uint32_t usualHostSignature = 0x3842494D;  // "8BIM"
    void* hostWindow = nullptr;
    // With these the host frees, when it goes, the plug-in's state handle (the
    // data word) and a parameter handle the plug-in made: from then on they
    // are the host's, as they are a Windows host's until it quits. Set to the
    // linked-in plug-in's stand-ins when there is one, else empty (kept).
    GlobalMemoryProcs pluginMemory;

    // --- stopping a run -------------------------------------------------
    // Optional: asked at every abort test; true stops the run (the page's
    // worker asks whether a newer change has come, the library's caller may
    // cancel); empty by default.
    std::function<bool()> abortRequested;

    // --- failure injection ----------------------------------------------
    int abortAtCall = 0;        // the abort test answers yes at this call (1 = first)
    int failAdvanceAtCall = 0;  // advanceState fails at this call
    OSErr advanceFailure = -1;
    int failAllocationAtCall = 0;  // allocateProc fails from this call on
    int failAllocationCalls = 0;   // ... for this many calls (0: all from then on)
    std::vector<int32_t> failAllocationSizes;  // allocateProc of these sizes fails
    int allocationCalls() const { return allocations_; }
    // The allocateProc calls that got a buffer.
    int grantedAllocations() const { return granted_; }

    // --- what the host saw ----------------------------------------------
    // Optional: told of every request (see HostObserver); none by default.
    HostObserver* observer = nullptr;
    // Optional: called with every progress call as it happens (the command
    // line's progress bar); empty by default.
    std::function<void(int32_t done, int32_t total)> onProgress;
    // Optional: called, in order, with every output rectangle the host copies
    // into `image`, just before the copy and just after it; empty by default.
    // (The command line compresses the stored rows while the filter runs.)
    std::function<void(const Rect16& rect)> beforeStore;
    std::function<void(const Rect16& rect)> afterStore;
    int advanceCalls = 0;
    int abortCalls = 0;
    bool requestOutsideImage = false;  // a rectangle outside the image was asked for

    void setImage(Image newImage);

    // The parameter block: none, made by the plug-in, or made by the host
    // (a record of the host's own whose first word points to the block).
    void makeHostParameters();
    // The 38 bytes behind the handle, or empty when there is none.
    std::vector<uint8_t> parameterBytes() const;
    bool setParameterBytes(const std::vector<uint8_t>& bytes);
    Handle parameterHandle() const { return record_.parameters; }
    // Forgets the parameter block, as a host that keeps none between runs:
    // a handle the plug-in made is freed (see pluginMemory), and the next
    // call finds no handle.
    void dropParameters();

    // Calls ENTRYPOINT with the selector; returns its result.
    int16_t call(int16_t selector);
    int16_t callAbout();
    // Prepare, Start, Continue while a rectangle is requested, Finish.
    int16_t runFilter();

    FilterRecord& record() { return record_; }
    intptr_t dataWord() const { return data_; }
    int liveHostBuffers() const;
    int64_t liveHostBufferBytes() const;
    // The most bytes of host buffers alive at once, since the host was made.
    int64_t peakHostBufferBytes() const { return peakBufferBytes_; }
    // What spaceProc reports now: the bytes left (all of 1 GiB without a
    // limit), in kilobytes when spaceInKilobytes is set.
    int32_t reportedSpace() const;
    // Frees the plug-in's handles now (see pluginMemory); the data word and
    // the parameter handle are empty afterwards.
    void releasePluginHandles();

    // The host current on the calling thread: the one whose call into the
    // module runs there, or the one last made current with makeCurrent.
    static Host* active();
    // Makes this host current on the calling thread until another one is made
    // current there or this one goes: for code that calls the plug-in's own
    // functions with this host's record, outside call(). A call() makes its
    // host current for its length and then restores the one before.
    void makeCurrent();

private:
    static uint8_t HOSTAPI abortProc();
    static void HOSTAPI progressProc(int32_t done, int32_t total);
    static OSErr HOSTAPI advanceStateProc();
    static OSErr HOSTAPI allocateProc(int32_t size, BufferID* identifier);
    static void* HOSTAPI lockProc(BufferID identifier, uint8_t moveHigh);
    static void HOSTAPI unlockProc(BufferID identifier);
    static void HOSTAPI freeProc(BufferID identifier);
    static int32_t HOSTAPI spaceProc();

    OSErr advance();
    void tell(const BufferEvent& event);
    bool insideImage(const Rect16& rect) const;
    bool servedInPlace(const Rect16& rect, int lo, int hi) const;
    void storeOutput();
    void deliver();
    void prepareRecord();

    PluginEntryProc entry_;
    FilterRecord record_{};
    AboutRecord about_{};
    BufferProcs procs_{};
    intptr_t data_ = 0;
    BlockHandle* hostHandle_ = nullptr;
    std::vector<uint8_t> hostBlock_;
    std::unique_ptr<std::vector<uint8_t>> inBuffer_;
    std::unique_ptr<std::vector<uint8_t>> outBuffer_;
    Rect16 deliveredOut_{0, 0, 0, 0};
    int deliveredOutPlanes_[2] = {0, 0};  // its first and last plane
    bool outInPlace_ = false;  // outData points into the image: nothing to store
    int allocations_ = 0;
    int granted_ = 0;
    int64_t peakBufferBytes_ = 0;
    struct HostBuffer;
    std::vector<HostBuffer*> liveBuffers_;
};

// Where the host's signature lies in the filter record, in each width.
constexpr size_t hostSignatureOffset = sizeof(void*) == 8 ? 144 : 120;

}  // namespace host
