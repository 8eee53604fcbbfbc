// Native dialog manager: a modal dialog is built from its template in the
// resource source (resources/DialogTemplates.cpp), its procedure gets
// WM_INITDIALOG, and then whoever stands in front of it acts until a button
// ends it. Controls keep what the plug-in sets and reads: texts, scroll
// ranges and thumb positions, check states. Sizes follow the dialog units of
// an 8-point font (6 × 13 pixel base units) with a 3-pixel modal frame and a
// 19-pixel caption, so that placement works on realistic rectangles.
#ifndef _WIN32

#include "platform/NativeDialogs.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace platform {

namespace {

// Keeps an in-memory model of windows and answers the Win32 dialog calls from it. A handle is a
// window's address, and each call first looks it up among the live windows, so a null or forgotten
// handle fails without being dereferenced. A modal run builds the dialog and its controls,
// registers them, lets the procedure and then the user callback change them through those calls,
// and unregisters them before their memory goes. Rectangles are kept in screen coordinates, for
// controls too, so moving a dialog has to shift its controls.
constexpr int baseUnitX = 6;
constexpr int baseUnitY = 13;
constexpr int frameWidth = 3;
constexpr int captionHeight = 19;

// Holds plain pointers and owns nothing: whoever registers a window must forget it before
// destroying it. The desktop is not in the set.
std::unordered_set<NativeWindow*>& liveWindows() {
    static std::unordered_set<NativeWindow*> windows;
    return windows;
}

// Four horizontal units make one base width and eight vertical units one base height; adding half
// the divisor rounds to the nearest pixel. 7 units across give 44 / 4 = 11, and 14 units down give
// 186 / 8 = 23.
int pixelsX(int units) { return (units * baseUnitX + 2) / 4; }
int pixelsY(int units) { return (units * baseUnitY + 4) / 8; }

// Only builds the tree; the caller registers it and runs the procedure. The template's size is the
// client area, so the frame is added around it: 200 × 100 units with a caption become 300 + 6 by
// 163 + 22 + 3 pixels.
std::unique_ptr<NativeWindow> buildDialog(const DialogTemplate& source, NativeWindow* owner,
                                          DLGPROC procedure) {
    auto dialog = std::make_unique<NativeWindow>();
    dialog->isDialog = true;
    dialog->parent = owner;
    dialog->style = source.style;
    dialog->templateName = source.name;
    dialog->procedure = procedure;
    dialog->text = source.caption;
    // WS_CAPTION is made of two style bits, so both must be present; a border alone adds no
    // caption height.
    const int top = frameWidth + ((source.style & WS_CAPTION) == WS_CAPTION ? captionHeight : 0);
    dialog->clientInset[0] = frameWidth;
    dialog->clientInset[1] = top;
    dialog->clientInset[2] = frameWidth;
    dialog->clientInset[3] = frameWidth;
    RECT origin{0, 0, 0, 0};
    // A template's position counts from the owner's client corner, or from the screen's corner
    // without an owner.
    if (owner != nullptr) {
        origin.left = owner->rect.left + owner->clientInset[0];
        origin.top = owner->rect.top + owner->clientInset[1];
    }
    dialog->rect.left = origin.left + pixelsX(source.x);
    dialog->rect.top = origin.top + pixelsY(source.y);
    dialog->rect.right = dialog->rect.left + pixelsX(source.width) + 2 * frameWidth;
    dialog->rect.bottom = dialog->rect.top + pixelsY(source.height) + top + frameWidth;
    for (size_t i = 0; i < source.controlCount; ++i) {
        const DialogControl& item = source.controls[i];
        auto control = std::make_unique<NativeWindow>();
        // The plain pointer stays valid when the dialog is returned, because only the owning
        // pointer moves and the window itself stays where it is.
        control->parent = dialog.get();
        control->style = item.style;
        control->id = item.id;
        control->kind = item.kind;
        control->text = item.text;
        const LONG left = dialog->rect.left + frameWidth + pixelsX(item.x);
        const LONG upper = dialog->rect.top + top + pixelsY(item.y);
        control->rect = {left, upper, left + pixelsX(item.width), upper + pixelsY(item.height)};
        dialog->controls.push_back(std::move(control));
    }
    return dialog;
}

}  // namespace

// Made on first use and returned by reference, so a changed rectangle shows in every later metric.
NativeWindow& desktopWindow() {
    static NativeWindow desktop = [] {
        NativeWindow screen;
        screen.rect = {0, 0, defaultScreenWidth, defaultScreenHeight};
        return screen;
    }();
    return desktop;
}

