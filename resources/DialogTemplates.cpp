// Every control with its exact style: the styles are spelled out in full here
// rather than left to the resource compiler's defaults, so the .rc and the
// native build get the same bits.
#include "resources/DialogTemplates.h"

#include <cstring>

#include "platform/Win32.h"
#include "resources/ResourceIds.h"

namespace {

// Holds the dialog layouts as constant tables: each control row joins an id, a class, a style, a
// text and a rectangle, and each dialog row joins a window style, a caption and a font to one
// control table. The style constants build on a shared child base, so a control is visible without
// further calls. Readers enter through dialogTemplates, which hands out the whole list, or
// findDialogTemplate, which picks one dialog by name; controlClassName turns a row's class into
// the window class text. Everything is static and read-only, so the returned pointers stay valid
// and nobody frees them.
constexpr uint32_t child = WS_CHILD | WS_VISIBLE;
constexpr uint32_t pushButton = child | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t defaultButton = child | WS_TABSTOP | BS_DEFPUSHBUTTON;
// An auto radio button clears the others of its group when it is clicked. No style here carries
// WS_GROUP, so under Windows all radio buttons of a dialog form one group; a second, independent
// set would need that bit to mark where it starts.
constexpr uint32_t radioButton = child | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr uint32_t checkBox = child | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr uint32_t groupBox = child | BS_GROUPBOX;
constexpr uint32_t leftText = child | SS_LEFT;
// The low bits mean different things to different window classes: SS_CENTER and BS_DEFPUSHBUTTON
// are both 1. A style therefore has to stay with the class it was made for; on a button this one
// would give a default button, not centred text.
constexpr uint32_t centredText = child | SS_CENTER;
constexpr uint32_t rightText = child | SS_RIGHT;
constexpr uint32_t editBox = child | WS_BORDER | WS_TABSTOP | ES_LEFT;
// Without WS_TABSTOP the Tab key passes over the bars and lands on the edit box beside each of
// them.
constexpr uint32_t scrollBar = child | SBS_HORZ;

constexpr ControlClass button = ControlClass::button;
constexpr ControlClass edit = ControlClass::edit;
constexpr ControlClass text = ControlClass::staticText;
constexpr ControlClass bar = ControlClass::scrollBar;

// WS_SYSMENU does more than add the close button: the placement rule shifts a dialog with a system
// menu further to the left than one without. DS_SETFONT announces that a point size and a typeface
// follow in the template. Together the bits make 0x90C800C0.
constexpr uint32_t pageStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// There is no caption and no system menu here, which leaves 0x900000C0 and gives the box the
// smaller shift when it is centred.
constexpr uint32_t aboutStyle = WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT;
const char* const pageCaption = "Zelvo Color(tm) -Color Reduction Filter Plugin";
const char* const fontName = "MS Sans Serif";

// Id -1 marks controls that are not addressed singly, so several rows may share it. The version
// line has an id of its own because its text is replaced: the open box shows the version from the
// string table, not the text in this row. Its number, 1032, is also that of IDC_LUMA_UPPER_BAR,
// which does no harm as long as the two never sit in one dialog.
const DialogControl aboutControls[] = {
    {-1, text, centredText, "Zelvo Color Reduction Filter", 17, 14, 151, 11},
    {IDC_ABOUT_VERSION, text, centredText, "Version 1.0.0", 55, 32, 76, 8},
    {-1, text, centredText,
     "An filter plugin module which converts 24 bit RGB images into 8 bits or less.", 26, 49,
     134, 21},
    {-1, text, centredText, "Copyright (C) Zelvo Color. All rights reserved.", 35, 75, 116, 30},
    {-1, text, leftText, "Information: see the web site", 28, 108, 129, 11},
    {-1, text, leftText, "www.zelvo.example", 43, 119, 92, 8},
    {IDOK, button, defaultButton, "OK", 60, 132, 50, 14},
};

// Row order is also the Tab order, so the buttons come before the values. A bar and its edit box
// together are as wide as their label: the bar runs from 9 to 72, the box from 77 to 102, and the
// label is 93 wide from 9. The group box is a sibling of the radio buttons, not their parent, so
// their positions count from the dialog's corner.
const DialogControl basicControls[] = {
    {IDOK, button, defaultButton, "OK", 218, 10, 56, 14},
    {IDCANCEL, button, pushButton, "Cancel", 280, 10, 50, 14},
    {IDC_HELP_BUTTON, button, pushButton, "Help", 280, 34, 50, 14},
    {IDC_DEFAULTS, button, pushButton, "Default", 9, 59, 93, 14},
    {IDC_ADVANCED_PAGE, button, pushButton, "Advanced", 218, 34, 56, 14},
    {-1, text, leftText, "Number of Colors", 9, 3, 93, 8},
    {IDC_COLORS_BAR, bar, scrollBar, "", 9, 13, 63, 10},
    {IDC_COLORS_EDIT, edit, editBox, "", 77, 11, 25, 12},
    {-1, text, leftText, "Input Image Gamma", 9, 29, 93, 8},
    {IDC_INPUT_GAMMA_BAR, bar, scrollBar, "", 9, 38, 63, 10},
    {IDC_INPUT_GAMMA_EDIT, edit, editBox, "", 77, 36, 25, 12},
    {-1, button, groupBox, "Banding Compensation", 113, 3, 95, 70},
    {IDC_HIGH_SHADING, button, radioButton, "High Shading (slow)", 123, 14, 80, 10},
    {IDC_MEDIUM_SHADING, button, radioButton, "Medium Shading", 123, 36, 74, 10},
    {IDC_LOW_SHADING, button, radioButton, "Low Shading (fast)", 123, 58, 80, 10},
};

// Each threshold row is a mirror image with the edit boxes outside and the bars inside: 46 to 71,
// 76 to 141, 146 to 211 and 216 to 241, with gaps of 5. Moving one column means moving it in all
// three rows and shifting the headings above it.
const DialogControl advancedControls[] = {
    {IDOK, button, defaultButton, "OK", 280, 20, 50, 14},
    {IDCANCEL, button, pushButton, "Cancel", 280, 42, 50, 14},
    {IDC_HELP_BUTTON, button, pushButton, "Help", 280, 62, 50, 14},
    {IDC_DEFAULTS, button, pushButton, "Default", 280, 183, 50, 14},
    {IDC_BASIC_PAGE, button, pushButton, "Basic", 280, 208, 50, 14},
    {-1, button, groupBox, "Banding Compensation", 156, 4, 95, 52},
    {IDC_HIGH_SHADING, button, radioButton, "High Shading (slow)", 164, 17, 80, 10},
    {IDC_MEDIUM_SHADING, button, radioButton, "Medium Shading", 164, 29, 75, 10},
    {IDC_LOW_SHADING, button, radioButton, "Low Shading (fast)", 164, 41, 80, 10},
    {IDC_COMPENSATION, button, checkBox, "Color Compensation", 156, 92, 105, 10},
    {-1, button, groupBox, "Thresholds", 12, 104, 250, 120},
    // Input and display gamma.
    {-1, text, leftText, "Input Image Gamma", 16, 4, 95, 8},
    {IDC_INPUT_GAMMA_BAR, bar, scrollBar, "", 16, 15, 65, 10},
    {IDC_INPUT_GAMMA_EDIT, edit, editBox, "", 86, 15, 25, 12},
    {-1, text, leftText, "Display Gamma", 16, 28, 95, 8},
    {IDC_DISPLAY_GAMMA_BAR, bar, scrollBar, "", 16, 39, 65, 10},
    {IDC_DISPLAY_GAMMA_EDIT, edit, editBox, "", 86, 39, 25, 12},
    // Emphasis, dark at the left end of its bar, light at the right.
    {IDC_EMPHASIS_LABEL, text, leftText, "Emphasis", 16, 64, 95, 8},
    {-1, text, leftText, "dark", 16, 84, 25, 10},
    {-1, text, leftText, "light", 66, 84, 14, 10},
    {IDC_EMPHASIS_BAR, bar, scrollBar, "", 16, 74, 65, 10},
    {IDC_EMPHASIS_EDIT, edit, editBox, "", 86, 74, 25, 12},
    {-1, text, leftText, "Number of Colors", 156, 64, 95, 8},
    {IDC_COLORS_BAR, bar, scrollBar, "", 156, 74, 65, 10},
    {IDC_COLORS_EDIT, edit, editBox, "", 226, 74, 25, 12},
    // Thresholds: lower and upper luma, blue and red differences.
    {-1, text, rightText, "Luma", 18, 124, 18, 8},
    // 21 units, one more than "Upper": at 20, a font a little wider than
    // Wine's MS Sans Serif (Tahoma at 8 points, 31 pixels in 30) cut its r.
    {-1, text, centredText, "Lower", 47, 115, 21, 8},
    {-1, text, centredText, "Upper", 217, 115, 20, 8},
    {IDC_LUMA_LOWER_EDIT, edit, editBox, "", 46, 124, 25, 12},
    {IDC_LUMA_LOWER_BAR, bar, scrollBar, "", 76, 125, 65, 10},
    {IDC_LUMA_UPPER_BAR, bar, scrollBar, "", 146, 124, 65, 10},
    {IDC_LUMA_UPPER_EDIT, edit, editBox, "", 216, 124, 25, 12},
    {-1, text, rightText, "Blue", 21, 138, 15, 8},
    {IDC_BLUE_LOWER_EDIT, edit, editBox, "", 46, 138, 25, 12},
    {IDC_BLUE_LOWER_BAR, bar, scrollBar, "", 76, 138, 65, 10},
    {IDC_BLUE_UPPER_BAR, bar, scrollBar, "", 146, 138, 65, 10},
    {IDC_BLUE_UPPER_EDIT, edit, editBox, "", 216, 138, 25, 12},
    {-1, text, rightText, "Red", 22, 153, 14, 8},
    {IDC_RED_LOWER_EDIT, edit, editBox, "", 46, 152, 25, 12},
    {IDC_RED_LOWER_BAR, bar, scrollBar, "", 76, 152, 65, 10},
    {IDC_RED_UPPER_BAR, bar, scrollBar, "", 146, 152, 65, 10},
    {IDC_RED_UPPER_EDIT, edit, editBox, "", 216, 152, 25, 12},
    // Set points and weightings.
    {-1, text, rightText, "Set Point", 16, 180, 36, 8},
    {-1, text, centredText, "Dark", 60, 172, 32, 8},
    {-1, text, centredText, "Light", 212, 172, 32, 8},
    {IDC_DARK_SET_POINT_EDIT, edit, editBox, "", 64, 180, 25, 12},
    {IDC_DARK_SET_POINT_BAR, bar, scrollBar, "", 93, 180, 56, 10},
    {IDC_LIGHT_SET_POINT_BAR, bar, scrollBar, "", 156, 180, 56, 10},
    {IDC_LIGHT_SET_POINT_EDIT, edit, editBox, "", 216, 180, 25, 12},
    {-1, text, rightText, "Weighting", 16, 204, 36, 8},
    {-1, text, centredText, "Red", 64, 196, 24, 8},
    {-1, text, centredText, "Blue", 216, 196, 24, 8},
    {IDC_RED_WEIGHT_EDIT, edit, editBox, "", 64, 204, 25, 12},
    {IDC_RED_WEIGHT_BAR, bar, scrollBar, "", 93, 204, 56, 10},
    {IDC_BLUE_WEIGHT_BAR, bar, scrollBar, "", 156, 204, 56, 10},
    {IDC_BLUE_WEIGHT_EDIT, edit, editBox, "", 216, 204, 25, 12},
};

// Takes the array by reference so that its length becomes N. A plain pointer does not compile
// here, so a count cannot silently come out wrong, and adding a row to a table needs no other
// change.
template <size_t N>
constexpr size_t countOf(const DialogControl (&)[N]) {
    return N;
}

// The names are the resource names under which the dialogs are opened, as in DialogBoxParamA with
// "IDD_ABOUT". An empty caption makes the generator leave out the CAPTION statement, so captions
// must be "" and not null.
const DialogTemplate templates[] = {
    {"IDD_ABOUT", aboutStyle, 40, 65, 180, 161, "", 8, fontName, aboutControls,
     countOf(aboutControls)},
    {"IDD_BASIC_OPTIONS", pageStyle, 40, 40, 339, 82, pageCaption, 8, fontName, basicControls,
     countOf(basicControls)},
    {"IDD_ADVANCED_OPTIONS", pageStyle, 40, 40, 340, 229, pageCaption, 8, fontName,
     advancedControls, countOf(advancedControls)},
};

}  // namespace

// The switch has no default, so a compiler that checks enumerations can report a newly added class
// that lacks a name.
const char* controlClassName(ControlClass kind) {
    switch (kind) {
    case ControlClass::button: return "BUTTON";
    case ControlClass::edit: return "EDIT";
    case ControlClass::staticText: return "STATIC";
    case ControlClass::scrollBar: return "SCROLLBAR";
    }
    // Reached only by a value that none of the cases covers.
    return "";
}

// The count is written unconditionally, so the pointer must not be null.
const DialogTemplate* dialogTemplates(size_t* count) {
    *count = sizeof(templates) / sizeof(templates[0]);
    return templates;
}

// Compares the text, not the address, and minds the case: "idd_about" finds nothing. An unknown
// name gives null, which the caller has to check.
const DialogTemplate* findDialogTemplate(const char* name) {
    // strcmp must not be given a null pointer, so this test comes before the loop.
    if (name == nullptr) return nullptr;
    for (const DialogTemplate& dialog : templates)
        if (std::strcmp(dialog.name, name) == 0) return &dialog;
    return nullptr;
}
