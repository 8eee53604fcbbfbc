// The callbacks are plain C functions without a context, so they reach their
// host through the one that is current on the calling thread: a host is
// current for the length of its calls into the module, and each thread runs
// one host's calls at a time. Hosts on different threads run at once, each
// with its own record and data word.
#include "host/Host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#endif

#ifndef _WIN32
// The native stand-ins of the Win32 calls, present when the plug-in is linked
// into the program (the tests); a program that loads the module instead takes
// them from the module.
void* GlobalHandle(const void* memory) __attribute__((weak));
void* GlobalFree(void* memory) __attribute__((weak));
#endif

namespace host {

namespace {

// Null on a thread until a CurrentHost scope or makeCurrent sets it. The static callbacks below
// test for that, because a thread the module starts itself has its own null copy.
thread_local Host* currentHost = nullptr;

// Makes a host current on this thread until the scope ends, then the one that
// was current before.
class CurrentHost {
public:
    // previous_ is initialised before the body overwrites currentHost, so nested scopes unwind in
    // order and a host called from inside another host's call gives the thread back afterwards.
    explicit CurrentHost(Host* host) : previous_(currentHost) { currentHost = host; }
    ~CurrentHost() { currentHost = previous_; }
    CurrentHost(const CurrentHost&) = delete;
    CurrentHost& operator=(const CurrentHost&) = delete;

private:
    Host* previous_;
};

// The result may hold no functions at all, when the weak symbols above have no definition.
// dropParameters and releasePluginHandles test both members for null before using either.
GlobalMemoryProcs linkedGlobalMemory() {
    GlobalMemoryProcs procs;
#ifdef _WIN32
    procs.handle = [](const void* memory) -> void* { return GlobalHandle(memory); };
    procs.free = [](void* memory) -> void* { return GlobalFree(memory); };
#else
    // An undefined weak function has a null address, so this test has to come before the lambdas
    // are handed out; calling through them without a definition would jump to address zero.
    if (&::GlobalHandle != nullptr && &::GlobalFree != nullptr) {
        procs.handle = [](const void* memory) -> void* { return ::GlobalHandle(memory); };
        procs.free = [](void* memory) -> void* { return ::GlobalFree(memory); };
    }
#endif
    return procs;
}

constexpr OSErr paramErr = -50;

// prepareRecord copies the signature to this offset as raw bytes, so an overlap with a named field
// would silently corrupt that field on every call.
static_assert(hostSignatureOffset > offsetof(FilterRecord, isFloating) &&
                  hostSignatureOffset + 4 <= offsetof(FilterRecord, platformData),
              "the signature lies in the padding after isFloating");

// A negative extent counts as empty too. runFilter takes two empty rectangles as the module's sign
// that it wants no more rows.
bool emptyRect(const Rect16& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

}  // namespace

// --- module ---------------------------------------------------------------

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string* error) {
    // Held by a unique_ptr from the start, so that the early return for a missing entry point runs
    // the destructor, which unloads a library already opened.
    std::unique_ptr<PluginModule> module(new PluginModule());
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        if (error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    module->library_ = library;
    module->entry_ = reinterpret_cast<PluginEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(library, "ENTRYPOINT")));
#else
    // RTLD_NOW resolves every undefined function at load, so an unresolved one is reported here
    // through dlerror instead of ending the process in the middle of a run.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        if (error) *error = dlerror();
        return nullptr;
    }
    module->library_ = library;
    module->entry_ = reinterpret_cast<PluginEntryProc>(dlsym(library, "ENTRYPOINT"));
#endif
    if (module->entry_ == nullptr) {
        if (error) *error = path + " has no ENTRYPOINT export";
        return nullptr;
    }
    return module;
}

// After this the entry point and the functions from globalMemory point into unmapped code. A Host
// that uses them must be destroyed first, since its destructor still calls pluginMemory.
PluginModule::~PluginModule() {
    if (library_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library_));
#else
    dlclose(library_);
#endif
}

