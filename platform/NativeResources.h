// What the native stand-in for Windows needs of a module's resources, as
// Windows needs the module's resource section: the record of a dialog
// template and two lookups. The module's resources/ folder defines them, so
// the stand-in never includes the module.
#pragma once

#include <cstddef>
#include <cstdint>

// The predefined window classes a template names by number.
enum class ControlClass : uint16_t {
    button = 0x0080,
    edit = 0x0081,
    staticText = 0x0082,
    scrollBar = 0x0084,
};

struct DialogControl {
    int16_t id;  // -1: a control the code never asks for (labels, group boxes)
    ControlClass kind;
    uint32_t style;
    const char* text;
    int16_t x, y, width, height;
};

struct DialogTemplate {
    const char* name;  // resource name, "IDD_ABOUT"
    uint32_t style;
    int16_t x, y, width, height;
    const char* caption;  // empty: no caption
    uint16_t pointSize;
    const char* font;
    const DialogControl* controls;
    size_t controlCount;
};

// The module's template of that name ("IDD_ABOUT"), or null.
const DialogTemplate* findDialogTemplate(const char* name);

// The text of the module's string `id`, or null when its table has no such entry.
const char* resourceString(unsigned id);
