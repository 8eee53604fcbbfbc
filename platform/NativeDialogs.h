// Inside the native dialog manager: its windows, and the work behind the calls
// that are defined twice, plainly for the module (platform/PlainWin32.cpp)
// and with the tests' user, metrics and logs (tests/platform/): a modal
// dialog, the metrics, the module path. The plug-in code never includes
// this; it sees only the Win32 calls of platform/Win32.h.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <functional>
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

// The desktop window; its rectangle is the screen, 1920 × 1080 pixels unless
// the tests change it.
NativeWindow& desktopWindow();
constexpr int defaultScreenWidth = 1920;
constexpr int defaultScreenHeight = 1080;
constexpr int defaultCaptionButtonWidth = 18;  // pixels

// The window behind a handle, or null when it is none of ours.
NativeWindow* nativeWindow(HWND window);
// Registers and forgets windows made outside the dialog manager.
void registerNativeWindow(NativeWindow* window);
void forgetNativeWindow(NativeWindow* window);
// A dialog's control with this id, or null.
NativeWindow* dialogControl(HWND dialog, int id);

// Who stands in front of a modal dialog: called once the dialog has run
// WM_INITDIALOG, acts on it as a person would and ends it with a button.
using DialogUser = std::function<void(HWND dialog, const std::string& templateName)>;

// DialogBoxParamA: builds the dialog from its template and hands it to
// `user`. Nobody there (empty, as in the module), an unknown template or
// owner, or a dialog nobody ended: -1, the dialog could not run.
INT_PTR runModalDialog(const char* templateName, HWND owner, DLGPROC procedure,
                       LPARAM initParam, const DialogUser& user);

// GetSystemMetrics for the desktop window's screen and caption buttons of
// this width.
int systemMetric(int index, int captionButtonWidth);

// The path of the loaded module, and GetModuleFileNameA's copy of a path:
// one that does not fit is cut to size − 1 characters, terminated, and the
// result is the buffer size.
std::string loadedModulePath();
DWORD copyModulePath(const std::string& path, char* fileName, DWORD size);

}  // namespace platform

#endif
