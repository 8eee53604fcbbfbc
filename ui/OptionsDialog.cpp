// The options dialog. Both pages share one procedure; the page on show is
// fixed at WM_INITDIALOG by the page bit. Every value is a scroll bar and an
// edit box side by side: the bar changes the value at once, typed text takes
// effect when the box loses the focus, and either way the value is clamped
// into the bar's range and shown again. The page buttons end the dialog after
// toggling the page bit and the other page opens on the same working copy, so
// no edit is lost; only OK writes the host's block. What a run of the dialog
// holds (the working copy, the page's windows) is in its OptionsDialogRun, so
// the procedure keeps nothing between calls but the dialog's own word.
#include "ui/OptionsDialog.h"

#include <cstring>

#include "resources/ResourceIds.h"
#include "ui/DialogPlacement.h"
#include "ui/Help.h"
#include "ui/TypedValues.h"

namespace {

constexpr int textLimit = 7;  // characters of an edit box that are read

OptionsDialogRun* runOf(HWND dialog) {
    return reinterpret_cast<OptionsDialogRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

bool onPage(const OptionsPage& page, int row) {
    return page.advanced || !blockFields[row].advancedOnly;
}

// Shows `value` in the row's pair, clamped by its bar's current range, and
// stores the value shown.
void store(HWND dialog, OptionsDialogRun* run, int row, int value, BOOL redraw = TRUE) {
    const BlockField& field = blockFields[row];
    setFieldValue(&run->working, field,
                  int16_t(showControlValue(dialog, run->page.scrollBars[row], field.editBox, value,
                                           field.decimals, redraw)));
}

void storeOwn(HWND dialog, OptionsDialogRun* run, int row, BOOL redraw = TRUE) {
    store(dialog, run, row, fieldValue(run->working, blockFields[row]), redraw);
}

// The row's range for the working copy's luma values.
void rangeOf(const OptionsDialogRun* run, int row, int* minimum, int* maximum) {
    fieldRange(blockFields[row], run->working.lumaLower, run->working.lumaUpper, minimum, maximum);
}

void setRange(OptionsDialogRun* run, int row, BOOL redraw) {
    int minimum = 0, maximum = 0;
    rangeOf(run, row, &minimum, &maximum);
    SetScrollRange(run->page.scrollBars[row], SB_CTL, minimum, maximum, redraw);
}

void checkShading(HWND dialog, const FilterParameters& parameters) {
    CheckRadioButton(dialog, IDC_HIGH_SHADING, IDC_LOW_SHADING,
                     IDC_HIGH_SHADING + (parameters.flags & flagShadingMask));
}

void checkCompensation(HWND dialog, const FilterParameters& parameters) {
    CheckDlgButton(dialog, IDC_COMPENSATION,
                   (parameters.flags & flagCompensate) ? BST_CHECKED : BST_UNCHECKED);
}

void setFlag(FilterParameters* parameters, uint16_t flag, bool on) {
    parameters->flags = uint16_t(on ? parameters->flags | flag : parameters->flags & ~flag);
}

// Every value of the page gets its bar, its range and its value, in the
// table's order, so a set point's range follows its luma value once that is
// clamped.
static_assert(darkSetPointField > lumaLowerField && lightSetPointField > lumaUpperField,
              "a set point after its luma value");
void initialise(HWND dialog, OptionsDialogRun* run) {
    run->page = OptionsPage{};
    run->page.advanced = (run->working.flags & flagAdvancedPage) != 0;
    centerDialog(dialog);
    checkShading(dialog, run->working);
    if (run->page.advanced) checkCompensation(dialog, run->working);
    for (int row = 0; row < blockFieldCount; ++row) {
        if (!onPage(run->page, row)) continue;
        run->page.scrollBars[row] = GetDlgItem(dialog, blockFields[row].scrollBar);
        setRange(run, row, FALSE);
        storeOwn(dialog, run, row, FALSE);
    }
}

// The input gamma carries the display gamma along.
void followInputGamma(HWND dialog, OptionsDialogRun* run) {
    run->working.displayGamma100 = run->working.inputGamma100;
    if (run->page.advanced) storeOwn(dialog, run, displayGammaField);
}

// After a typed luma value: the set point bar's range follows, and a set
// point left outside it is brought back.
void followLumaLower(HWND dialog, OptionsDialogRun* run) {
    FilterParameters* p = &run->working;
    setRange(run, darkSetPointField, TRUE);
    if (p->lumaLower < p->darkSetPoint)
        store(dialog, run, darkSetPointField,
              darkSetPointWithin(p->lumaLower,
                                 int16_t(readControlValue(dialog, IDC_DARK_SET_POINT_EDIT, 0))));
}

void followLumaUpper(HWND dialog, OptionsDialogRun* run) {
    FilterParameters* p = &run->working;
    setRange(run, lightSetPointField, TRUE);
    if (p->lumaUpper > p->lightSetPoint)
        store(dialog, run, lightSetPointField,
              lightSetPointWithin(p->lumaUpper,
                                  int16_t(readControlValue(dialog, IDC_LIGHT_SET_POINT_EDIT, 0))));
}

// A scrolled luma value moves its set point by the same action when the
// point falls outside its new range.
void scrollSetPoint(HWND dialog, OptionsDialogRun* run, int row, WPARAM action) {
    setRange(run, row, TRUE);
    const FilterParameters& p = run->working;
    const bool outside = row == darkSetPointField ? p.lumaLower < p.darkSetPoint
                                                  : p.lumaUpper > p.lightSetPoint;
    if (!outside) return;
    int minimum = 0, maximum = 0;
    rangeOf(run, row, &minimum, &maximum);
    store(dialog, run, row, stepScrollValue(run->page.scrollBars[row], maximum, minimum, action));
}

// `bar` is not null, so it matches only the bars the page has.
void scrolled(HWND dialog, OptionsDialogRun* run, HWND bar, WPARAM action) {
    int row = 0;
    while (row < blockFieldCount && run->page.scrollBars[row] != bar) ++row;
    if (row == blockFieldCount) return;
    int minimum = 0, maximum = 0;
    rangeOf(run, row, &minimum, &maximum);
    store(dialog, run, row, stepScrollValue(bar, maximum, minimum, action));
    if (row == inputGammaField) followInputGamma(dialog, run);
    else if (row == lumaLowerField) scrollSetPoint(dialog, run, darkSetPointField, action);
    else if (row == lumaUpperField) scrollSetPoint(dialog, run, lightSetPointField, action);
}

// An edit box has lost the focus. False when it is none of the page's.
bool leftEditBox(HWND dialog, OptionsDialogRun* run, int edit) {
    int row = 0;
    while (row < blockFieldCount && (blockFields[row].editBox != edit || !onPage(run->page, row)))
        ++row;
    if (row == blockFieldCount) return false;
    store(dialog, run, row, readControlValue(dialog, edit, blockFields[row].decimals));
    if (row == inputGammaField) followInputGamma(dialog, run);
    else if (row == lumaLowerField) followLumaLower(dialog, run);
    else if (row == lumaUpperField) followLumaUpper(dialog, run);
    return true;
}

void restoreDefaults(HWND dialog, OptionsDialogRun* run) {
    FilterParameters* p = &run->working;
    // The page and the diffusion fields, which no control shows, are kept:
    // Default restores what the user can see.
    const uint16_t pageBit = p->flags & flagAdvancedPage;
    const int16_t diffusion = p->errorDiffusion;
    const int16_t strength = p->diffusionStrength;
    applyDefaults(p);
    p->flags = uint16_t((p->flags & ~flagAdvancedPage) | pageBit);
    p->errorDiffusion = diffusion;
    p->diffusionStrength = strength;
    checkShading(dialog, *p);
    if (run->page.advanced) checkCompensation(dialog, *p);
    for (int row = 0; row < blockFieldCount; ++row) {
        if (!onPage(run->page, row)) continue;
        if (blockFields[row].movingEnd != MovingEnd::none) setRange(run, row, TRUE);
        storeOwn(dialog, run, row);
    }
}

bool command(HWND dialog, OptionsDialogRun* run, WPARAM wParam) {
    FilterParameters* p = &run->working;
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == EN_KILLFOCUS) return leftEditBox(dialog, run, id);
    switch (id) {
    case IDOK:
    case IDCANCEL:
        EndDialog(dialog, INT_PTR(wParam));
        return true;
    case IDC_HELP_BUTTON:
        openHelpFile(run->module, dialog);
        return true;
    case IDC_HIGH_SHADING:
    case IDC_MEDIUM_SHADING:
    case IDC_LOW_SHADING:
        p->flags = uint16_t((p->flags & ~flagShadingMask) | (id - IDC_HIGH_SHADING));
        return true;
    case IDC_BASIC_PAGE:
    case IDC_ADVANCED_PAGE:
        p->flags ^= flagAdvancedPage;
        EndDialog(dialog, INT_PTR(wParam));
        return true;
    case IDC_COMPENSATION:
        setFlag(p, flagCompensate, IsDlgButtonChecked(dialog, IDC_COMPENSATION) == BST_CHECKED);
        return true;
    case IDC_DEFAULTS:
        restoreDefaults(dialog, run);
        return true;
    default:
        return false;
    }
}

}  // namespace

