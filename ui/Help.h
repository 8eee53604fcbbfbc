// The Help buttons: the help file "zelvocolor.hlp" lies beside the module.
#pragma once

#include <cstddef>

#include "platform/Win32.h"

extern const char* const helpFileName;  // "zelvocolor.hlp"

// The help file's path for a module at `modulePath`: its drive and folder
// (everything up to the last '\', '/' or ':') followed by helpFileName.
// False, with `path` empty, when the result would not fit `size` characters
// with its terminator.
bool helpFilePath(const char* modulePath, char* path, size_t size);

// Opens the help file beside `module` with WinHelpA (HELP_FORCEFILE, data
// 0), owned by `owner`. Nothing opens when the module's path does not fit
// MAX_PATH or the help file's path would not.
void openHelpFile(HINSTANCE module, HWND owner);