// The set is searched by address alone; the pointer is handed on only once it is found there,
// which is what lets callers pass stale handles.
NativeWindow* nativeWindow(HWND window) {
    if (window == nullptr) return nullptr;
    if (window == &desktopWindow()) return &desktopWindow();
    auto found = liveWindows().find(static_cast<NativeWindow*>(window));
    return found == liveWindows().end() ? nullptr : *found;
}

void registerNativeWindow(NativeWindow* window) { liveWindows().insert(window); }

void forgetNativeWindow(NativeWindow* window) { liveWindows().erase(window); }

// The first control with the id wins. Labels share −1, so that id cannot pick out a particular
// one.
NativeWindow* dialogControl(HWND dialog, int id) {
    NativeWindow* window = nativeWindow(dialog);
    if (window == nullptr) return nullptr;
    for (auto& control : window->controls)
        if (control->id == id) return control.get();
    return nullptr;
}

// Every refusal comes before the dialog is built, so with −1 from these checks the procedure has
// not seen any message.
INT_PTR runModalDialog(const char* templateName, HWND owner, DLGPROC procedure,
                       LPARAM initParam, const DialogUser& user) {
    const DialogTemplate* source = findDialogTemplate(templateName);
    NativeWindow* ownerWindow = nativeWindow(owner);
    if (source == nullptr || procedure == nullptr || (owner != nullptr && ownerWindow == nullptr))
        return -1;
    if (!user) return -1;
    std::unique_ptr<NativeWindow> dialog = buildDialog(*source, ownerWindow, procedure);
    // Must precede WM_INITDIALOG: the procedure's calls on the dialog and its controls fail until
    // their handles are registered.
    registerNativeWindow(dialog.get());
    for (auto& control : dialog->controls) registerNativeWindow(control.get());
    procedure(dialog.get(), WM_INITDIALOG, 0, initParam);
    // A procedure that ends the dialog during WM_INITDIALOG keeps it from reaching the user.
    if (!dialog->ended) user(dialog.get(), source->name);
    // A dialog that nobody ended counts as one that could not run.
    const INT_PTR result = dialog->ended ? dialog->result : -1;
    // The handles leave the set while the windows still exist; otherwise it would keep pointers to
    // freed memory after the return.
    for (auto& control : dialog->controls) forgetNativeWindow(control.get());
    forgetNativeWindow(dialog.get());
    return result;
}

// Screen sizes follow the desktop's current rectangle; an index not listed gives 0.
int systemMetric(int index, int captionButtonWidth) {
    const RECT& screen = desktopWindow().rect;
    switch (index) {
    case SM_CXSCREEN: return screen.right - screen.left;
    case SM_CYSCREEN: return screen.bottom - screen.top;
    case SM_CXSIZE: return captionButtonWidth;
    default: return 0;
    }
}

// Asks the loader which binary contains this very function, so code built into a shared library
// gets the library's path, not the program's. Empty when the lookup fails.
std::string loadedModulePath() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&loadedModulePath), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;
    return std::string();
}

// The path fits only if its terminator does too. For a four-character path, size 5 copies it whole
// and returns 4, while size 4 keeps three characters and also returns 4; a caller detects the cut
// by comparing the result with the size it passed.
DWORD copyModulePath(const std::string& path, char* fileName, DWORD size) {
    if (fileName == nullptr || size == 0) return 0;
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return DWORD(path.size());
}

}  // namespace platform

using platform::NativeWindow;
using platform::nativeWindow;

// Only marks the dialog; its memory and handles stay usable until runModalDialog returns. A second
// call replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    NativeWindow* window = nativeWindow(dialog);
    if (window == nullptr || !window->isDialog) return FALSE;
    window->ended = true;
    window->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) { return platform::dialogControl(dialog, id); }

// The text is copied, so the caller's buffer may go afterwards; null clears the control's text.
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    NativeWindow* control = platform::dialogControl(dialog, id);
    if (control == nullptr) return FALSE;
    control->text = text != nullptr ? text : "";
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* text, int textMax) {
    if (text == nullptr || textMax <= 0) return 0;
    // Terminated before the lookup, so a missing control leaves an empty string rather than old
    // bytes.
    text[0] = '\0';
    NativeWindow* control = platform::dialogControl(dialog, id);
    if (control == nullptr) return 0;
    // One place is kept for the terminator: with textMax 4, "12345" becomes "123" and the result
    // is 3.
    const size_t length = std::min(control->text.size(), size_t(textMax - 1));
    std::memcpy(text, control->text.data(), length);
    text[length] = '\0';
    return UINT(length);
}

