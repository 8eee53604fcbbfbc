// The user in front of the native stand-in's dialogs, for tests only (the
// library zelvo_platform_testing, and tests/platform/InstrumentedWin32.cpp in
// zelvo_core for the calls the module defines plainly; the module never
// contains it). A test sets
// a user, who is called with every dialog as soon as it has run
// WM_INITDIALOG; the user acts on it as a person would (types into an edit
// box and leaves it, scrolls, clicks) and ends it with a button. Without a
// user, dialogs fail to open (-1). Also: owner windows, window metrics, what
// the dialogs asked of the help system and of the programs that open files,
// and which files are present.
#pragma once

#ifndef _WIN32

#include <functional>
#include <string>
#include <vector>

#include "platform/NativeDialogs.h"
#include "platform/Win32.h"

namespace platform {

struct HelpRequest {
    HWND owner;
    std::string file;
    UINT command;
    uintptr_t data;
};

// A ShellExecuteA call: a file handed to the program that opens it.
struct ShellRequest {
    HWND owner;
    std::string operation;  // empty for none
    std::string file;
    std::string parameters;
    std::string directory;
    int show;
};

// The user of every following dialog (DialogUser, platform/NativeDialogs.h);
// empty: nobody, and dialogs fail to open.
void setDialogUser(DialogUser user);

// --- acting on an open dialog -------------------------------------------
// Puts the text into the edit box as if typed, then moves the focus away
// (EN_KILLFOCUS).
void typeInto(HWND dialog, int editId, const std::string& text);
// A scroll action on a scroll bar (WM_HSCROLL); `thumb` is carried by
// SB_THUMBPOSITION and SB_THUMBTRACK.
void scroll(HWND dialog, int barId, int action, int thumb = 0);
// Clicks a button, radio button or check box: automatic ones change their
// state first, then the dialog gets BN_CLICKED.
void click(HWND dialog, int buttonId);
// The Escape key: IDCANCEL, whether or not there is a Cancel button.
void pressEscape(HWND dialog);

// --- reading an open dialog -----------------------------------------------
bool hasControl(HWND dialog, int id);
std::string controlText(HWND dialog, int id);
struct ScrollState {
    int minimum, maximum, position;
};
ScrollState scrollState(HWND dialog, int barId);
bool isChecked(HWND dialog, int buttonId);
RECT windowRect(HWND window);

// --- windows and metrics ----------------------------------------------------
// A top-level window whose client area is `client` (screen coordinates);
// released by destroyTestWindow or at the end of the test program.
HWND createTopWindow(const RECT& client);
// A bare dialog of that window rectangle and style, owned by `owner`, for
// placement; no controls, no procedure.
HWND createBareDialog(HWND owner, const RECT& window, uint32_t style);
void destroyTestWindow(HWND window);

void setScreenSize(int width, int height);
void setCaptionButtonWidth(int width);
// The path GetModuleFileNameA reports (empty: the real one).
void setModulePath(const std::string& path);
const std::vector<HelpRequest>& helpRequests();

// --- files and the programs that open them --------------------------------
// GetFileAttributesA finds a file at this exact path (until the next reset),
// besides what the file system holds.
void addPresentFile(const std::string& path);
const std::vector<ShellRequest>& shellRequests();
// What ShellExecuteA returns from now on (above 32: a program started; 42
// until set).
void setShellExecuteResult(intptr_t result);

}  // namespace platform

#endif
