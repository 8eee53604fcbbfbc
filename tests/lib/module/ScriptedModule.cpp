// A stand-in module for the library's tests: it exports what the native
// module exports, and its Start does what the parameter block's `reserved2`
// says instead of filtering. It shows a message box of its own and the real
// module's two reminders through the message sink, then ends with
// `reserved2` as its result, having written nothing. So the tests can see
// what the library makes of any result code and of every kind of message.
// With `reserved1` set it first writes rows in an order of its own, which no
// pass of the real module uses (the row hook's tests): 1, every row of the
// rectangle from the top (each of its bytes XOR 0x55), then the top row once
// more (XOR 0xAA); 2, every row from the bottom (XOR 0x55).
#include <cstdint>

#include "platform/MessageSink.h"
#include "plugin/FilterRecord.h"
#include "parameters/FilterParameters.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

namespace {

// One sink for the process, as the real module's stand-in keeps it; set
// once before the runs.
PlatformMessageSink sink = nullptr;
void* sinkContext = nullptr;

// Asks for row `row` of the rectangle and writes its R, G, B XOR `mask`.
void writeRow(FilterRecord* filter, int row, uint8_t mask) {
    filter->inRect = {0, 0, 0, 0};
    filter->outRect = {int16_t(row), filter->filterRect.left, int16_t(row + 1),
                       filter->filterRect.right};
    filter->outLoPlane = 0;
    filter->outHiPlane = 2;
    if (filter->advanceState() != noErr) return;
    auto* pixels = static_cast<uint8_t*>(filter->outData);
    for (int byte = 0; byte < (filter->filterRect.right - filter->filterRect.left) * 3; ++byte)
        pixels[byte] ^= mask;
}

void writeRows(FilterRecord* filter, int order) {
    const int top = filter->filterRect.top, bottom = filter->filterRect.bottom;
    if (order == 1) {
        for (int row = top; row < bottom; ++row) writeRow(filter, row, 0x55);
        writeRow(filter, top, 0xAA);
    } else {
        for (int row = bottom - 1; row >= top; --row) writeRow(filter, row, 0x55);
    }
    // The host stores the last row when Start returns; nothing more is asked.
    filter->outRect = {0, 0, 0, 0};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ENTRYPOINT(int16_t selector, void* record,
                                                       intptr_t*, int16_t* result) {
    *result = noErr;
    if (selector != filterSelectorStart) return;
    auto* filter = static_cast<FilterRecord*>(record);
    const auto* block = static_cast<const FilterParameters*>(filter->parameters->block);
    if (sink != nullptr) {
        sink("Scripted alert: the scripted module ran out of memory.", "Zelvo Color", 0,
             sinkContext);
        sink(resourceString(IDS_STILL_RGB), "Zelvo Color", 0, sinkContext);
        sink(resourceString(IDS_FEWER_COLORS), "Zelvo Color", 0, sinkContext);
    }
    if (block->reserved1 != 0) writeRows(filter, block->reserved1);
    *result = block->reserved2;
}

void ZelvoPlatformSetMessageSink(PlatformMessageSink newSink, void* context) {
    sink = newSink;
    sinkContext = context;
}

// The module hands its host no handles: nothing to find or free.
void* ZelvoPlatformGlobalHandle(const void*) { return nullptr; }
void* ZelvoPlatformGlobalFree(void*) { return nullptr; }
}
