// The global-memory, message-box, dialog, metrics, help and file calls of the
// native stand-in with the test controls of Testing.h and DialogTesting.h:
// allocation counts and planned failures, lock balance per value, live and
// peak bytes, a log of the message boxes with a scripted answer, the user in
// front of the dialogs, the screen, caption buttons and module path, the
// dialogs, help files and pages the plug-in asked for, and files that tests
// declare present. Part of zelvo_core, the
// plug-in's code as the tests, benchmarks and test tools link it; the module
// has platform/PlainWin32.cpp.
#ifndef _WIN32

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/DialogTesting.h"
#include "platform/NativeDialogs.h"
#include "platform/NativeWin32.h"
#include "platform/Testing.h"

namespace {

// The live block and byte counts outlast resetTestState, since blocks allocated before a reset can
// be freed after it. The rest starts afresh there.
struct TestState {
    int liveBlocks = 0;
    int allocationCount = 0;
    int failFrom = 0;  // absolute allocation number, 0 = never
    // The last failing allocation number, itself included.
    int failUntil = 0;
    std::unordered_set<size_t> failSizes;  // GlobalAlloc of these sizes fails
    int messageBoxAnswer = IDYES;
    std::vector<platform::ShownMessageBox> boxes;
    std::unordered_map<const void*, int> lockBalance;
    size_t liveBytes = 0;
    size_t peakBytes = 0;
};

// Made on first use, so it is ready even for an allocation during the start-up of another source
// file's globals.
TestState& testState() {
    static TestState state;
    return state;
}

// The user is the one member resetTestState leaves alone; a test takes it away by setting an empty
// one.
struct DialogRecord {
    platform::DialogUser user;
    int captionButtonWidth = platform::defaultCaptionButtonWidth;
    std::string modulePath;  // empty: the path of the loaded module
    std::vector<std::string> opened;  // template names, in order
    std::vector<platform::HelpRequest> help;
    std::vector<platform::ShellRequest> shell;
    intptr_t shellResult = 42;
    std::unordered_set<std::string> presentFiles;
};

DialogRecord& dialogRecord() {
    static DialogRecord record;
    return record;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    auto& state = testState();
    // Counted before the failure checks, so a refused call has a number too and a planned run of
    // failures moves on with each attempt.
    ++state.allocationCount;
    if (state.failFrom != 0 && state.allocationCount >= state.failFrom &&
        state.allocationCount <= state.failUntil)
        return nullptr;
    if (state.failSizes.count(bytes) != 0) return nullptr;
    HGLOBAL block = platform::allocateGlobal(flags, bytes);
    if (block == nullptr) return nullptr;
    ++state.liveBlocks;
    // Adds the size asked for, while GlobalFree takes off the size freeGlobal reports; the two
    // have to agree for the count to return to where it was.
    state.liveBytes += bytes;
    if (state.liveBytes > state.peakBytes) state.peakBytes = state.liveBytes;
    return block;
}

LPVOID GlobalLock(HGLOBAL memory) {
    // Counted whatever lockGlobal then makes of the value, so locks on things that are not handles
    // show up as well. A value not seen before starts at 0.
    ++testState().lockBalance[memory];
    return platform::lockGlobal(memory);
}

BOOL GlobalUnlock(HGLOBAL memory) {
    --testState().lockBalance[memory];
    return platform::unlockGlobal(memory);
}

HGLOBAL GlobalHandle(const void* memory) { return platform::globalHandleOf(memory); }

HGLOBAL GlobalFree(HGLOBAL memory) {
    size_t freedBytes = 0;
    HGLOBAL result = platform::freeGlobal(memory, &freedBytes);
    // A null result means the block is gone; any other result leaves it live, and the counts with
    // it.
    if (result == nullptr) {
        --testState().liveBlocks;
        testState().liveBytes -= freedBytes;
    }
    return result;
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    auto& state = testState();
    platform::ShownMessageBox box;
    box.text = text != nullptr ? text : "";
    // Keeps a null caption apart from an empty one, which look alike in the stored string.
    box.defaultCaption = caption == nullptr;
    box.caption = caption != nullptr ? caption : "";
    box.style = type;
    box.owner = owner;
    state.boxes.push_back(box);
    // The scripted answer goes in by address, so the sink can put another in its place. The box is
    // logged before that, whatever the answer.
    int answer = state.messageBoxAnswer;
    platform::messageSinkAnswer(box.text.c_str(), caption, type, &answer);
    return answer;
}

INT_PTR DialogBoxParamA(HINSTANCE, const char* templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam) {
    // Logged before the dialog runs, so one that fails to open is listed too, and an outer dialog
    // comes before those opened from it.
    dialogRecord().opened.emplace_back(templateName != nullptr ? templateName : "");
    const platform::DialogUser user = dialogRecord().user;  // a copy: the user may set another one
    return platform::runModalDialog(templateName, owner, dialogProc, initParam, user);
}

int GetSystemMetrics(int index) {
    return platform::systemMetric(index, dialogRecord().captionButtonWidth);
}

DWORD GetModuleFileNameA(HINSTANCE, char* fileName, DWORD size) {
    const std::string& path = dialogRecord().modulePath;
    return platform::copyModulePath(path.empty() ? platform::loadedModulePath() : path, fileName,
                                    size);
}

BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, uintptr_t data) {
    dialogRecord().help.push_back({owner, helpFile != nullptr ? helpFile : "", command, data});
    return FALSE;  // there is no help viewer here
}

HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file,
                        const char* parameters, const char* directory, int show) {
    auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    // Null strings are stored as empty ones, because building a std::string from a null pointer is
    // undefined.
    dialogRecord().shell.push_back(
        {owner, text(operation), text(file), text(parameters), text(directory), show});
    return reinterpret_cast<HINSTANCE>(dialogRecord().shellResult);
}

DWORD GetFileAttributesA(const char* fileName) {
    // Compares the path character by character, so another spelling of the same file is not found
    // here and goes on to the file system.
    if (fileName != nullptr && dialogRecord().presentFiles.count(fileName) != 0)
        return FILE_ATTRIBUTE_NORMAL;
    return platform::fileAttributes(fileName);
}

namespace platform {

void resetTestState() {
    auto& state = testState();
    state.allocationCount = 0;
    state.failFrom = 0;
    state.failUntil = 0;
    state.failSizes.clear();
    state.messageBoxAnswer = IDYES;
    state.boxes.clear();
    // The screen size is kept as the desktop window's rectangle and not in these records, so it
    // has to be put back separately.
    setScreenSize(defaultScreenWidth, defaultScreenHeight);
    dialogRecord().captionButtonWidth = defaultCaptionButtonWidth;
    dialogRecord().modulePath.clear();
    dialogRecord().opened.clear();
    dialogRecord().help.clear();
    dialogRecord().shell.clear();
    dialogRecord().shellResult = 42;
    dialogRecord().presentFiles.clear();
    // A lock taken before a reset and released after it leaves a balance of -1, so resets belong
    // where nothing is locked.
    state.lockBalance.clear();
    // Blocks still live count towards the new peak, which would otherwise start below the present
    // use.
    state.peakBytes = state.liveBytes;
}

const std::vector<ShownMessageBox>& shownMessageBoxes() { return testState().boxes; }

void setMessageBoxAnswer(int answer) { testState().messageBoxAnswer = answer; }

// Sizes add up: each call adds one more that fails, and the planned failures by number work
// alongside.
void failGlobalAllocationsOfSize(size_t bytes) { testState().failSizes.insert(bytes); }

void failGlobalAllocation(int nth, int count) {
    auto& state = testState();
    if (nth <= 0) {
        state.failFrom = state.failUntil = 0;
        return;
    }
    // Turns the count from now into absolute numbers: after 10 allocations, nth 3 and count 2 make
    // calls 13 and 14 fail. A count below 1 is taken as 1. A new plan replaces the old one.
    state.failFrom = state.allocationCount + nth;
    state.failUntil = state.failFrom + (count > 0 ? count : 1) - 1;
}

int globalAllocationCount() { return testState().allocationCount; }

int liveGlobalBlocks() { return testState().liveBlocks; }

int lockBalance(const void* value) {
    // Looks the value up with find, so that asking does not add an entry.
    auto found = testState().lockBalance.find(value);
    return found == testState().lockBalance.end() ? 0 : found->second;
}

size_t liveGlobalBytes() { return testState().liveBytes; }

size_t peakGlobalBytes() { return testState().peakBytes; }

const std::vector<std::string>& openedDialogs() { return dialogRecord().opened; }

const std::vector<HelpRequest>& helpRequests() { return dialogRecord().help; }

void addPresentFile(const std::string& path) { dialogRecord().presentFiles.insert(path); }

const std::vector<ShellRequest>& shellRequests() { return dialogRecord().shell; }

void setShellExecuteResult(intptr_t result) { dialogRecord().shellResult = result; }

// Takes effect with the next dialog; one already open goes on with the copy it was given.
void setDialogUser(DialogUser user) { dialogRecord().user = std::move(user); }

void setScreenSize(int width, int height) { desktopWindow().rect = {0, 0, width, height}; }

void setCaptionButtonWidth(int width) { dialogRecord().captionButtonWidth = width; }

void setModulePath(const std::string& path) { dialogRecord().modulePath = path; }

}  // namespace platform

#endif
