#include "ui/AboutBox.h"

#include "plugin/PluginState.h"
#include "ui/OwnerWindow.h"

void showAboutBox(PluginState* state) {
    auto* about = static_cast<AboutRecord*>(state->hostRecord);
    DialogBoxParamA(static_cast<HINSTANCE>(moduleInstance), "IDD_ABOUT",
                    ownerWindow(about->platformData), aboutDialogProc, 0);
}

INT_PTR CALLBACK aboutDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
