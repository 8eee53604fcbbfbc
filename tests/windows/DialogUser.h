// The person in front of the Windows harness (zelvo-win-host.exe) while the
// plug-in's dialogs are open: a watcher thread that follows a script of steps,
// finds each dialog on the screen, acts on it as a user does (types into edit
// boxes and moves the focus away, scrolls, clicks, presses Escape), checks
// what the controls show, answers message boxes after checking their text and
// caption, and saves pictures of the dialogs. The plug-in's calls of WinHelpA
// are intercepted in its import table and recorded instead of starting a
// help viewer. Windows only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <vector>

// Starts the watcher on the steps of `scriptPath`; pictures go to
// `pictureDirectory` (empty: none). Also makes the host's top-level window.
// False, with a message, when the script cannot be read.
bool startDialogUser(const std::string& scriptPath, const std::string& pictureDirectory,
                     std::string* error);
// The same with the steps given (as the lines of a script, without comments).
bool startDialogUserWith(const std::vector<std::string>& steps, const std::string& pictureDirectory,
                         std::string* error);
HWND dialogUserHostWindow();
// Routes the module's WinHelpA to the recorder. False when it imports none.
bool interceptHelp(HMODULE module);
// Waits for the watcher to finish its steps; false when a step failed or the
// script was not finished (the failures are printed).
bool finishDialogUser();

#endif