GlobalMemoryProcs PluginModule::globalMemory() const {
#ifdef _WIN32
    return linkedGlobalMemory();
#else
    GlobalMemoryProcs procs;
    procs.handle = reinterpret_cast<void* (*)(const void*)>(symbol("ZelvoPlatformGlobalHandle"));
    procs.free = reinterpret_cast<void* (*)(void*)>(symbol("ZelvoPlatformGlobalFree"));
    // Both or neither: finding a block's handle is of no use without the means to free it, so one
    // missing export gives the empty set.
    if (procs.handle == nullptr || procs.free == nullptr) return {};
    return procs;
#endif
}

void* PluginModule::symbol(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_), name));
#else
    return dlsym(library_, name);
#endif
}

// --- host buffers ---------------------------------------------------------

// One buffer of the buffer procs; its address is the identifier.
struct Host::HostBuffer {
    uint8_t* data = nullptr;
    // The size asked for, which stays 0 even where one byte is allocated. liveHostBufferBytes adds
    // it up, and munmap needs it to release the pages.
    size_t size = 0;
    bool pages = false;  // fresh pages of the system, not the heap

    // Patterned buffers come from the heap filled with 0xCD, so that a module reading memory it
    // has not written gets conspicuous values; the others are pages the system hands out zeroed.
    // Returns null, with the record deleted, when the data cannot be had.
    static HostBuffer* make(size_t size, bool patterned) {
        auto* buffer = new HostBuffer();
        buffer->size = size;
        // Size 0 takes the heap path in either mode because mmap refuses a length of zero. One
        // byte is allocated, so the buffer still has an address of its own.
        if (patterned || size == 0) {
            buffer->data = new (std::nothrow) uint8_t[size > 0 ? size : 1];
            if (buffer->data == nullptr) {
                delete buffer;
                return nullptr;
            }
            std::memset(buffer->data, 0xCD, size);
            return buffer;
        }
        buffer->pages = true;
#ifdef _WIN32
        buffer->data = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
        void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null, so it is translated for the
        // shared null test below.
        buffer->data = pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
#ifdef MADV_HUGEPAGE
        // From 8 MiB (8,388,608 bytes) up, huge pages are requested to cut page faults. This is
        // advice to the kernel, so its result is ignored.
        if (buffer->data != nullptr && size >= (size_t(8) << 20)) madvise(pages, size, MADV_HUGEPAGE);
#endif
#endif
        if (buffer->data == nullptr) {
            delete buffer;
            return nullptr;
        }
        return buffer;
    }

    // The release must match the way make obtained the memory, which is what pages records:
    // delete[] for the heap, unmapping for system pages. VirtualFree with MEM_RELEASE requires a
    // size of 0.
    ~HostBuffer() {
        if (!pages) {
            delete[] data;
            return;
        }
#ifdef _WIN32
        VirtualFree(data, 0, MEM_RELEASE);
#else
        munmap(data, size);
#endif
    }
};

// --- host -----------------------------------------------------------------

Host::Host(PluginEntryProc entry) : pluginMemory(linkedGlobalMemory()), entry_(entry) {}

// Plug-in handles go first, while hostHandle_ can still be compared with record_.parameters to
// tell whose handle it is. Buffers the module did not free are deleted here. Clearing currentHost
// matters after makeCurrent, which has no scope to undo it.
Host::~Host() {
    releasePluginHandles();
    for (HostBuffer* live : liveBuffers_) delete live;
    delete hostHandle_;
    if (currentHost == this) currentHost = nullptr;
}

Host* Host::active() { return currentHost; }

// Unlike CurrentHost this restores nothing: the host stays current on this thread until another
// replaces it or its destructor, run on the same thread, clears it.
void Host::makeCurrent() { currentHost = this; }

// Resets the filter rectangle and the reported size to the whole image, so a caller wanting other
// values sets them afterwards. Both are 16-bit fields, which hold sides up to 32767.
void Host::setImage(Image newImage) {
    image = std::move(newImage);
    filterRect = {0, 0, int16_t(image.height), int16_t(image.width)};
    reportedImageSize = {int16_t(image.height), int16_t(image.width)};
}

