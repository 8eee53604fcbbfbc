// The dialog templates of the module: the About box and the two pages of the
// options dialog. This list is the one source from which the resource
// generator writes the .rc statements and from which the native dialog
// manager builds its controls, so the two builds cannot drift apart.
// Positions and sizes are in dialog units (x, y, width, height).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/NativeResources.h"

// Class name as a resource script spells it ("BUTTON").
const char* controlClassName(ControlClass kind);

// All templates, About box first.
const DialogTemplate* dialogTemplates(size_t* count);

