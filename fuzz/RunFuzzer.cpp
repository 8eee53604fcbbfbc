// Fuzz target: one filtering run through ENTRYPOINT with our host, from a
// parameter block, a few host-record fields and a tiny image. Input layout:
//   0..37   the 38-byte parameter block (a shorter input overlays the defaults)
//   38      host: bits 0-2 buffer procs offer, 3 floating, 4 new buffers every
//           call, 5 four planes, 6 host-made parameter handle, 7 no advanceState
//   39      faults: bit 0 abort, 1 advanceState error, 2 failed host allocation,
//           3 no abort test, 4 no progress; byte 40 is the call it happens at;
//           bit 5 the run on one processor (one worker), 6 the Lab buffer
//           refused, 7 the pixel planes refused (and with them the workers)
//   41, 42  image width and height, 1 to 16
//   43      bit 0 a fuzzed filter rectangle, bit 1 a fuzzed reported image size,
//           bits 2-5 the colour index: 15 kept, 14 kept without its diffusion
//           values, else refused; bit 6 the conditioning cache kept
//   44..47  filter rectangle top, left, bottom, right (signed bytes)
//   48, 49  reported image size v, h (signed bytes)
//   50..    pixels, repeated to fill the image
// After the run every host buffer must be released, both rectangles empty and
// the parameter handle unlocked, and once the host is gone no global block of
// the run may be left; anything else stops the fuzzer.
//
// Whatever the image, the colour index walks and numbers a bit table over
// every colour and the conditioning cache clears a megabyte or more; under the
// fuzzer's instrumentation that was most of a run. The run has smaller forms
// for when their memory is refused, and most inputs refuse it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <sched.h>

#include "host/Host.h"
#include "parameters/FilterParameters.h"
#include "passes/ColorIndex.h"
#include "passes/ConditioningCache.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "plugin/Memory.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

constexpr size_t blockSize = 38;

uint8_t byteAt(const uint8_t* data, size_t size, size_t at) { return at < size ? data[at] : 0; }

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Which of the run's optional tables it may have: one input in eight keeps
// the colour index.
struct MemoryPlan {
    bool index, diffusionValues, cache, labBuffer, planes;
    MemoryPlan(uint8_t faults, uint8_t shape)
        : index(((shape >> 2) & 15) >= 14),
          diffusionValues(((shape >> 2) & 15) == 15),
          cache((shape & 0x40) != 0),
          labBuffer((faults & 0x40) == 0),
          planes((faults & 0x80) == 0) {}
};

// A buffer of `bytes` refused on both of the run's paths: by the host's
// allocateProc and by global memory, with the header of a run with the
// host's procs and without. Anything else of that size is refused too.
void refuse(host::Host& host, size_t bytes) {
    platform::failGlobalAllocationsOfSize(bytes);
    platform::failGlobalAllocationsOfSize(bytes + hostRunHeaderBytes);
    if (bytes + hostRunHeaderBytes <= INT32_MAX)
        host.failAllocationSizes.push_back(int32_t(bytes + hostRunHeaderBytes));
}

// The filter rectangle's pixels as the run counts them, whether or not the
// rectangle lies in the image (the host refuses rows outside it).
size_t rectanglePixels(const Rect16& rect) {
    const int rows = rect.bottom - rect.top, columns = rect.right - rect.left;
    return rows > 0 && columns > 0 ? size_t(rows) * size_t(columns) : 0;
}

