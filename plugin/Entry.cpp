// The single export. Every call copies the state out of its block, works on
// the copy and copies it back, so the block always holds the state as the last
// call left it.
#include <cstring>

#include "platform/Win32.h"
#include "plugin/Parameters.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/RowLoop.h"
#include "plugin/Run.h"
#include "ui/AboutBox.h"

#ifdef _WIN32
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

HINSTANCE moduleInstance = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) moduleInstance = instance;
    return TRUE;
}

#ifndef _WIN32
namespace {
// Natively nothing calls DllMain; the module stands for its own instance.
const int moduleToken = 0;
// Initialising this constant is what runs DllMain when the module loads. The token's value is not
// used: its address only has to be a non-null instance.
[[maybe_unused]] const bool attached = DllMain(const_cast<int*>(&moduleToken), DLL_PROCESS_ATTACH, nullptr);
}  // namespace
#endif

namespace {

// The About call passes an AboutRecord through the same pointer, so `record` may be read only in
// the other cases.
void dispatch(int16_t selector, PluginState* state) {
    auto* record = static_cast<FilterRecord*>(state->hostRecord);
    switch (selector) {
    case filterSelectorAbout:
        showAboutBox(moduleInstance,
                     ownerWindow(static_cast<AboutRecord*>(state->hostRecord)->platformData));
        break;
    case filterSelectorParameters: parametersSelector(state); break;
    case filterSelectorPrepare: record->bufferSpace = 0; break;
    case filterSelectorStart: runStart(state); break;
    // Empty rectangles tell the host that no further area is wanted, which ends its Continue
    // calls.
    case filterSelectorContinue:
        setEmpty(&record->inRect);
        setEmpty(&record->outRect);
        break;
    case filterSelectorFinish: releaseRunBuffers(state); break;
    default: state->result = filterBadParameters; break;
    }
}

}  // namespace

extern "C" PLUGIN_EXPORT void HOSTAPI ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                                 int16_t* result) {
    if (result == nullptr) return;
    if (data == nullptr) {
        *result = memFullErr;
        return;
    }
    // A zero word marks the first call. It is filled only once the block exists and is zeroed, so
    // after a failed allocation the next call tries again.
    if (*data == 0) {
        BlockHandle* handle = newBlockHandle(sizeof(PluginState));
        if (handle == nullptr) {
            *result = memFullErr;
            return;
        }
        PluginState fresh;
        std::memset(&fresh, 0, sizeof(fresh));
        std::memcpy(handle->block, &fresh, sizeof(fresh));
        *data = reinterpret_cast<intptr_t>(handle);
    }
    auto* handle = reinterpret_cast<BlockHandle*>(*data);
    PluginState working;
    std::memcpy(&working, handle->block, sizeof(working));
    // The copy still carries the record pointer and result of the previous call, so both are set
    // afresh before anything reads them.
    working.hostRecord = record;
    working.result = noErr;
    // An unknown selector goes to dispatch even without a record: the default case does not read
    // it and also answers filterBadParameters.
    bool known = selector >= filterSelectorAbout && selector <= filterSelectorFinish;
    if (known && record == nullptr)
        working.result = filterBadParameters;
    else
        dispatch(selector, &working);
    *result = working.result;
    // The state goes back after a failed call too, so a later Finish still finds what that call
    // left in it.
    std::memcpy(handle->block, &working, sizeof(working));
}
