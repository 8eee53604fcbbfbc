/*
 * Acts on the native dialogs as a user would: an action finds its control, changes the state a
 * real control would change by itself, and then hands the dialog procedure the matching message.
 * The readers look at the same control records without sending anything. Windows made here are
 * owned by one map, while the platform's registry is given the plain pointer, so a window must be
 * forgotten there before the map lets it go.
 */
#ifndef _WIN32

#include "platform/DialogTesting.h"

#include <map>
#include <stdexcept>
#include <memory>

namespace platform {

namespace {

std::map<NativeWindow*, std::unique_ptr<NativeWindow>>& testWindows() {
    static std::map<NativeWindow*, std::unique_ptr<NativeWindow>> windows;
    return windows;
}

// Throws for a missing control, so callers can use the result without a null check and a wrong id
// ends the test with its number.
NativeWindow* control(HWND dialog, int id) {
    NativeWindow* found = dialogControl(dialog, id);
    if (found == nullptr) throw std::invalid_argument("no control " + std::to_string(id));
    return found;
}

// A dialog that has ended, or a window with no procedure, gets no message and the call returns
// FALSE.
INT_PTR send(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeWindow* window = nativeWindow(dialog);
    if (window == nullptr || window->procedure == nullptr || window->ended) return FALSE;
    return window->procedure(dialog, message, wParam, lParam);
}

}  // namespace

void typeInto(HWND dialog, int editId, const std::string& text) {
    NativeWindow* edit = control(dialog, editId);
    // Set before the message, so the procedure already finds the new text when it handles the lost
    // focus.
    edit->text = text;
    send(dialog, WM_COMMAND, MAKEWPARAM(editId, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit));
}

void scroll(HWND dialog, int barId, int action, int thumb) {
    NativeWindow* bar = control(dialog, barId);
    // The bar's position is not touched here; moving the thumb is left to the dialog procedure.
    send(dialog, WM_HSCROLL, MAKEWPARAM(action, thumb), reinterpret_cast<LPARAM>(bar));
}

void click(HWND dialog, int buttonId) {
    NativeWindow* button = control(dialog, buttonId);
    const uint32_t type = button->style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
        button->check = button->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    } else if (type == BS_AUTORADIOBUTTON) {
        // All automatic radio buttons of the dialog count as one group. The kind is checked too,
        // because the same style bits mean something else on other control classes.
        for (auto& other : nativeWindow(dialog)->controls)
            if ((other->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
                other->kind == ControlClass::button)
                other->check = BST_UNCHECKED;
        button->check = BST_CHECKED;
    }
    send(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void pressEscape(HWND dialog) {
    // Uses dialogControl, which does not throw here: without a Cancel button the message goes out
    // with a null control.
    NativeWindow* cancel = dialogControl(dialog, IDCANCEL);
    send(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

bool hasControl(HWND dialog, int id) { return dialogControl(dialog, id) != nullptr; }

std::string controlText(HWND dialog, int id) { return control(dialog, id)->text; }

ScrollState scrollState(HWND dialog, int barId) {
    NativeWindow* bar = control(dialog, barId);
    return {bar->minimum, bar->maximum, bar->position};
}

bool isChecked(HWND dialog, int buttonId) {
    return control(dialog, buttonId)->check == BST_CHECKED;
}

RECT windowRect(HWND window) {
    RECT rect{0, 0, 0, 0};
    GetWindowRect(window, &rect);
    return rect;
}

HWND createTopWindow(const RECT& client) {
    auto window = std::make_unique<NativeWindow>();
    // A thin frame and a caption, so that client and window rectangles differ.
    window->clientInset[0] = window->clientInset[2] = window->clientInset[3] = 4;
    window->clientInset[1] = 23;
    // A client area of 100, 100, 300, 200 gives the window 96, 77, 304, 204. These numbers must
    // agree with the insets above.
    window->rect = {client.left - 4, client.top - 23, client.right + 4, client.bottom + 4};
    window->style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    NativeWindow* handle = window.get();
    registerNativeWindow(handle);
    testWindows()[handle] = std::move(window);
    return handle;
}

HWND createBareDialog(HWND owner, const RECT& rect, uint32_t style) {
    auto window = std::make_unique<NativeWindow>();
    window->isDialog = true;
    window->parent = nativeWindow(owner);
    window->rect = rect;
    window->style = style;
    NativeWindow* handle = window.get();
    registerNativeWindow(handle);
    testWindows()[handle] = std::move(window);
    return handle;
}

void destroyTestWindow(HWND window) {
    auto found = testWindows().find(static_cast<NativeWindow*>(window));
    if (found == testWindows().end()) return;
    // Must come first: erasing the map entry destroys the window that the registry still points
    // to.
    forgetNativeWindow(found->first);
    testWindows().erase(found);
}

}  // namespace platform

#endif
