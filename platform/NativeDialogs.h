// Inside the native dialog manager: its windows and the few settings that the
// test library (tests/platform/DialogTesting.h) reads and changes. The plug-in code
// never includes this; it sees only the Win32 calls of platform/Win32.h.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/NativeResources.h"

namespace platform {

// One window: a top-level window, a dialog or a dialog's control. An HWND of
// the stand-in is the address of one of these; calls with any other value
// fail as they do on Windows.
struct NativeWindow {
    NativeWindow* parent = nullptr;  // the owner of a dialog, the dialog of a control
    uint32_t style = 0;
    RECT rect{0, 0, 0, 0};  // window rectangle, screen coordinates
    int clientInset[4] = {0, 0, 0, 0};  // left, top, right, bottom frame widths
    // Controls.
    int id = 0;
    ControlClass kind = ControlClass::staticText;
    std::string text;
    int minimum = 0, maximum = 100, position = 0;  // scroll bars
    UINT check = BST_UNCHECKED;                    // buttons
    // Dialogs.
    bool isDialog = false;
    std::string templateName;
    DLGPROC procedure = nullptr;
    std::vector<std::unique_ptr<NativeWindow>> controls;
    bool ended = false;
    INT_PTR result = 0;
    LONG_PTR userData = 0;  // DWLP_USER
};

// Screen, caption buttons and module path.
struct NativeDesktop {
    int screenWidth = 1920;
    int screenHeight = 1080;
    int captionButtonWidth = 18;
    std::string modulePath;  // empty: the path of the loaded module
    std::vector<NativeWindow*> dialogStack;  // open dialogs, innermost last
};

NativeDesktop& nativeDesktop();

// The window behind a handle, or null when it is none of ours.
NativeWindow* nativeWindow(HWND window);
// Registers and forgets windows that the test library makes itself.
void registerNativeWindow(NativeWindow* window);
void forgetNativeWindow(NativeWindow* window);
// A dialog's control with this id, or null.
NativeWindow* dialogControl(HWND dialog, int id);

// Who stands in front of a modal dialog. The module itself has nobody, so
// there its dialogs fail to open (-1); the test library links a stronger
// definition that hands the dialog to the test's user. The user acts through
// the test library and ends the dialog with a button, as a person would.
// Returns false when nobody is there.
bool nativeDialogUserPresent();
void nativeDialogUserActs(HWND dialog, const char* templateName);

// What the dialogs ask for, seen by the test library; nothing in the module.
void nativeDialogRequested(const char* templateName);

}  // namespace platform

#endif