// Puts a zeroed 38-byte block behind a handle the host owns; dropParameters and
// releasePluginHandles recognise that handle and leave it alone. A second call reuses the handle,
// zeroes the block and sets the pointer again.
void Host::makeHostParameters() {
    hostBlock_.assign(38, 0);
    if (hostHandle_ == nullptr) hostHandle_ = new BlockHandle();
    hostHandle_->block = hostBlock_.data();
    std::memcpy(hostHandle_->tag, "HOST", 4);
    record_.parameters = hostHandle_;
}

// Returns a copy, so changing it does not touch the block; setParameterBytes writes it back. Empty
// when there is no handle or the handle has no block.
std::vector<uint8_t> Host::parameterBytes() const {
    if (record_.parameters == nullptr || record_.parameters->block == nullptr) return {};
    auto* block = static_cast<const uint8_t*>(record_.parameters->block);
    return std::vector<uint8_t>(block, block + 38);
}

// Any length but 38 is refused with nothing changed. With no handle yet, a host-made one is
// created to take the bytes.
bool Host::setParameterBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 38) return false;
    if (record_.parameters == nullptr) makeHostParameters();
    std::memcpy(record_.parameters->block, bytes.data(), 38);
    return true;
}

// Runs before each call into the module, so changes to the host's public settings take effect at
// the next call. The request rectangles, data pointers and parameter handle are left alone,
// because they carry the module's state from one call to the next.
void Host::prepareRecord() {
    record_.abortProc = offerAbortProc ? &Host::abortProc : nullptr;
    record_.progressProc = offerProgressProc ? &Host::progressProc : nullptr;
    record_.imageSize = reportedImageSize;
    record_.planes = int16_t(image.planes);
    record_.filterRect = filterRect;
    record_.isFloating = floating ? 1 : 0;
    record_.platformData = &hostWindow;
    record_.advanceState = offerAdvanceState ? &Host::advanceStateProc : nullptr;
    std::memcpy(reinterpret_cast<uint8_t*>(&record_) + hostSignatureOffset, &hostSignature,
                sizeof(hostSignature));

    procs_ = BufferProcs{};
    procs_.bufferProcsVersion = 2;
    procs_.numBufferProcs = 5;
    procs_.allocateProc = &Host::allocateProc;
    procs_.lockProc = &Host::lockProc;
    procs_.unlockProc = &Host::unlockProc;
    procs_.freeProc = &Host::freeProc;
    procs_.spaceProc = &Host::spaceProc;
    // Each offer departs from the version 2, five-procedure table set up above, so a module's
    // checks can be exercised one at a time. For none the table is still filled, but the record
    // gets a null pointer instead.
    switch (bufferProcs) {
    case BufferProcsOffer::none: break;
    case BufferProcsOffer::version2: break;
    case BufferProcsOffer::version2Eight: procs_.numBufferProcs = 8; break;
    case BufferProcsOffer::version1: procs_.bufferProcsVersion = 1; break;
    case BufferProcsOffer::version3: procs_.bufferProcsVersion = 3; break;
    case BufferProcsOffer::fourProcs: procs_.numBufferProcs = 4; break;
    case BufferProcsOffer::noSpaceProc: procs_.spaceProc = nullptr; break;
    case BufferProcsOffer::zeroVersion:
        procs_.bufferProcsVersion = 0;
        procs_.numBufferProcs = 0;
        break;
    }
    record_.bufferProcs = bufferProcs == BufferProcsOffer::none ? nullptr : &procs_;
}

int16_t Host::call(int16_t selector) {
    CurrentHost current(this);
    prepareRecord();
    about_.platformData = &hostWindow;
    void* target = selector == 0 ? static_cast<void*>(&about_) : static_cast<void*>(&record_);
    // A value other than noErr, so a module that returns without writing its result is taken for a
    // failure by runFilter.
    int16_t result = 12345;
    entry_(selector, target, &data_, &result);
    // advance stores the previous rows when the next are asked for, which leaves the last delivery
    // of a call pending; it is stored here, even if the call returned an error.
    if (selector == 3 || selector == 4) storeOutput();
    return result;
}

