// Message boxes outside the dialogs: error boxes that end a run, the two
// Yes/No reminders whose answers live in `flags`, and the warning for a host
// without `advanceState`. Every text comes from the module's string table.
#pragma once

#include "plugin/FilterRecord.h"
#include "plugin/ShortText.h"

struct PluginState;

void showError(int stringNumber);
// showError, then result -108 for "Out of Memory." or the string number itself.
void reportError(PluginState* state, int stringNumber);
// Reminder 6 (bit 7) or 7 (bit 8): shown while its bit is set; No clears it.
void showReminder(PluginState* state, int stringNumber);
// False, after the host-version warning, when the host lacks the callback.
bool advanceStateAvailable(AdvanceStateProc advanceState);
void showVersionWarning(int stringNumber, const ShortText* p1, const ShortText* p2);
