// The options dialog. Both pages share one procedure; the page on show is
// fixed at WM_INITDIALOG by the page bit. Every value is a scroll bar and an
// edit box side by side: the bar changes the value at once, typed text takes
// effect when the box loses the focus, and either way the value is clamped
// into the bar's range and shown again. The page buttons end the dialog after
// toggling the page bit and the other page opens on the same working copy, so
// no edit is lost; only OK writes the host's block.
#include "ui/OptionsDialog.h"

#include <cstring>

#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "resources/ResourceIds.h"
#include "ui/DialogPlacement.h"
#include "ui/Help.h"
#include "ui/OwnerWindow.h"
#include "ui/TypedValues.h"

FilterParameters workingParameters;

const ControlRow controlTable[controlRowCount] = {
    {IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, -100, 100, 2},        // hundredths
    {IDC_BLUE_UPPER_BAR, IDC_BLUE_UPPER_EDIT, 224, 255, 0},
    {IDC_BLUE_LOWER_BAR, IDC_BLUE_LOWER_EDIT, 0, 32, 0},
    {IDC_RED_UPPER_BAR, IDC_RED_UPPER_EDIT, 224, 255, 0},
    {IDC_RED_LOWER_BAR, IDC_RED_LOWER_EDIT, 0, 32, 0},
    {IDC_RED_WEIGHT_BAR, IDC_RED_WEIGHT_EDIT, -10, 30, 1},      // tenths
    {IDC_BLUE_WEIGHT_BAR, IDC_BLUE_WEIGHT_EDIT, 0, 40, 1},      // tenths
};

ControlHandles controlHandles[controlRowCount];

