// The options dialog: two pages (Basic, Advanced) editing a working copy of
// the parameter block, committed on OK.
#pragma once

#include "parameters/BlockFields.h"
#include "parameters/FilterParameters.h"
#include "platform/Win32.h"
#include "ui/OwnerWindow.h"

// The page on show: its scroll bars by row of blockFields (null where the
// page has none), fetched again at every WM_INITDIALOG.
struct OptionsPage {
    bool advanced;
    HWND scrollBars[blockFieldCount];
};

// One run of the dialog, on runOptionsDialog's stack. Each page gets its
// address as the creation parameter and keeps it in the dialog's DWLP_USER
// word, so nothing of a run outlives it.
struct OptionsDialogRun {
    FilterParameters working;  // all 38 bytes, edited by every page, copied back on OK
    OptionsPage page;
    HINSTANCE module;  // whose templates and help file
};

// Shows the pages from `module`'s templates, owned by `owner` (the host's
// window), until OK or Cancel; returns the dialog's last result (1 OK, 2
// Cancel, −1 when a page failed to open or there is no block). OK copies the
// working copy, page bit included, into `parameters`; nothing else writes it.
INT_PTR runOptionsDialog(HINSTANCE module, HWND owner, FilterParameters* parameters);

// The procedure of both pages; lParam of WM_INITDIALOG is the OptionsDialogRun.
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
