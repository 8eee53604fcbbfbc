// The module's string table: the one list of texts from which both the .rc
// script and the native build take their strings.
#pragma once

#include <cstddef>

#include "platform/NativeResources.h"

struct StringResource {
    unsigned id;
    const char* text;
};

// All entries, in ascending number order.
const StringResource* stringResources(size_t* count);