INT_PTR runOptionsDialog(HINSTANCE module, HWND owner, FilterParameters* parameters) {
    if (parameters == nullptr) return -1;
    OptionsDialogRun run{};
    run.module = module;
    std::memcpy(&run.working, parameters, sizeof(FilterParameters));
    INT_PTR result;
    do {
        const char* name = (run.working.flags & flagAdvancedPage) ? "IDD_ADVANCED_OPTIONS"
                                                                  : "IDD_BASIC_OPTIONS";
        result = DialogBoxParamA(module, name, owner, optionsDialogProc,
                                 reinterpret_cast<LPARAM>(&run));
    } while (result == IDC_BASIC_PAGE || result == IDC_ADVANCED_PAGE);
    if (result == IDOK) std::memcpy(parameters, &run.working, sizeof(FilterParameters));
    return result;
}

// Messages before WM_INITDIALOG, or of a dialog opened without a run, find
// no record and are left to the dialog manager.
INT_PTR CALLBACK optionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* run = reinterpret_cast<OptionsDialogRun*>(lParam);
        if (run == nullptr) return FALSE;
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        initialise(dialog, run);
        return FALSE;
    }
    case WM_HSCROLL: {
        OptionsDialogRun* run = runOf(dialog);
        if (lParam != 0 && run != nullptr)
            scrolled(dialog, run, reinterpret_cast<HWND>(lParam), wParam);
        return FALSE;
    }
    case WM_COMMAND: {
        OptionsDialogRun* run = runOf(dialog);
        if (run == nullptr) return FALSE;
        return command(dialog, run, wParam) ? TRUE : FALSE;
    }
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