namespace {

// Control ids.
constexpr int okButton = IDOK;
constexpr int cancelButton = IDCANCEL;
constexpr int helpButton = IDC_HELP_BUTTON;
constexpr int highShading = IDC_HIGH_SHADING;
constexpr int lowShading = IDC_LOW_SHADING;
constexpr int basicButton = IDC_BASIC_PAGE;
constexpr int advancedButton = IDC_ADVANCED_PAGE;
constexpr int defaultButton = IDC_DEFAULTS;
constexpr int compensationBox = IDC_COMPENSATION;
constexpr int colorsBar = IDC_COLORS_BAR, colorsEdit = IDC_COLORS_EDIT;
constexpr int inputGammaBar = IDC_INPUT_GAMMA_BAR, inputGammaEdit = IDC_INPUT_GAMMA_EDIT;
constexpr int displayGammaBar = IDC_DISPLAY_GAMMA_BAR, displayGammaEdit = IDC_DISPLAY_GAMMA_EDIT;
constexpr int lumaLowerBar = IDC_LUMA_LOWER_BAR, lumaLowerEdit = IDC_LUMA_LOWER_EDIT;
constexpr int lumaUpperBar = IDC_LUMA_UPPER_BAR, lumaUpperEdit = IDC_LUMA_UPPER_EDIT;
constexpr int darkBar = IDC_DARK_SET_POINT_BAR, darkEdit = IDC_DARK_SET_POINT_EDIT;
constexpr int lightBar = IDC_LIGHT_SET_POINT_BAR, lightEdit = IDC_LIGHT_SET_POINT_EDIT;

constexpr int textLimit = 7;  // characters of an edit box that are read

// The page on show: its bars (null where the page has none) and the copy it
// edits, all fetched again at every WM_INITDIALOG.
struct Page {
    FilterParameters* parameters;
    bool advanced;
    HWND colors, inputGamma, displayGamma, lumaLower, lumaUpper, dark, light;
};
Page page;

int16_t* rowField(FilterParameters* parameters, int row) {
    int16_t* fields[controlRowCount] = {
        &parameters->emphasis100, &parameters->blueUpper,   &parameters->blueLower,
        &parameters->redUpper,    &parameters->redLower,    &parameters->redWeight10,
        &parameters->blueWeight10,
    };
    return fields[row];
}

int16_t show(HWND dialog, HWND bar, int edit, int value, int decimals, BOOL redraw = TRUE) {
    return int16_t(showControlValue(dialog, bar, edit, value, decimals, redraw));
}

void checkShading(HWND dialog, const FilterParameters& parameters) {
    CheckRadioButton(dialog, highShading, lowShading,
                     highShading + (parameters.flags & flagShadingMask));
}

void setFlag(FilterParameters* parameters, uint16_t flag, bool on) {
    parameters->flags = uint16_t(on ? parameters->flags | flag : parameters->flags & ~flag);
}

void initialise(HWND dialog, FilterParameters* parameters) {
    page = Page{};
    std::memset(controlHandles, 0, sizeof(controlHandles));
    page.parameters = parameters;
    page.advanced = (parameters->flags & flagAdvancedPage) != 0;
    centerDialog(dialog);
    checkShading(dialog, *parameters);

    page.colors = GetDlgItem(dialog, colorsBar);
    page.inputGamma = GetDlgItem(dialog, inputGammaBar);
    SetScrollRange(page.colors, SB_CTL, 2, 256, FALSE);
    SetScrollRange(page.inputGamma, SB_CTL, 75, 300, FALSE);
    parameters->inputGamma100 =
        show(dialog, page.inputGamma, inputGammaEdit, parameters->inputGamma100, 2, FALSE);
    parameters->numberOfColors =
        show(dialog, page.colors, colorsEdit, parameters->numberOfColors, 0, FALSE);
    if (!page.advanced) return;

    CheckDlgButton(dialog, compensationBox,
                   (parameters->flags & flagCompensate) ? BST_CHECKED : BST_UNCHECKED);
    page.displayGamma = GetDlgItem(dialog, displayGammaBar);
    SetScrollRange(page.displayGamma, SB_CTL, 75, 300, FALSE);
    parameters->displayGamma100 =
        show(dialog, page.displayGamma, displayGammaEdit, parameters->displayGamma100, 2, FALSE);
    page.lumaLower = GetDlgItem(dialog, lumaLowerBar);
    SetScrollRange(page.lumaLower, SB_CTL, 0, 64, FALSE);
    parameters->lumaLower =
        show(dialog, page.lumaLower, lumaLowerEdit, parameters->lumaLower, 0, FALSE);
    page.lumaUpper = GetDlgItem(dialog, lumaUpperBar);
    SetScrollRange(page.lumaUpper, SB_CTL, 192, 255, FALSE);
    parameters->lumaUpper =
        show(dialog, page.lumaUpper, lumaUpperEdit, parameters->lumaUpper, 0, FALSE);
    page.dark = GetDlgItem(dialog, darkBar);
    SetScrollRange(page.dark, SB_CTL, 0, parameters->lumaLower, FALSE);
    parameters->darkSetPoint = show(dialog, page.dark, darkEdit, parameters->darkSetPoint, 0, FALSE);
    page.light = GetDlgItem(dialog, lightBar);
    SetScrollRange(page.light, SB_CTL, parameters->lumaUpper, 255, FALSE);
    parameters->lightSetPoint =
        show(dialog, page.light, lightEdit, parameters->lightSetPoint, 0, FALSE);
    for (int row = 0; row < controlRowCount; ++row) {
        const ControlRow& control = controlTable[row];
        ControlHandles& handles = controlHandles[row];
        handles.scrollBar = GetDlgItem(dialog, control.scrollBar);
        handles.editBox = GetDlgItem(dialog, control.editBox);
        handles.field = rowField(parameters, row);
        SetScrollRange(handles.scrollBar, SB_CTL, control.minimum, control.maximum, FALSE);
        *handles.field =
            show(dialog, handles.scrollBar, control.editBox, *handles.field, control.decimals, FALSE);
    }
}

// After a new luma value: the set point bar's range follows, and a set point
// left outside it is brought back.
void followLumaLower(HWND dialog, FilterParameters* p) {
    SetScrollRange(page.dark, SB_CTL, 0, p->lumaLower, TRUE);
    if (p->lumaLower < p->darkSetPoint)
        p->darkSetPoint = show(dialog, page.dark, darkEdit,
                               darkSetPointWithin(p->lumaLower, int16_t(readControlValue(
                                                                    dialog, darkEdit, 0))),
                               0);
}

void followLumaUpper(HWND dialog, FilterParameters* p) {
    SetScrollRange(page.light, SB_CTL, p->lumaUpper, 255, TRUE);
    if (p->lumaUpper > p->lightSetPoint)
        p->lightSetPoint = show(dialog, page.light, lightEdit,
                                lightSetPointWithin(p->lumaUpper, int16_t(readControlValue(
                                                                      dialog, lightEdit, 0))),
                                0);
}

void scrolled(HWND dialog, HWND bar, WPARAM action) {
    FilterParameters* p = page.parameters;
    if (bar == page.colors) {
        p->numberOfColors = show(dialog, bar, colorsEdit, stepScrollValue(bar, 256, 2, action), 0);
    } else if (bar == page.inputGamma) {
        p->inputGamma100 =
            show(dialog, bar, inputGammaEdit, stepScrollValue(bar, 300, 75, action), 2);
        p->displayGamma100 = p->inputGamma100;
        if (page.advanced)
            p->displayGamma100 = show(dialog, page.displayGamma, displayGammaEdit, p->displayGamma100, 2);
    } else if (bar == page.displayGamma) {
        p->displayGamma100 =
            show(dialog, bar, displayGammaEdit, stepScrollValue(bar, 300, 75, action), 2);
    } else if (bar == page.lumaLower) {
        p->lumaLower = show(dialog, bar, lumaLowerEdit, stepScrollValue(bar, 64, 0, action), 0);
        SetScrollRange(page.dark, SB_CTL, 0, p->lumaLower, TRUE);
        if (p->lumaLower < p->darkSetPoint)
            p->darkSetPoint = show(dialog, page.dark, darkEdit,
                                   stepScrollValue(page.dark, p->lumaLower, 0, action), 0);
    } else if (bar == page.lumaUpper) {
        p->lumaUpper = show(dialog, bar, lumaUpperEdit, stepScrollValue(bar, 255, 192, action), 0);
        SetScrollRange(page.light, SB_CTL, p->lumaUpper, 255, TRUE);
        if (p->lumaUpper > p->lightSetPoint)
            p->lightSetPoint = show(dialog, page.light, lightEdit,
                                    stepScrollValue(page.light, 255, p->lumaUpper, action), 0);
    } else if (bar == page.dark) {
        p->darkSetPoint = show(dialog, bar, darkEdit, stepScrollValue(bar, p->lumaLower, 0, action), 0);
    } else if (bar == page.light) {
        p->lightSetPoint =
            show(dialog, bar, lightEdit, stepScrollValue(bar, 255, p->lumaUpper, action), 0);
    } else if (page.advanced) {
        for (int row = 0; row < controlRowCount; ++row) {
            if (bar != controlHandles[row].scrollBar) continue;
            const ControlRow& control = controlTable[row];
            *controlHandles[row].field =
                show(dialog, bar, control.editBox,
                     stepScrollValue(bar, control.maximum, control.minimum, action),
                     control.decimals);
            return;
        }
    }
}

// An edit box has lost the focus. False when it is none of the page's.
bool leftEditBox(HWND dialog, int edit) {
    FilterParameters* p = page.parameters;
    switch (edit) {
    case colorsEdit:
        p->numberOfColors = show(dialog, page.colors, edit, readControlValue(dialog, edit, 0), 0);
        return true;
    case inputGammaEdit:
        p->inputGamma100 = show(dialog, page.inputGamma, edit, readControlValue(dialog, edit, 2), 2);
        p->displayGamma100 = p->inputGamma100;
        if (page.advanced)
            p->displayGamma100 = show(dialog, page.displayGamma, displayGammaEdit, p->displayGamma100, 2);
        return true;
    }
    if (!page.advanced) return false;
    switch (edit) {
    case displayGammaEdit:
        p->displayGamma100 =
            show(dialog, page.displayGamma, edit, readControlValue(dialog, edit, 2), 2);
        return true;
    case lumaLowerEdit:
        p->lumaLower = show(dialog, page.lumaLower, edit, readControlValue(dialog, edit, 0), 0);
        followLumaLower(dialog, p);
        return true;
    case lumaUpperEdit:
        p->lumaUpper = show(dialog, page.lumaUpper, edit, readControlValue(dialog, edit, 0), 0);
        followLumaUpper(dialog, p);
        return true;
    case darkEdit:
        p->darkSetPoint = show(dialog, page.dark, edit, readControlValue(dialog, edit, 0), 0);
        return true;
    case lightEdit:
        p->lightSetPoint = show(dialog, page.light, edit, readControlValue(dialog, edit, 0), 0);
        return true;
    }
    for (int row = 0; row < controlRowCount; ++row) {
        const ControlRow& control = controlTable[row];
        if (edit != control.editBox) continue;
        *controlHandles[row].field =
            show(dialog, controlHandles[row].scrollBar, edit,
                 readControlValue(dialog, edit, control.decimals), control.decimals);
        return true;
    }
    return false;
}

void restoreDefaults(HWND dialog) {
    FilterParameters* p = page.parameters;
    // The page and the diffusion fields, which no control shows, are kept:
    // Default restores what the user can see.
    const uint16_t pageBit = p->flags & flagAdvancedPage;
    const int16_t diffusion = p->errorDiffusion;
    const int16_t strength = p->diffusionStrength;
    applyDefaults(p);
    p->flags = uint16_t((p->flags & ~flagAdvancedPage) | pageBit);
    p->errorDiffusion = diffusion;
    p->diffusionStrength = strength;
    p->inputGamma100 = show(dialog, page.inputGamma, inputGammaEdit, p->inputGamma100, 2);
    if (page.advanced)
        p->displayGamma100 = show(dialog, page.displayGamma, displayGammaEdit, p->displayGamma100, 2);
    p->numberOfColors = show(dialog, page.colors, colorsEdit, p->numberOfColors, 0);
    checkShading(dialog, *p);
    if (!page.advanced) return;
    CheckDlgButton(dialog, compensationBox, (p->flags & flagCompensate) ? BST_CHECKED : BST_UNCHECKED);
    p->lumaLower = show(dialog, page.lumaLower, lumaLowerEdit, p->lumaLower, 0);
    SetScrollRange(page.dark, SB_CTL, 0, p->lumaLower, TRUE);
    p->darkSetPoint = show(dialog, page.dark, darkEdit, p->darkSetPoint, 0);
    p->lumaUpper = show(dialog, page.lumaUpper, lumaUpperEdit, p->lumaUpper, 0);
    SetScrollRange(page.light, SB_CTL, p->lumaUpper, 255, TRUE);
    p->lightSetPoint = show(dialog, page.light, lightEdit, p->lightSetPoint, 0);
    for (int row = 0; row < controlRowCount; ++row)
        *controlHandles[row].field = show(dialog, controlHandles[row].scrollBar,
                                          controlTable[row].editBox, *controlHandles[row].field,
                                          controlTable[row].decimals);
}

bool command(HWND dialog, WPARAM wParam) {
    FilterParameters* p = page.parameters;
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == EN_KILLFOCUS) return leftEditBox(dialog, id);
    switch (id) {
    case okButton:
    case cancelButton:
        EndDialog(dialog, INT_PTR(wParam));
        return true;
    case helpButton:
        openHelpFile(dialog);
        return true;
    case highShading:
    case highShading + 1:
    case lowShading:
        p->flags = uint16_t((p->flags & ~flagShadingMask) | (id - highShading));
        return true;
    case basicButton:
    case advancedButton:
        p->flags ^= flagAdvancedPage;
        EndDialog(dialog, INT_PTR(wParam));
        return true;
    case compensationBox:
        setFlag(p, flagCompensate, IsDlgButtonChecked(dialog, compensationBox) == BST_CHECKED);
        return true;
    case defaultButton:
        restoreDefaults(dialog);
        return true;
    default:
        return false;
    }
}

}  // namespace