int16_t Host::callAbout() { return call(0); }

// Drives selectors 2, 3, then advance and 4 in turn, then 5. A module that asks for two strips by
// its rectangles gives 2, 3, advance, 4, advance, 4, 5; one that empties both rectangles during 3
// skips the loop. A failure of 2 returns at once, without 5. A later failure still gets its 5, and
// the earlier error is returned in preference to that of 5.
int16_t Host::runFilter() {
    int16_t result = call(2);
    if (result != noErr) return result;
    result = call(3);
    while (result == noErr && (!emptyRect(record_.inRect) || !emptyRect(record_.outRect))) {
        result = advance();
        if (result == noErr) result = call(4);
    }
    int16_t finish = call(5);
    return result != noErr ? result : finish;
}

int Host::liveHostBuffers() const { return int(liveBuffers_.size()); }

int64_t Host::liveHostBufferBytes() const {
    int64_t bytes = 0;
    for (const HostBuffer* live : liveBuffers_) bytes += int64_t(live->size);
    return bytes;
}

// With no limit set, 1 GiB is assumed. With a limit of 1,048,576 and 4,096 bytes live, the answer
// is 1,044,480, or 1,020 in kilobytes. The clamp to INT32_MAX comes after the division, so a large
// limit keeps its true kilobyte count where that fits.
int32_t Host::reportedSpace() const {
    const int64_t space = bufferSpaceLimit > 0 ? bufferSpaceLimit : int64_t(1) << 30;
    int64_t left = std::max<int64_t>(0, space - liveHostBufferBytes());
    if (spaceInKilobytes) left /= 1024;
    return int32_t(std::min<int64_t>(left, INT32_MAX));
}

// Forgets the parameters so that the next call starts without any. A host-made handle is kept for
// reuse, and a plug-in-made one is freed if the memory functions are known.
void Host::dropParameters() {
    if (record_.parameters != nullptr && record_.parameters != hostHandle_ &&
        pluginMemory.handle != nullptr && pluginMemory.free != nullptr) {
        Handle handle = record_.parameters;
        // The block goes before the record because its address is read out of the record. A
        // pointer for which the lookup gives null is left unfreed.
        if (void* block = pluginMemory.handle(handle->block)) pluginMemory.free(block);
        if (void* record = pluginMemory.handle(handle)) pluginMemory.free(record);
    }
    record_.parameters = nullptr;
}


void Host::releasePluginHandles() {
    if (pluginMemory.handle == nullptr || pluginMemory.free == nullptr) return;
    auto release = [&](BlockHandle* handle) {
        if (handle == nullptr) return;
        if (void* block = pluginMemory.handle(handle->block)) pluginMemory.free(block);
        if (void* record = pluginMemory.handle(handle)) pluginMemory.free(record);
    };
    if (record_.parameters != nullptr && record_.parameters != hostHandle_) {
        release(record_.parameters);
        record_.parameters = nullptr;
    }
    // The module's data word is treated as a handle of the same shape as the parameters. It is
    // zeroed after the release, so a second call finds nothing to free twice.
    release(reinterpret_cast<BlockHandle*>(data_));
    data_ = 0;
}

// Right and bottom edges are exclusive and so may equal the image's size. Emptiness is not tested
// here; advance does that first.
bool Host::insideImage(const Rect16& rect) const {
    return rect.top >= 0 && rect.left >= 0 && rect.bottom <= image.height &&
           rect.right <= image.width;
}

