// The About box shown for the About selector.
#pragma once

#include "platform/Win32.h"
#include "ui/OwnerWindow.h"

// Shows the box from `module`'s template, owned by `owner` (the host's
// window); the box's result is of no use and is dropped.
void showAboutBox(HINSTANCE module, HWND owner);
// lParam of WM_INITDIALOG: the module whose string table holds the version.
INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
