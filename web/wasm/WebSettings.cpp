// The page's settings, in a small WebAssembly module of their own that the
// page calls at once on every edit (the module that filters runs on a worker
// and may be busy): the block's field table and the two pages' templates as
// the page lays them out, and the edits of the options dialog applied to a
// 38-byte block in this module's memory. Ranges, decimals and the conversion
// of typed text are the dialog's own (parameters/BlockFields.h,
// ui/TypedValues.h); what a change carries along (the display gamma after the
// input gamma, a set point after its luma value) follows ui/OptionsDialog.cpp.
// A bar moved by the page acts as the dialog's thumb being dragged there.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "parameters/BlockFields.h"
#include "parameters/FilterParameters.h"
#include "platform/Win32.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "ui/TypedValues.h"

namespace {

// Rows beyond the dialog's: the diffusion strength, which zelvocolor sets
// with --dither within the percent range, the one value without a control.
constexpr int diffusionRow = blockFieldCount;
constexpr int diffusionMinimum = -100, diffusionMaximum = 100;
constexpr int textLimit = 7;  // characters of an edit box the dialog reads

FilterParameters* parametersOf(uint8_t* block) { return reinterpret_cast<FilterParameters*>(block); }

void rangeOf(const FilterParameters& p, int row, int* minimum, int* maximum) {
    if (row == diffusionRow) {
        *minimum = diffusionMinimum;
        *maximum = diffusionMaximum;
        return;
    }
    fieldRange(blockFields[row], p.lumaLower, p.lumaUpper, minimum, maximum);
}

int clampInto(int value, int minimum, int maximum) {
    return value < minimum ? minimum : value > maximum ? maximum : value;
}

int16_t valueOf(const FilterParameters& p, int row) {
    if (row == diffusionRow) return p.diffusionStrength;
    return fieldValue(p, blockFields[row]);
}

// Stores the value clamped into the row's current range, as the dialog shows
// and keeps it.
int store(FilterParameters* p, int row, int value) {
    int minimum = 0, maximum = 0;
    rangeOf(*p, row, &minimum, &maximum);
    const int16_t kept = int16_t(clampInto(value, minimum, maximum));
    if (row == diffusionRow)
        p->diffusionStrength = kept;
    else
        setFieldValue(p, blockFields[row], kept);
    return kept;
}

bool validRow(int row) { return row >= 0 && row <= diffusionRow; }

// --- the description -----------------------------------------------------

void appendQuoted(std::string* out, const char* text) {
    *out += '"';
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') *out += '\\';
        if (static_cast<unsigned char>(*c) < 0x20) continue;
        *out += *c;
    }
    *out += '"';
}

void appendNumber(std::string* out, const char* name, long value, bool comma = true) {
    char text[64];
    std::snprintf(text, sizeof(text), "\"%s\":%ld%s", name, value, comma ? "," : "");
    *out += text;
}

const char* buttonType(uint32_t style) {
    switch (style & BS_TYPEMASK) {
    case BS_DEFPUSHBUTTON:
    case BS_PUSHBUTTON: return "push";
    case BS_AUTOCHECKBOX: return "check";
    case BS_GROUPBOX: return "group";
    case BS_AUTORADIOBUTTON: return "radio";
    default: return "other";
    }
}

const char* controlType(const DialogControl& control) {
    switch (control.kind) {
    case ControlClass::button: return buttonType(control.style);
    case ControlClass::edit: return "edit";
    case ControlClass::staticText: return "text";
    case ControlClass::scrollBar: return "bar";
    }
    return "other";
}

const char* textAlignment(uint32_t style) {
    switch (style & 0x3u) {
    case SS_CENTER: return "center";
    case SS_RIGHT: return "right";
    default: return "left";
    }
}

// The table row whose bar or edit box this is, or -1.
int rowOfControl(int id) {
    for (int row = 0; row < blockFieldCount; ++row)
        if (blockFields[row].scrollBar == id || blockFields[row].editBox == id) return row;
    return -1;
}

void appendTemplate(std::string* out, const DialogTemplate& page) {
    *out += '{';
    *out += "\"name\":";
    appendQuoted(out, page.name);
    *out += ",\"caption\":";
    appendQuoted(out, page.caption);
    *out += ',';
    appendNumber(out, "width", page.width);
    appendNumber(out, "height", page.height);
    *out += "\"controls\":[";
    for (size_t i = 0; i < page.controlCount; ++i) {
        const DialogControl& control = page.controls[i];
        if (i > 0) *out += ',';
        *out += '{';
        appendNumber(out, "id", control.id);
        *out += "\"type\":";
        appendQuoted(out, controlType(control));
        *out += ",\"align\":";
        appendQuoted(out, textAlignment(control.style));
        *out += ",\"text\":";
        appendQuoted(out, control.text);
        *out += ',';
        appendNumber(out, "row", control.kind == ControlClass::scrollBar ||
                                          control.kind == ControlClass::edit
                                      ? rowOfControl(control.id)
                                      : -1);
        appendNumber(out, "x", control.x);
        appendNumber(out, "y", control.y);
        appendNumber(out, "width", control.width);
        appendNumber(out, "height", control.height, false);
        *out += '}';
    }
    *out += "]}";
}