// The image's own rows already are what such a request asks for: every plane
// of each pixel, rows as far apart as they are long (one row, or whole rows),
// for a host that neither pads its rows nor hands out new buffers.
bool Host::servedInPlace(const Rect16& rect, int lo, int hi) const {
    // Several rows need the full width because advance reports the rectangle's own width as the
    // row bytes. In a 100-pixel-wide image of 3 planes, columns 0 to 100 give 300, the image's
    // true step; columns 10 to 60 would give 150 and point into the middle of a row, so they are
    // copied unless a single row is asked for.
    return !padRowsTo4 && !newBuffersEveryCall && lo == 0 && hi == image.planes - 1 &&
           (rect.bottom - rect.top == 1 || (rect.left == 0 && rect.right == image.width));
}

// Copies `count` pixels of `bytes` planes between rows whose pixels are
// `fromStep` and `toStep` bytes apart.
static void copyPixels(const uint8_t* from, size_t fromStep, uint8_t* to, size_t toStep,
                       size_t count, size_t bytes) {
    if (fromStep == bytes && toStep == bytes) {
        std::memcpy(to, from, count * bytes);
        return;
    }
    // Steps differ when only some planes are wanted: for one plane of a 3-plane image, the image
    // side moves 3 bytes a pixel and the buffer side 1.
    for (size_t i = 0; i < count; ++i, from += fromStep, to += toStep)
        for (size_t b = 0; b < bytes; ++b) to[b] = from[b];
}

// Bytes from one row's start to the next's.
static size_t rowStep(size_t columns, size_t bytes, bool padded) {
    const size_t used = columns * bytes;
    // Rounds up to a multiple of 4: 5 columns of 3 bytes use 15 and take 16, while 16 stays 16.
    return padded ? (used + 3) & ~size_t(3) : used;
}

// Writes the delivered output rows back to the image and marks them stored by emptying
// deliveredOut_, so a repeated call does nothing. Both advance and call rely on that.
void Host::storeOutput() {
    if (!emptyRect(deliveredOut_) && outInPlace_) {  // written where it belongs
        deliveredOut_ = {0, 0, 0, 0};
        return;
    }
    if (emptyRect(deliveredOut_) || !outBuffer_) return;
    // The planes it was delivered with: the record may ask for others by now.
    const int lo = deliveredOutPlanes_[0], hi = deliveredOutPlanes_[1];
    const size_t bytes = size_t(hi - lo + 1);
    const size_t columns = size_t(deliveredOut_.right - deliveredOut_.left);
    const Rect16 stored = deliveredOut_;
    // Called while the image still holds the old pixels of the rectangle, whereas afterStore sees
    // the new ones.
    if (beforeStore) beforeStore(stored);
    const uint8_t* source = outBuffer_->data();
    for (int row = deliveredOut_.top; row < deliveredOut_.bottom; ++row) {
        copyPixels(source, bytes, image.at(row, deliveredOut_.left) + lo, size_t(image.planes),
                   columns, bytes);
        // Must step as fillRows did when it laid the buffer out; padRowsTo4 is read anew here, so
        // changing it between delivery and store would shear the rows.
        source += rowStep(columns, bytes, padRowsTo4);
    }
    deliveredOut_ = {0, 0, 0, 0};
    if (afterStore) afterStore(stored);
}

// Fills a fresh or reused buffer with the rectangle's planes lo to hi,
// interleaved; returns the row bytes. Padding bytes hold a pattern.
static int32_t fillRows(const Image& image, const Rect16& rect, int lo, int hi, bool fresh,
                        bool padded, std::unique_ptr<std::vector<uint8_t>>& buffer) {
    // Also used for output buffers: they start with the image's present pixels, so whatever the
    // module leaves unwritten is stored back unchanged.
    const size_t bytes = size_t(hi - lo + 1);
    const size_t columns = size_t(rect.right - rect.left);
    const size_t step = rowStep(columns, bytes, padded);
    const size_t size = size_t(rect.bottom - rect.top) * step;
    // A buffer is reused only at exactly the same size. Otherwise the new vector is made before
    // reset deletes the old one, so the rows get a different address and pointers kept from the
    // earlier delivery become invalid.
    if (fresh || !buffer || buffer->size() != size)
        buffer.reset(new std::vector<uint8_t>(size, 0xA5));
    uint8_t* target = buffer->data();
    for (int row = rect.top; row < rect.bottom; ++row) {
        copyPixels(image.at(row, rect.left) + lo, size_t(image.planes), target, bytes, columns,
                   bytes);
        target += step;
    }
    return int32_t(step);
}