size_t distinctColors(const Rect16& rect, const host::Image& image) {
    std::unordered_set<uint32_t> seen;
    for (int row = rect.top < 0 ? 0 : rect.top; row < rect.bottom && row < image.height; ++row)
        for (int column = rect.left < 0 ? 0 : rect.left; column < rect.right && column < image.width;
             ++column) {
            const uint8_t* pixel = image.at(row, column);
            seen.insert(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
        }
    return seen.size();
}

void applyPlan(host::Host& host, const MemoryPlan& plan) {
    const size_t pixels = rectanglePixels(host.filterRect);
    if (!plan.index) refuse(host, size_t(colorIndexWords) * sizeof(ColorIndexWord));
    if (!plan.diffusionValues && pixels != 0)
        refuse(host, distinctColors(host.filterRect, host.image) * sizeof(DiffusionValues));
    if (!plan.cache)  // every size a cache can have
        for (uint32_t bits = smallestCacheSetBits; bits <= largestCacheSetBits; ++bits)
            refuse(host, conditioningCacheBytesFor(bits));
    if (!plan.labBuffer && pixels != 0) refuse(host, pixels * 3 * sizeof(float));
    if (!plan.planes && pixels != 0) refuse(host, pixels);
}

// Pins the process to the processor it is on while it lives: the run then
// has one worker. (The processor it is on, not the first allowed one, so that
// fuzzers running side by side stay apart.)
class OneProcessor {
public:
    explicit OneProcessor(bool wanted) {
        if (!wanted || sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        const int current = sched_getcpu();
        if (current < 0 || current >= CPU_SETSIZE) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(current, &one);
        pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneProcessor() {
        if (pinned_) sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::resetTestState();
    const int blocksBefore = platform::liveGlobalBlocks();
    {
        host::Host host(ENTRYPOINT);
        const uint8_t hostBits = byteAt(data, size, 38);
        const uint8_t faults = byteAt(data, size, 39);
        const int faultCall = 1 + byteAt(data, size, 40) % 64;
        const int width = 1 + byteAt(data, size, 41) % 16;
        const int height = 1 + byteAt(data, size, 42) % 16;
        const uint8_t shape = byteAt(data, size, 43);
        const int planes = (hostBits & 0x20) ? 4 : 3;

        host::Image image(width, height, planes);
        const size_t pixelStart = 50;
        for (size_t index = 0; index < image.pixels.size(); ++index)
            image.pixels[index] = size > pixelStart
                                      ? data[pixelStart + index % (size - pixelStart)]
                                      : uint8_t(index * 37);
        host.setImage(image);
        host.bufferProcs = static_cast<host::BufferProcsOffer>(hostBits & 7);
        host.floating = (hostBits & 0x08) != 0;
        host.newBuffersEveryCall = (hostBits & 0x10) != 0;
        host.offerAdvanceState = (hostBits & 0x80) == 0;
        host.offerAbortProc = (faults & 0x08) == 0;
        host.offerProgressProc = (faults & 0x10) == 0;
        if (faults & 0x01) host.abortAtCall = faultCall;
        if (faults & 0x02) {
            host.failAdvanceAtCall = faultCall;
            host.advanceFailure = int16_t(-1 - byteAt(data, size, 40));
        }
        if (faults & 0x04) host.failAllocationAtCall = faultCall;
        if (shape & 1)
            host.filterRect = {int8_t(byteAt(data, size, 44)), int8_t(byteAt(data, size, 45)),
                               int8_t(byteAt(data, size, 46)), int8_t(byteAt(data, size, 47))};
        if (shape & 2)
            host.reportedImageSize = {int8_t(byteAt(data, size, 48)),
                                      int8_t(byteAt(data, size, 49))};

        // The block: the plug-in's defaults (or a host-made handle of zeros)
        // overlaid with the input's bytes.
        std::vector<uint8_t> block(blockSize, 0);
        if (hostBits & 0x40) {
            host.makeHostParameters();
        } else {
            host.call(filterSelectorParameters);
            if (!host.parameterBytes().empty()) block = host.parameterBytes();
        }
        std::memcpy(block.data(), data, size < blockSize ? size : blockSize);
        if (!host.parameterBytes().empty()) host.setParameterBytes(block);

        applyPlan(host, MemoryPlan(faults, shape));
        OneProcessor pinned((faults & 0x20) != 0);
        host.runFilter();
        const FilterRecord& record = host.record();
        check(host.liveHostBuffers() == 0);
        check(record.inRect.top == 0 && record.inRect.left == 0 && record.inRect.bottom == 0 &&
              record.inRect.right == 0);
        check(record.outRect.top == 0 && record.outRect.left == 0 &&
              record.outRect.bottom == 0 && record.outRect.right == 0);
        if (record.parameters != nullptr) check(platform::lockBalance(record.parameters) == 0);
    }
    // The host has freed the state and a plug-in-made parameter handle: nothing
    // of the run is left.
    check(platform::liveGlobalBlocks() == blocksBefore);
    // The test state's records of this input (refused sizes, lock counts,
    // boxes) go with it: libFuzzer takes memory an input leaves behind for a
    // leak and runs the input again to look for one.
    platform::resetTestState();
    return 0;
}
