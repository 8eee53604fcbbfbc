// The options dialog: two pages (Basic, Advanced) editing a working copy of
// the parameter block, committed on OK.
#pragma once

#include "platform/Win32.h"
#include "plugin/FilterParameters.h"

struct PluginState;

extern FilterParameters workingParameters;

// Shows the pages until OK or Cancel; returns the dialog's last result
// (1 OK, 2 Cancel, −1 when a page failed to open).
INT_PTR runOptionsDialog(PluginState* state);

INT_PTR CALLBACK optionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