std::string describe() {
    std::string out = "{\"fields\":[";
    for (int row = 0; row <= diffusionRow; ++row) {
        if (row > 0) out += ',';
        out += '{';
        if (row == diffusionRow) {
            out += "\"name\":\"diffusionStrength\",";
            appendNumber(&out, "offset", long(offsetof(FilterParameters, diffusionStrength)));
            appendNumber(&out, "minimum", diffusionMinimum);
            appendNumber(&out, "maximum", diffusionMaximum);
            appendNumber(&out, "decimals", 0);
            appendNumber(&out, "defaultValue", 0);
            appendNumber(&out, "scrollBar", -1);
            appendNumber(&out, "editBox", -1);
            out += "\"advancedOnly\":false,\"movingEnd\":\"none\"";
        } else {
            const BlockField& field = blockFields[row];
            out += "\"name\":";
            appendQuoted(&out, field.name);
            out += ',';
            appendNumber(&out, "offset", long(field.offset));
            appendNumber(&out, "minimum", field.minimum);
            appendNumber(&out, "maximum", field.maximum);
            appendNumber(&out, "decimals", field.decimals);
            appendNumber(&out, "defaultValue", field.defaultValue);
            appendNumber(&out, "scrollBar", field.scrollBar);
            appendNumber(&out, "editBox", field.editBox);
            out += field.advancedOnly ? "\"advancedOnly\":true," : "\"advancedOnly\":false,";
            out += "\"movingEnd\":";
            appendQuoted(&out, field.movingEnd == MovingEnd::maximumIsLumaLower   ? "maximumIsLumaLower"
                               : field.movingEnd == MovingEnd::minimumIsLumaUpper ? "minimumIsLumaUpper"
                                                                                  : "none");
        }
        out += '}';
    }
    out += "],\"diffusionRow\":" + std::to_string(diffusionRow);
    out += ",\"textLimit\":" + std::to_string(textLimit);
    out += ",\"blockSize\":" + std::to_string(sizeof(FilterParameters));
    out += ",\"offsets\":{";
    appendNumber(&out, "dialogPending", long(offsetof(FilterParameters, dialogPending)));
    appendNumber(&out, "errorDiffusion", long(offsetof(FilterParameters, errorDiffusion)));
    appendNumber(&out, "diffusionStrength", long(offsetof(FilterParameters, diffusionStrength)));
    appendNumber(&out, "numberOfColors", long(offsetof(FilterParameters, numberOfColors)));
    appendNumber(&out, "flags", long(offsetof(FilterParameters, flags)), false);
    out += "},\"flags\":{";
    appendNumber(&out, "shadingMask", flagShadingMask);
    appendNumber(&out, "sortOrderMask", flagSortOrderMask);
    appendNumber(&out, "compensate", flagCompensate);
    appendNumber(&out, "standardCie", flagStandardCie);
    appendNumber(&out, "darkLinear", flagDarkLinear);
    appendNumber(&out, "advancedPage", flagAdvancedPage, false);
    out += "},\"ids\":{";
    appendNumber(&out, "ok", IDOK);
    appendNumber(&out, "cancel", IDCANCEL);
    appendNumber(&out, "help", IDC_HELP_BUTTON);
    appendNumber(&out, "highShading", IDC_HIGH_SHADING);
    appendNumber(&out, "lowShading", IDC_LOW_SHADING);
    appendNumber(&out, "basicPage", IDC_BASIC_PAGE);
    appendNumber(&out, "advancedPage", IDC_ADVANCED_PAGE);
    appendNumber(&out, "defaults", IDC_DEFAULTS);
    appendNumber(&out, "compensation", IDC_COMPENSATION, false);
    out += "},\"pages\":{\"basic\":";
    appendTemplate(&out, *findDialogTemplate("IDD_BASIC_OPTIONS"));
    out += ",\"advanced\":";
    appendTemplate(&out, *findDialogTemplate("IDD_ADVANCED_OPTIONS"));
    out += "}}";
    return out;
}

}  // namespace

