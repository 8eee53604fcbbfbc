/*
 * Finds the parameter block through the record's handle, and makes one filled with defaults when
 * the host brings none; a block already there keeps its values apart from the pending flag.
 */
#include "plugin/Parameters.h"

#include "platform/Win32.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"

FilterParameters* parametersOf(FilterRecord* record) {
    if (record == nullptr || record->parameters == nullptr) return nullptr;
    return static_cast<FilterParameters*>(record->parameters->block);
}

void parametersSelector(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    if (parametersOf(record) == nullptr) {
        BlockHandle* handle = newBlockHandle(sizeof(FilterParameters));
        if (handle == nullptr) {
            state->result = memFullErr;
            return;
        }
        // Stored before the defaults are applied, because parametersOf reaches the new block
        // through the record.
        record->parameters = handle;
        GlobalLock(static_cast<HGLOBAL>(handle));
        applyDefaults(parametersOf(record));
        GlobalUnlock(static_cast<HGLOBAL>(handle));
    }
    parametersOf(record)->dialogPending = 1;
}
