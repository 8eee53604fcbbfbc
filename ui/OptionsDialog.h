// The options dialog: two pages (Basic, Advanced) editing a working copy of
// the parameter block, committed on OK.
#pragma once

#include <cstdint>

#include "platform/Win32.h"
#include "parameters/FilterParameters.h"

struct PluginState;

// All 38 bytes, edited by the dialog and copied back on OK.
extern FilterParameters workingParameters;

// Further value controls of the Advanced page, handled alike: scroll bar and
// edit box ids, the range (the field's scaled units) and the decimals.
struct ControlRow {
    int scrollBar;
    int editBox;
    int minimum;
    int maximum;
    int decimals;
};
constexpr int controlRowCount = 7;
// Emphasis, blue upper, blue lower, red upper, red lower, red and blue weighting.
extern const ControlRow controlTable[controlRowCount];

// Per row, for the page on show: the two windows and the field edited.
struct ControlHandles {
    HWND scrollBar;
    HWND editBox;
    int16_t* field;
};
extern ControlHandles controlHandles[controlRowCount];

// Shows the pages until OK or Cancel; returns the dialog's last result
// (1 OK, 2 Cancel, −1 when a page failed to open). OK copies the working
// copy, page bit included, into the host's block; nothing else writes it.
INT_PTR runOptionsDialog(PluginState* state);

INT_PTR CALLBACK optionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Clamps `value` into the scroll bar's current range, shows it in the edit
// box (two decimals when `decimals` > 0), moves the thumb there (redrawn when
// asked) and returns it.
int showControlValue(HWND dialog, HWND scrollBar, int editBox, int value, int decimals,
                     BOOL redraw);

// The edit box's text, at most 7 characters of it, converted
// (convertTypedText); the field's scaled units, not yet clamped.
int readControlValue(HWND dialog, int editBox, int decimals);

// The bar's new value for a scroll action (wParam of WM_HSCROLL: the action
// in the low half, a thumb position in the high half), kept within
// minimum to maximum.
int stepScrollValue(HWND scrollBar, int maximum, int minimum, WPARAM action);