extern "C" {

// The JSON the page lays its settings out from; made once, kept for the
// module's life.
EMSCRIPTEN_KEEPALIVE const char* zelvoSettingsDescription() {
    static const std::string description = describe();
    return description.c_str();
}

// A new block as the module's Parameters selector makes it (zero, then the
// defaults), with the dialog not pending, as zelvocolor sends it.
EMSCRIPTEN_KEEPALIVE void zelvoSettingsNew(uint8_t* block) {
    std::memset(block, 0, sizeof(FilterParameters));
    applyDefaults(parametersOf(block));
}

// The dialog's Default: the defaults, keeping the page and the diffusion
// settings, which no control of the dialog shows.
EMSCRIPTEN_KEEPALIVE void zelvoSettingsDefault(uint8_t* block) {
    FilterParameters* p = parametersOf(block);
    const uint16_t pageBit = p->flags & flagAdvancedPage;
    const int16_t diffusion = p->errorDiffusion, strength = p->diffusionStrength;
    applyDefaults(p);
    p->flags = uint16_t((p->flags & ~flagAdvancedPage) | pageBit);
    p->errorDiffusion = diffusion;
    p->diffusionStrength = strength;
}

// The row's bar moved to `position`: the value kept, clamped into the row's
// range; the display gamma follows the input gamma, and a set point left
// outside its luma value's new range goes to the thumb's position within it.
EMSCRIPTEN_KEEPALIVE int zelvoSettingsScroll(uint8_t* block, int row, int position) {
    if (!validRow(row)) return 0;
    FilterParameters* p = parametersOf(block);
    const int kept = store(p, row, position);
    if (row == inputGammaField) p->displayGamma100 = p->inputGamma100;
    if (row == lumaLowerField && p->lumaLower < p->darkSetPoint)
        store(p, darkSetPointField, position);
    if (row == lumaUpperField && p->lumaUpper > p->lightSetPoint)
        store(p, lightSetPointField, position);
    return kept;
}

// Text typed into the row's edit box, which has lost the focus: read as the
// dialog reads it (its first 7 characters), clamped and kept; the same
// followers as a bar, with a set point brought back within its new range.
EMSCRIPTEN_KEEPALIVE int zelvoSettingsTyped(uint8_t* block, int row, const char* text) {
    if (!validRow(row) || text == nullptr) return 0;
    char cut[textLimit + 1];
    std::strncpy(cut, text, textLimit);
    cut[textLimit] = '\0';
    const int decimals = row == diffusionRow ? 0 : blockFields[row].decimals;
    FilterParameters* p = parametersOf(block);
    const int32_t typed = convertTypedText(cut, decimals);
    const int kept = store(p, row, typed);
    if (row == inputGammaField) p->displayGamma100 = p->inputGamma100;
    if (row == lumaLowerField && p->lumaLower < p->darkSetPoint)
        store(p, darkSetPointField, darkSetPointWithin(p->lumaLower, p->darkSetPoint));
    if (row == lumaUpperField && p->lumaUpper > p->lightSetPoint)
        store(p, lightSetPointField, lightSetPointWithin(p->lumaUpper, p->lightSetPoint));
    return kept;
}

// A stored block as the dialog's pages show it: every value clamped into its
// range, in the table's order (a set point after its luma value), and the
// diffusion strength into the tool's. Returns a mask of the rows changed.
EMSCRIPTEN_KEEPALIVE int zelvoSettingsOpen(uint8_t* block) {
    FilterParameters* p = parametersOf(block);
    int changed = 0;
    for (int row = 0; row <= diffusionRow; ++row) {
        const int before = valueOf(*p, row);
        if (store(p, row, before) != before) changed |= 1 << row;
    }
    return changed;
}

// The row's range for the block's luma values, into range[0] and range[1].
EMSCRIPTEN_KEEPALIVE void zelvoSettingsRange(uint8_t* block, int row, int* range) {
    range[0] = range[1] = 0;
    if (validRow(row)) rangeOf(*parametersOf(block), row, &range[0], &range[1]);
}

EMSCRIPTEN_KEEPALIVE int zelvoSettingsValue(uint8_t* block, int row) {
    return validRow(row) ? valueOf(*parametersOf(block), row) : 0;
}

// The row's value as its edit box shows it; `text` holds 16 characters.
EMSCRIPTEN_KEEPALIVE void zelvoSettingsText(uint8_t* block, int row, char* text) {
    text[0] = '\0';
    if (!validRow(row)) return;
    formatTypedValue(valueOf(*parametersOf(block), row),
                     row == diffusionRow ? 0 : blockFields[row].decimals, text);
}

}  // extern "C"