// Both ends of the id range are included. One pass sets the chosen button and clears the others,
// so a checkId outside the range clears the whole group.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    NativeWindow* window = nativeWindow(dialog);
    if (window == nullptr) return FALSE;
    for (auto& control : window->controls)
        if (control->id >= firstId && control->id <= lastId)
            control->check = control->id == checkId ? BST_CHECKED : BST_UNCHECKED;
    return TRUE;
}

// Leaves the neighbouring buttons as they are, so it does not keep a radio group exclusive.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    NativeWindow* control = platform::dialogControl(dialog, id);
    if (control == nullptr) return FALSE;
    control->check = check;
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    NativeWindow* control = platform::dialogControl(dialog, id);
    return control != nullptr ? control->check : 0;
}

namespace {

// Accepts only scroll bar controls, addressed with SB_CTL; a window's built-in bars are not
// modelled, and the scroll calls then return 0 or FALSE.
NativeWindow* scrollBar(HWND window, int bar) {
    NativeWindow* control = nativeWindow(window);
    if (control == nullptr || bar != SB_CTL || control->kind != ControlClass::scrollBar ||
        control->isDialog)
        return nullptr;
    return control;
}

}  // namespace

// The position is held inside the range: in 0 to 100, a request for 150 stores 100. The result is
// the position before the call, not the one stored.
int SetScrollPos(HWND window, int bar, int position, BOOL) {
    NativeWindow* control = scrollBar(window, bar);
    if (control == nullptr) return 0;
    const int previous = control->position;
    control->position = std::max(control->minimum, std::min(control->maximum, position));
    return previous;
}

int GetScrollPos(HWND window, int bar) {
    NativeWindow* control = scrollBar(window, bar);
    return control != nullptr ? control->position : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL) {
    NativeWindow* control = scrollBar(window, bar);
    if (control == nullptr) return FALSE;
    control->minimum = minimum;
    control->maximum = maximum;
    // As on Windows, the thumb moves into the new range.
    control->position = std::max(minimum, std::min(maximum, control->position));
    return TRUE;
}

// On failure neither output is written.
BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum) {
    NativeWindow* control = scrollBar(window, bar);
    if (control == nullptr || minimum == nullptr || maximum == nullptr) return FALSE;
    *minimum = control->minimum;
    *maximum = control->maximum;
    return TRUE;
}

// Gives a control's dialog or a dialog's owner; null for a dialog without one.
HWND GetParent(HWND window) {
    NativeWindow* found = nativeWindow(window);
    return found != nullptr ? found->parent : nullptr;
}

HWND GetDesktopWindow() { return &platform::desktopWindow(); }

// The client area starts at 0, 0, so only its size carries information. A dialog's frame and
// caption are taken off; its controls have no insets and keep their full size.
BOOL GetClientRect(HWND window, RECT* rect) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr || rect == nullptr) return FALSE;
    rect->left = 0;
    rect->top = 0;
    rect->right = found->rect.right - found->rect.left - found->clientInset[0] - found->clientInset[2];
    rect->bottom = found->rect.bottom - found->rect.top - found->clientInset[1] - found->clientInset[3];
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr || rect == nullptr) return FALSE;
    *rect = found->rect;
    return TRUE;
}

// Converts in place. For a captioned dialog at 100, 50 the client point 0, 0 becomes 103, 72.
BOOL ClientToScreen(HWND window, POINT* point) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr || point == nullptr) return FALSE;
    point->x += found->rect.left + found->clientInset[0];
    point->y += found->rect.top + found->clientInset[1];
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr || index != GWL_STYLE) return 0;
    return LONG(found->style);
}

// One value per dialog, 0 until first set. A return of 0 can therefore mean either a first store
// or a refused call.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr || !found->isDialog || index != DWLP_USER) return 0;
    const LONG_PTR previous = found->userData;
    found->userData = value;
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr || !found->isDialog || index != DWLP_USER) return 0;
    return found->userData;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    NativeWindow* found = nativeWindow(window);
    if (found == nullptr) return FALSE;
    // The passed size is ignored and the current one kept. This is the only flag looked at; the
    // position is applied whatever the others say.
    if (flags & SWP_NOSIZE) {
        width = found->rect.right - found->rect.left;
        height = found->rect.bottom - found->rect.top;
    }
    // The shift must be taken before the rectangle is overwritten. Moving from 100, 50 to 140, 30
    // shifts each control by 40 and −20; a change of size leaves the controls' own sizes alone.
    const LONG dx = x - found->rect.left, dy = y - found->rect.top;
    found->rect = {x, y, x + width, y + height};
    for (auto& control : found->controls) {  // controls move with their dialog
        control->rect.left += dx;
        control->rect.right += dx;
        control->rect.top += dy;
        control->rect.bottom += dy;
    }
    return TRUE;
}

#endif