void Host::tell(const BufferEvent& event) {
    if (observer != nullptr) observer->bufferEvent(event);
}

// Serves one request for rows, whether it comes from runFilter's loop or from the module through
// advanceStateProc, so the call counter covers both.
OSErr Host::advance() {
    ++advanceCalls;
    if (observer != nullptr) observer->advanceRequested(record_.inRect, record_.outRect);
    // Must come before the new rows are filled: they may overlap the pixels just written, and the
    // output buffer may be reused. It also precedes the planned failure and the range check, so
    // earlier output is kept when this request fails.
    storeOutput();
    if (failAdvanceAtCall != 0 && advanceCalls == failAdvanceAtCall) return advanceFailure;
    const Rect16 in = record_.inRect, out = record_.outRect;
    const bool inWanted = !emptyRect(in), outWanted = !emptyRect(out);
    // Plane ranges include both ends: 0 to 2 is all of a 3-plane image, and 3 is valid only with a
    // fourth plane.
    auto planesValid = [&](int lo, int hi) { return lo >= 0 && hi >= lo && hi < image.planes; };
    // One bad rectangle refuses the whole request, and requestOutsideImage stays set as a record
    // of it. An empty rectangle is not checked, so its planes may hold anything.
    if ((inWanted && (!insideImage(in) || !planesValid(record_.inLoPlane, record_.inHiPlane))) ||
        (outWanted && (!insideImage(out) || !planesValid(record_.outLoPlane, record_.outHiPlane)))) {
        requestOutsideImage = true;
        return paramErr;
    }
    // What the image's rows already hold is handed out in place: input rows
    // in any pass, output rows when no input is asked for alongside (the
    // plug-in may expect the two apart) and nobody watches the stores.
    if (inWanted && servedInPlace(in, record_.inLoPlane, record_.inHiPlane)) {
        // The module gets a pointer into the image itself, so writing through inData would change
        // the image at once.
        record_.inData = image.at(in.top, in.left);
        record_.inRowBytes = int32_t(size_t(in.right - in.left) * size_t(image.planes));
    } else if (inWanted) {
        record_.inRowBytes = fillRows(image, in, record_.inLoPlane, record_.inHiPlane,
                                      newBuffersEveryCall, padRowsTo4, inBuffer_);
        record_.inData = inBuffer_->data();
    } else {
        // Cleared so that a pointer from an earlier request is not mistaken for rows of this one.
        record_.inData = nullptr;
        record_.inRowBytes = 0;
    }
    outInPlace_ = outWanted && !inWanted && !beforeStore && !afterStore &&
                  servedInPlace(out, record_.outLoPlane, record_.outHiPlane);
    if (outInPlace_) {
        record_.outData = image.at(out.top, out.left);
        record_.outRowBytes = int32_t(size_t(out.right - out.left) * size_t(image.planes));
        // deliveredOutPlanes_ is not set here, as storeOutput returns for rows in place before it
        // reads them.
        deliveredOut_ = out;
    } else if (outWanted) {
        record_.outRowBytes = fillRows(image, out, record_.outLoPlane, record_.outHiPlane,
                                       newBuffersEveryCall, padRowsTo4, outBuffer_);
        record_.outData = outBuffer_->data();
        deliveredOut_ = out;
        deliveredOutPlanes_[0] = record_.outLoPlane;
        deliveredOutPlanes_[1] = record_.outHiPlane;
    } else {
        record_.outData = nullptr;
        record_.outRowBytes = 0;
    }
    return noErr;
}

