// The dialog templates of the module: the About box and the two pages of the
// options dialog. This list is the one source from which the resource
// generator writes the .rc statements and from which the native dialog
// manager builds its controls, so the two builds cannot drift apart.
// Positions and sizes are in dialog units (x, y, width, height).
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

// Class name as a resource script spells it ("BUTTON").
const char* controlClassName(ControlClass kind);

// All templates, About box first.
const DialogTemplate* dialogTemplates(size_t* count);

// The template of that name, or null.
const DialogTemplate* findDialogTemplate(const char* name);
