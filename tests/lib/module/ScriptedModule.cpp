// A stand-in module for the library's tests: it exports what the native
// module exports, and its Start does what the parameter block's `reserved2`
// says instead of filtering. It shows a message box of its own and the real
// module's two reminders through the message sink, then ends with
// `reserved2` as its result, having written nothing. So the tests can see
// what the library makes of any result code and of every kind of message.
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
