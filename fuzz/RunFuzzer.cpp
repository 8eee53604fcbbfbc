// Fuzz target: one filtering run through ENTRYPOINT with our host, from a
// parameter block, a few host-record fields and a tiny image. Input layout:
//   0..37   the 38-byte parameter block (a shorter input overlays the defaults)
//   38      host: bits 0-2 buffer procs offer, 3 floating, 4 new buffers every
//           call, 5 four planes, 6 host-made parameter handle, 7 no advanceState
//   39      faults: bit 0 abort, 1 advanceState error, 2 failed host allocation,
//           3 no abort test, 4 no progress; byte 40 is the call it happens at
//   41, 42  image width and height, 1 to 16
//   43      bit 0 a fuzzed filter rectangle, bit 1 a fuzzed reported image size
//   44..47  filter rectangle top, left, bottom, right (signed bytes)
//   48, 49  reported image size v, h (signed bytes)
//   50..    pixels, repeated to fill the image
// After the run every host buffer must be released, both rectangles empty and
// the parameter handle unlocked, and once the host is gone no global block of
// the run may be left; anything else stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/Host.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "parameters/FilterParameters.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

constexpr size_t blockSize = 38;

uint8_t byteAt(const uint8_t* data, size_t size, size_t at) { return at < size ? data[at] : 0; }

void check(bool condition) {
    if (!condition) __builtin_trap();
}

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
    return 0;
}
