// The About box: name, version (from the string table, so it cannot go stale
// in the template) and the maker's lines; OK, Enter and Escape close it.
#include "ui/AboutBox.h"

#include "plugin/PluginState.h"
#include "resources/ResourceIds.h"
#include "ui/DialogPlacement.h"
#include "ui/OwnerWindow.h"

void showAboutBox(PluginState* state) {
    auto* about = static_cast<AboutRecord*>(state->hostRecord);
    DialogBoxParamA(static_cast<HINSTANCE>(moduleInstance), "IDD_ABOUT",
                    ownerWindow(about->platformData), aboutDialogProc, 0);
}

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        centerDialog(dialog);
        char version[128];
        if (LoadStringA(static_cast<HINSTANCE>(moduleInstance), IDS_VERSION, version,
                        int(sizeof(version))) > 0)
            SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, version);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, INT_PTR(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
