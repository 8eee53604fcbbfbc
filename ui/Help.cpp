// Whether a file is there is asked before it is opened: WinHelp on today's
// Windows is missing or a stub that shows nothing useful, and a viewer
// started for a file that is not there stays behind with an error.
#include "ui/Help.h"

#include <cstdint>
#include <cstring>

#include "resources/ResourceIds.h"

const char* const helpFileName = "zelvocolor.hlp";
const char* const helpPageName = "zelvocolor.html";

namespace {

constexpr int captionLength = 128;
constexpr int templateLength = 256;
constexpr int messageLength = templateLength + MAX_PATH + 4;

// Characters of the drive and folder of `path`, the last separator included.
size_t folderLength(const char* path) {
    size_t folder = 0;
    for (size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') folder = i + 1;
    return folder;
}

bool fileIsThere(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// String `text` of the module with `^1` replaced by `value`, in a box owned by `owner`.
void showHelpMessage(HINSTANCE module, HWND owner, UINT text, const char* value) {
    char caption[captionLength];
    char pattern[templateLength];
    if (LoadStringA(module, IDS_CAPTION, caption, captionLength) <= 0) caption[0] = '\0';
    if (LoadStringA(module, text, pattern, templateLength) <= 0) pattern[0] = '\0';
    char message[messageLength];
    size_t length = 0;
    for (const char* at = pattern; *at != '\0' && length + 1 < sizeof(message); ++at) {
        if (at[0] == '^' && at[1] == '1') {
            for (const char* v = value; *v != '\0' && length + 1 < sizeof(message); ++v)
                message[length++] = *v;
            ++at;
        } else {
            message[length++] = *at;
        }
    }
    message[length] = '\0';
    MessageBoxA(owner, message, caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

bool pathBesideModule(const char* modulePath, const char* name, char* path, size_t size) {
    if (path == nullptr || size == 0) return false;
    path[0] = '\0';
    if (modulePath == nullptr || name == nullptr) return false;
    const size_t folder = folderLength(modulePath);
    const size_t nameLength = std::strlen(name);
    if (folder >= size || nameLength >= size - folder) return false;
    std::memcpy(path, modulePath, folder);
    std::memcpy(path + folder, name, nameLength + 1);
    return true;
}

void openHelpFile(HINSTANCE module, HWND owner) {
    char modulePath[MAX_PATH + 4];
    const DWORD length = GetModuleFileNameA(module, modulePath, MAX_PATH);
    // A full buffer means a cut path (not even terminated on older Windows):
    // its folder is unknown.
    if (length == 0 || length >= MAX_PATH) {
        const size_t shown = length == 0 ? 0 : MAX_PATH - 1;
        std::memcpy(modulePath + shown, "...", 4);
        showHelpMessage(module, owner, IDS_HELP_NOT_FOUND, modulePath);
        return;
    }
    modulePath[length] = '\0';
    char path[MAX_PATH];
    if (pathBesideModule(modulePath, helpFileName, path, sizeof(path)) && fileIsThere(path)) {
        WinHelpA(owner, path, HELP_FORCEFILE, 0);
        return;
    }
    if (pathBesideModule(modulePath, helpPageName, path, sizeof(path)) && fileIsThere(path)) {
        const HINSTANCE started = ShellExecuteA(owner, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<intptr_t>(started) <= 32)
            showHelpMessage(module, owner, IDS_HELP_NOT_OPENED, path);
        return;
    }
    modulePath[folderLength(modulePath)] = '\0';
    showHelpMessage(module, owner, IDS_HELP_NOT_FOUND, modulePath);
}