// A callback on a thread where no host is current breaks the protocol: it gets
// the answers that end a run soonest and change nothing (stop, no rows, no
// memory).
uint8_t HOSTAPI Host::abortProc() {
    Host* host = currentHost;
    if (host == nullptr) return 1;
    ++host->abortCalls;
    if (host->abortRequested && host->abortRequested()) return 1;
    // Calls count from 1, and 0 means no planned abort. Only the call with that number says stop;
    // later ones answer 0 again unless abortRequested asks for it.
    return host->abortAtCall != 0 && host->abortCalls == host->abortAtCall;
}

void HOSTAPI Host::progressProc(int32_t done, int32_t total) {
    Host* host = currentHost;
    if (host == nullptr) return;
    if (host->observer != nullptr) host->observer->progressReported(done, total);
    if (host->onProgress) host->onProgress(done, total);
}

OSErr HOSTAPI Host::advanceStateProc() {
    Host* host = currentHost;
    return host != nullptr ? host->advance() : paramErr;
}

OSErr HOSTAPI Host::allocateProc(int32_t size, BufferID* identifier) {
    Host* host = currentHost;
    if (host == nullptr) return memFullErr;
    // Refused requests count too. With failAllocationAtCall 3 and failAllocationCalls 2, requests
    // 3 and 4 fail and 5 can succeed; with failAllocationCalls 0, every request from 3 on fails.
    ++host->allocations_;
    if (host->failAllocationAtCall != 0 && host->allocations_ >= host->failAllocationAtCall &&
        (host->failAllocationCalls == 0 ||
         host->allocations_ < host->failAllocationAtCall + host->failAllocationCalls))
        return memFullErr;
    for (int32_t failing : host->failAllocationSizes)
        if (size == failing) return memFullErr;
    if (size < 0) return paramErr;
    // The sum is made in 64 bits, so it cannot wrap at INT32_MAX. A request that exactly reaches
    // the limit is granted.
    if (host->bufferSpaceLimit > 0 && host->liveHostBufferBytes() + size > host->bufferSpaceLimit)
        return memFullErr;
    HostBuffer* buffer = HostBuffer::make(size_t(size), host->patternedBuffers);
    if (buffer == nullptr) return memFullErr;
    *identifier = buffer;
    // Listed before the peak is taken, so that the peak includes this buffer. The list is what
    // lockProc and freeProc check identifiers against.
    host->liveBuffers_.push_back(buffer);
    ++host->granted_;
    host->peakBufferBytes_ = std::max(host->peakBufferBytes_, host->liveHostBufferBytes());
    host->tell({BufferEvent::allocate, buffer, size});
    return noErr;
}

void* HOSTAPI Host::lockProc(BufferID identifier, uint8_t) {
    Host* host = currentHost;
    if (host == nullptr) return nullptr;
    host->tell({BufferEvent::lock, identifier, 0});
    // Identifiers are compared as addresses and not followed, so a stale or foreign one gets null.
    // Locks are not counted: each lock of a live buffer gives the same address.
    for (HostBuffer* live : host->liveBuffers_)
        if (live == identifier) return live->data;
    return nullptr;
}

void HOSTAPI Host::unlockProc(BufferID identifier) {
    Host* host = currentHost;
    if (host == nullptr) return;
    // There is nothing to undo, since buffers do not move; the observer is told so that it can
    // match locks with unlocks.
    host->tell({BufferEvent::unlock, identifier, 0});
}

// A buffer left behind by a free without a current host goes with its host.
void HOSTAPI Host::freeProc(BufferID identifier) {
    Host* host = currentHost;
    if (host == nullptr) return;
    // Sent before the buffer is looked up and deleted, so the observer also hears of a free for an
    // unknown or already freed identifier, which then changes nothing.
    host->tell({BufferEvent::free, identifier, 0});
    auto& live = host->liveBuffers_;
    auto found = std::find(live.begin(), live.end(), identifier);
    if (found == live.end()) return;
    delete *found;
    live.erase(found);
}

int32_t HOSTAPI Host::spaceProc() {
    Host* host = currentHost;
    return host != nullptr ? host->reportedSpace() : 0;
}

}  // namespace host
