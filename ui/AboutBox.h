// The About box shown for the About selector.
#pragma once

#include "platform/Win32.h"

struct PluginState;

void showAboutBox(PluginState* state);
INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
