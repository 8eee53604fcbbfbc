// Where every dialog of the plug-in opens: centred over its owner window
// (the desktop when it has none), one third of the way down, kept from
// running off the right and bottom edges of the screen.
#pragma once

#include "platform/Win32.h"

// Moves the dialog (pixels, screen coordinates); its size and z-order stay.
void centerDialog(HWND dialog);
