// The Help buttons. The help lies beside the module: a WinHelp file
// "zelvocolor.hlp" when someone puts one there, and the page
// "zelvocolor.html" that comes with the plug-in. WinHelp is no part of
// Windows since Vista, so the page is what usually opens, with the program
// the system opens pages with.
#pragma once

#include <cstddef>

#include "platform/Win32.h"

extern const char* const helpFileName;  // "zelvocolor.hlp"
extern const char* const helpPageName;  // "zelvocolor.html"

// The path of the file `name` beside a module at `modulePath`: its drive and
// folder (everything up to the last '\', '/' or ':') followed by `name`.
// False, with `path` empty, when the result would not fit `size` characters
// with its terminator.
bool pathBesideModule(const char* modulePath, const char* name, char* path, size_t size);

// Help for a dialog `owner`, in this order: the help file beside `module`
// when it is there, with WinHelpA (HELP_FORCEFILE, data 0); else the page
// beside it, with ShellExecuteA ("open"), or a message box with its path
// when nothing opens it; else a message box that names the folder where the
// help was looked for (a module path that fills MAX_PATH is shown as far as
// it goes, followed by "..."). Every window is owned by `owner`, which stays
// open.
void openHelpFile(HINSTANCE module, HWND owner);
