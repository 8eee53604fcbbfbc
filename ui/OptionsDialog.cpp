// The page loop: the page buttons end the dialog after toggling the page bit,
// and the other page opens on the same working copy, so no edit is lost.
#include "ui/OptionsDialog.h"

#include <cstring>

#include "plugin/PluginState.h"
#include "ui/OwnerWindow.h"

FilterParameters workingParameters;

namespace {

constexpr INT_PTR basicButton = 1016;
constexpr INT_PTR advancedButton = 1017;

}  // namespace

INT_PTR runOptionsDialog(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    FilterParameters* parameters = parametersOf(record);
    std::memcpy(&workingParameters, parameters, sizeof(FilterParameters));
    INT_PTR result;
    do {
        const char* page = (workingParameters.flags & flagAdvancedPage) ? "IDD_ADVANCED_OPTIONS"
                                                                        : "IDD_BASIC_OPTIONS";
        result = DialogBoxParamA(static_cast<HINSTANCE>(moduleInstance), page,
                                 ownerWindow(record->platformData), optionsDialogProc,
                                 reinterpret_cast<LPARAM>(&workingParameters));
    } while (result == basicButton || result == advancedButton);
    if (result == IDOK) std::memcpy(parameters, &workingParameters, sizeof(FilterParameters));
    return result;
}

INT_PTR CALLBACK optionsDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
