// The About box: name, version (from the string table, so it cannot go stale
// in the template) and the maker's lines; OK, Enter and Escape close it.
#include "ui/AboutBox.h"

#include "resources/ResourceIds.h"
#include "ui/DialogPlacement.h"

void showAboutBox(HINSTANCE module, HWND owner) {
    DialogBoxParamA(module, "IDD_ABOUT", owner, aboutDialogProc, reinterpret_cast<LPARAM>(module));
}

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        centerDialog(dialog);
        char version[128];
        if (LoadStringA(reinterpret_cast<HINSTANCE>(lParam), IDS_VERSION, version,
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