INT_PTR runOptionsDialog(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    FilterParameters* parameters = parametersOf(record);
    std::memcpy(&workingParameters, parameters, sizeof(FilterParameters));
    INT_PTR result;
    do {
        const char* name = (workingParameters.flags & flagAdvancedPage) ? "IDD_ADVANCED_OPTIONS"
                                                                        : "IDD_BASIC_OPTIONS";
        result = DialogBoxParamA(static_cast<HINSTANCE>(moduleInstance), name,
                                 ownerWindow(record->platformData), optionsDialogProc,
                                 reinterpret_cast<LPARAM>(&workingParameters));
    } while (result == basicButton || result == advancedButton);
    if (result == IDOK) std::memcpy(parameters, &workingParameters, sizeof(FilterParameters));
    return result;
}

INT_PTR CALLBACK optionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(dialog, reinterpret_cast<FilterParameters*>(lParam));
        return FALSE;
    case WM_HSCROLL:
        if (lParam != 0 && page.parameters != nullptr)
            scrolled(dialog, reinterpret_cast<HWND>(lParam), wParam);
        return FALSE;
    case WM_COMMAND:
        if (page.parameters == nullptr) return FALSE;
        return command(dialog, wParam) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

int showControlValue(HWND dialog, HWND scrollBar, int editBox, int value, int decimals,
                     BOOL redraw) {
    int minimum = 0, maximum = 0;
    GetScrollRange(scrollBar, SB_CTL, &minimum, &maximum);
    if (value < minimum) value = minimum;
    else if (value > maximum) value = maximum;
    char text[16];
    formatTypedValue(value, decimals, text);
    SetDlgItemTextA(dialog, editBox, text);
    SetScrollPos(scrollBar, SB_CTL, value, redraw);
    return value;
}

int readControlValue(HWND dialog, int editBox, int decimals) {
    char text[textLimit + 1];
    GetDlgItemTextA(dialog, editBox, text, int(sizeof(text)));
    text[textLimit] = '\0';
    return convertTypedText(text, decimals);
}

int stepScrollValue(HWND scrollBar, int maximum, int minimum, WPARAM action) {
    int position = GetScrollPos(scrollBar, SB_CTL);
    switch (LOWORD(action)) {
    case SB_LINELEFT: position -= 1; break;
    case SB_LINERIGHT: position += 1; break;
    case SB_PAGELEFT: position -= 10; break;
    case SB_PAGERIGHT: position += 10; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: position = int16_t(HIWORD(action)); break;
    case SB_LEFT: position = minimum; break;  // Home: the bar's own minimum
    case SB_RIGHT: position = maximum; break;
    default: break;
    }
    if (position < minimum) position = minimum;
    else if (position > maximum) position = maximum;
    return position;
}
