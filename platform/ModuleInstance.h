// The module's own instance handle, set once when the module is loaded and
// only read after that: the one module-wide value besides constants.
#pragma once

#include "platform/Win32.h"

extern HINSTANCE moduleInstance;
