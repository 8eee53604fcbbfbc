#include "ui/Help.h"

#include <cstring>

const char* const helpFileName = "zelvocolor.hlp";

bool helpFilePath(const char* modulePath, char* path, size_t size) {
    if (path == nullptr || size == 0) return false;
    path[0] = '\0';
    if (modulePath == nullptr) return false;
    size_t folder = 0;  // length of drive and folder, separator included
    for (size_t i = 0; modulePath[i] != '\0'; ++i)
        if (modulePath[i] == '\\' || modulePath[i] == '/' || modulePath[i] == ':') folder = i + 1;
    const size_t name = std::strlen(helpFileName);
    if (folder >= size || name >= size - folder) return false;
    std::memcpy(path, modulePath, folder);
    std::memcpy(path + folder, helpFileName, name + 1);
    return true;
}

void openHelpFile(HINSTANCE module, HWND owner) {
    char modulePath[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(module, modulePath, MAX_PATH);
    // A full buffer means a cut path (not even terminated on older Windows):
    // its folder is unknown.
    if (length == 0 || length >= MAX_PATH) return;
    modulePath[length] = '\0';
    char path[MAX_PATH];
    if (!helpFilePath(modulePath, path, sizeof(path))) return;
    WinHelpA(owner, path, HELP_FORCEFILE, 0);
}
