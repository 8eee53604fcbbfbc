// Steps, one a line ('#' starts a comment):
//   page basic|advanced|about  wait for that dialog, owned by the host window
//   type ID TEXT               focus the edit box, type TEXT, move the focus on
//   scroll ID ACTION [THUMB]   left right lineleft lineright pageleft pageright
//                              thumbposition thumbtrack endscroll
//   click ID                   a button, radio button or check box (done, or a
//                              box it opened on show, within 2 seconds)
//   escape                     the Escape key on the focused control
//   expect-text ID TEXT        (TEXT may be empty)
//   expect-position ID N | expect-range ID MIN MAX | expect-checked ID 0|1
//   expect-over-host           the dialog is owned by the host window and lies over it
//   expect-help PATH           the last WinHelpA call: PATH, HELP_FORCEFILE, data 0, the dialog
//   expect-no-help             no WinHelpA call so far
//   expect-texts-fit           every static text and button caption of the dialog
//                              fits its control at the control's font (below)
//   picture NAME               saves NAME.bmp of the dialog as drawn on the screen
//   box TEXT-START BUTTON      a message box captioned "Zelvo Color Filter Plugin"
//                              whose text starts so; BUTTON yes, no or ok
// A step that ends a dialog waits until its window is gone.
#ifdef _WIN32

#include "tests/windows/DialogUser.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "resources/ResourceIds.h"

namespace {

// The help record is written on the plug-in's thread and read on the watcher's.
struct Lock {
    CRITICAL_SECTION section;
    Lock() { InitializeCriticalSection(&section); }
};
// Holds the section for a scope, so the steps that return early on a failure release it as well.
struct Locked {
    explicit Locked(Lock& lock) : section(&lock.section) { EnterCriticalSection(section); }
    ~Locked() { LeaveCriticalSection(section); }
    CRITICAL_SECTION* section;
};

constexpr DWORD waitLimit = 20000;  // milliseconds for a dialog to appear or close
constexpr UINT clickWait = 2000;    // milliseconds for a click to be done
const char* const boxCaption = "Zelvo Color Filter Plugin";

// Steps, picture directory and host are set before the thread starts. The flags failed and done
// are written on the watcher's thread and read by finishDialogUser once that thread has ended.
// Only the help record changes hands while both threads run, which is why it alone has a lock.
struct Watcher {
    std::vector<std::string> steps;
    std::string pictures;
    HWND host = nullptr;
    DWORD hostThread = 0;
    HANDLE thread = nullptr;
    bool failed = false;
    size_t done = 0;
    Lock helpLock;
    bool helpCalled = false;
    HWND helpOwner = nullptr;
    std::string helpFile;
    UINT helpCommand = 0;
    // Starts at a value expect-help would refuse, since it asks for 0.
    ULONG_PTR helpData = 1;
};
Watcher watcher;

// Reports the step, counted from 1, and marks the run as failed. It does not end the step it is
// called from: callers that cannot go on must return, while others carry on and may report more.
// The loop in watch then stops before the next step.
void fail(const std::string& message) {
    std::fprintf(stderr, "USER FAIL (step %u: %s): %s\n", unsigned(watcher.done + 1),
                 watcher.done < watcher.steps.size() ? watcher.steps[watcher.done].c_str() : "",
                 message.c_str());
    std::fflush(stderr);
    watcher.failed = true;
}

std::string className(HWND window) {
    char name[64] = {0};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

// The message is handled on the window's own thread, so this waits until that thread takes
// messages. Texts longer than 1023 characters are cut.
std::string textOf(HWND window) {
    char text[1024] = {0};
    SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    return text;
}

// Tells the dialogs apart by their controls, not their titles: the basic page is the one with the
// button to the advanced page, and the other way round. Whatever matches none of the three counts
// as a message box, so a new dialog of the plug-in needs a test here.
std::string kindOf(HWND dialog) {
    const LONG style = GetWindowLongA(dialog, GWL_STYLE);
    if (GetDlgItem(dialog, IDC_ADVANCED_PAGE) != nullptr) return "basic";
    if (GetDlgItem(dialog, IDC_BASIC_PAGE) != nullptr) return "advanced";
    // WS_CAPTION is made of two style bits, of which a plain border sets one, so the whole mask is
    // compared.
    if ((style & WS_CAPTION) != WS_CAPTION && GetDlgItem(dialog, IDC_ABOUT_VERSION) != nullptr)
        return "about";
    return "box";
}

// Carries the wanted kind into the window enumeration and the match out of it.
struct Search {
    std::string kind;
    HWND found;
};

// TRUE goes on to the next window and FALSE ends the enumeration at the first match. Windows of
// other threads are passed over, so dialogs of other programs do not count. The class #32770 is
// the system's dialog class, which message boxes have too.
BOOL CALLBACK findDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (GetWindowThreadProcessId(window, nullptr) != watcher.hostThread) return TRUE;
    if (!IsWindowVisible(window) || className(window) != "#32770") return TRUE;
    if (kindOf(window) != search->kind) return TRUE;
    search->found = window;
    return FALSE;
}

// Looks every 50 milliseconds, 400 times at most, and returns null after that; the caller has to
// report it.
HWND waitForDialog(const std::string& kind) {
    for (DWORD waited = 0; waited < waitLimit; waited += 50) {
        Search search{kind, nullptr};
        EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            Sleep(200);  // let it finish drawing
            return search.found;
        }
        Sleep(50);
    }
    return nullptr;
}

// Looks once without waiting, for the clean-up, where finding nothing is the normal end.
HWND waitForDialogQuick(const std::string& kind) {
    Search search{kind, nullptr};
    EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A hidden window counts as closed, so this can return before the window is destroyed.
void waitUntilClosed(HWND dialog) {
    for (DWORD waited = 0; waited < waitLimit; waited += 50) {
        if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return;
        Sleep(50);
    }
    fail("the dialog did not close");
}

int scrollAction(const std::string& name) {
    const char* names[] = {"lineleft", "lineright", "pageleft", "pageright", "thumbposition",
                           "thumbtrack", "left", "right", "endscroll"};
    // The place in the list is the scroll code itself: "pageright" is at 3, the value of
    // SB_PAGERIGHT. The list must therefore keep this order, with "left" and "right" after the
    // thumb actions.
    for (int i = 0; i < 9; ++i)
        if (name == names[i]) return i;  // SB_LINELEFT (0) to SB_ENDSCROLL (8)
    return -1;
}

// Reports a missing control but still returns null, so each caller tests the result before using
// it.
HWND control(HWND dialog, int id) {
    HWND window = GetDlgItem(dialog, id);
    if (window == nullptr) fail("no control " + std::to_string(id));
    return window;
}

bool savePicture(HWND dialog, const std::string& name) {
    // The pixels are later copied from the screen, so the dialog is redrawn and given time to
    // appear. Anything lying over it would be in the picture.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    RECT rect;
    GetWindowRect(dialog, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // first.
    SelectObject(memory, previous);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows of a bitmap file are filled up to a multiple of 4 bytes: a width of 5 needs 15, and 18
    // with the two lowest bits cleared gives 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    std::vector<char> pixels(size_t(rowBytes) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // With 24 bits a pixel there is no colour table, so the pixels follow the two headers
    // directly, at 14 + 40 = 54.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    const std::string path = watcher.pictures + "\\" + name + ".bmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fwrite(&file, sizeof(file), 1, out);
    std::fwrite(&header, sizeof(header), 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    return std::fclose(out) == 0;
}

// Whether a control's text fits it, in pixels, at the font the control
// draws with. A static text is laid out as it draws (words wrapped in its
// width) and must not need more width or height than the control has. A
// push button's caption must fit inside its border; a check box's or radio
// button's beside its box and the gap after it; a group box's caption in its
// top edge, short of the corners and the gaps that frame it. Returns the
// failures, one line each.
struct FitCheck {
    // Belongs to the caller, which gets it before the enumeration and releases it afterwards.
    HDC dc;
    std::string failures;
    int checked = 0;
};

BOOL CALLBACK checkTextFits(HWND control, LPARAM parameter) {
    auto* check = reinterpret_cast<FitCheck*>(parameter);
    const std::string kind = className(control);
    const std::string text = textOf(control);
    // Controls without text and of other classes are passed over and not counted as checked.
    if (text.empty() || (kind != "Static" && kind != "Button")) return TRUE;
    RECT client;
    GetClientRect(control, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    // Measured with the control's own font, as the context's default font would give other sizes.
    // The previous font is put back before the function returns, so the context is left as it was
    // found.
    HGDIOBJ previous = SelectObject(check->dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics;
    GetTextMetricsA(check->dc, &metrics);
    SIZE extent{0, 0};
    GetTextExtentPoint32A(check->dc, text.c_str(), int(text.size()), &extent);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    int needWidth = extent.cx, needHeight = extent.cy;
    if (kind == "Static") {
        // DT_CALCRECT draws nothing and only sets the rectangle. The bottom grows with the wrapped
        // lines, and the right edge moves out past the given width if a single word is too long
        // for it, so both kinds of overflow show.
        RECT laid{0, 0, width, 0};
        DrawTextA(check->dc, text.c_str(), -1, &laid, DT_CALCRECT | DT_WORDBREAK);
        needWidth = laid.right;
        needHeight = laid.bottom;
    } else {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            // With a caption of 80 pixels, a box of 15 and an average character of 6, the control
            // needs 80 + 15 + 3 = 98.
            needWidth += GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2;
            break;
        case BS_GROUPBOX:
            needWidth += 2 * metrics.tmAveCharWidth;
            needHeight = 0;  // the caption sits on the frame, whatever its height
            break;
        default:  // push buttons
            needWidth += 2 * GetSystemMetrics(SM_CXEDGE);
            break;
        }
    }
    SelectObject(check->dc, previous);
    ++check->checked;
    // An exact fit passes; only needing more than the control has is a failure. Failures are
    // gathered and the enumeration goes on, so one run names every text that does not fit.
    if (needWidth > width || needHeight > height)
        check->failures += "  \"" + text + "\" needs " + std::to_string(needWidth) + " x " +
                           std::to_string(needHeight) + " pixels, its control has " +
                           std::to_string(width) + " x " + std::to_string(height) + "\n";
    return TRUE;
}

// One step on the dialog on show (`dialog` changes with "page" and "box").
void perform(const std::string& step, HWND* dialog) {
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    // Takes the rest of the line after one separating space, so spaces inside the text are kept,
    // and a missing text comes out empty.
    auto rest = [&words]() {
        std::string text;
        std::getline(words, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        return text;
    };
    if (verb == "page") {
        std::string kind;
        words >> kind;
        *dialog = waitForDialog(kind);
        if (*dialog == nullptr) fail("no " + kind + " dialog appeared");
        return;
    }
    if (verb == "box") {
        std::string text = rest();
        // The last word is the button and all before it the text: "Are you sure? yes" splits into
        // "Are you sure?" and "yes".
        const size_t space = text.rfind(' ');
        const std::string button = text.substr(space + 1);
        text = text.substr(0, space);
        HWND box = waitForDialog("box");
        if (box == nullptr) return fail("no message box appeared");
        if (textOf(box) != boxCaption) fail("message box caption \"" + textOf(box) + "\"");
        // The text of a message box is in the static control with the id 0xFFFF.
        const std::string shown = textOf(GetDlgItem(box, 0xFFFF));
        // Only the start is compared, so a script can leave out a part that varies.
        if (shown.compare(0, text.size(), text) != 0) fail("message box text \"" + shown + "\"");
        // Any word but yes and no stands for the OK button.
        const int id = button == "yes" ? IDYES : button == "no" ? IDNO : IDOK;
        HWND pressed = GetDlgItem(box, id);
        if (pressed == nullptr) return fail("the message box has no button " + button);
        SendMessageA(pressed, BM_CLICK, 0, 0);
        waitUntilClosed(box);
        return;
    }
    // All the steps below need an open dialog, expect-no-help included. The handle of a dialog
    // that has since closed is caught here as well.
    if (*dialog == nullptr || !IsWindow(*dialog)) return fail("no dialog on show");
    int id = 0;
    // Steps without an ID leave the stream in a failed state if a word follows, so they read their
    // argument from the step itself and not from words.
    words >> id;
    if (verb == "type") {
        const std::string text = rest();
        HWND edit = control(*dialog, id);
        if (edit == nullptr) return;
        // SetFocus works only on windows of the calling thread. This message makes the dialog move
        // the focus on its own thread; TRUE says that the first argument is a window.
        SendMessageA(*dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        SendMessageA(edit, WM_CLEAR, 0, 0);
        // The cast keeps characters above 127 from being sign-extended into huge character codes.
        for (char c : text) SendMessageA(edit, WM_CHAR, WPARAM(uint8_t(c)), 1);
        SendMessageA(*dialog, WM_NEXTDLGCTL, 0, FALSE);  // Tab: the focus moves on
        // GetFocus would see only the watcher's own thread, so the focus is asked for by the
        // host's thread. An edit box that kept it would not have told the dialog that the typing
        // is over.
        GUITHREADINFO focus{};
        focus.cbSize = sizeof(focus);
        if (GetGUIThreadInfo(watcher.hostThread, &focus) && focus.hwndFocus == edit)
            fail("the focus stayed in the edit box");
    } else if (verb == "scroll") {
        std::string name;
        int thumb = 0;
        words >> name >> thumb;
        const int action = scrollAction(name);
        HWND bar = control(*dialog, id);
        if (action < 0) return fail("unknown scroll action " + name);
        if (bar != nullptr)
            SendMessageA(*dialog, WM_HSCROLL, MAKEWPARAM(action, thumb), reinterpret_cast<LPARAM>(bar));
    } else if (verb == "click") {
        HWND button = control(*dialog, id);
        if (button == nullptr) return;
        // These buttons end the dialog. Waiting for it to go keeps the next step from finding the
        // old window still on show.
        const bool ends =
            id == IDOK || id == IDCANCEL || id == IDC_BASIC_PAGE || id == IDC_ADVANCED_PAGE;
        // A click that opens a message box is not done until the box is
        // closed, which the next steps do: give up waiting after a while.
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, clickWait, &answer);
        if (ends) waitUntilClosed(*dialog);
    } else if (verb == "escape") {
        HWND focus = GetDlgItem(*dialog, IDOK);
        // Posted and not sent: the dialog's message loop turns Escape into a cancel, and it sees
        // only messages that come through the queue.
        PostMessageA(focus != nullptr ? focus : *dialog, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageA(focus != nullptr ? focus : *dialog, WM_KEYUP, VK_ESCAPE, 0xC0000001);
        waitUntilClosed(*dialog);
    } else if (verb == "expect-text") {
        const std::string expected = rest();
        HWND window = control(*dialog, id);
        if (window != nullptr && textOf(window) != expected)
            fail("control " + std::to_string(id) + " shows \"" + textOf(window) + "\", not \"" +
                 expected + "\"");
    } else if (verb == "expect-position") {
        int expected = 0;
        words >> expected;
        HWND bar = control(*dialog, id);
        if (bar != nullptr && GetScrollPos(bar, SB_CTL) != expected)
            fail("thumb at " + std::to_string(GetScrollPos(bar, SB_CTL)));
    } else if (verb == "expect-range") {
        int low = 0, high = 0, minimum = -1, maximum = -1;
        words >> low >> high;
        HWND bar = control(*dialog, id);
        if (bar != nullptr) GetScrollRange(bar, SB_CTL, &minimum, &maximum);
        if (minimum != low || maximum != high)
            fail("range " + std::to_string(minimum) + " to " + std::to_string(maximum));
    } else if (verb == "expect-checked") {
        int expected = 0;
        words >> expected;
        if (int(IsDlgButtonChecked(*dialog, id) == BST_CHECKED) != expected)
            fail("control " + std::to_string(id) + " check state");
    } else if (verb == "expect-over-host") {
        if (GetWindow(*dialog, GW_OWNER) != watcher.host) fail("not owned by the host window");
        RECT client, window;
        GetClientRect(watcher.host, &client);
        // Turns the host's client area into screen coordinates, the ones GetWindowRect uses; a
        // rectangle is mapped as two points.
        MapWindowPoints(watcher.host, nullptr, reinterpret_cast<POINT*>(&client), 2);
        GetWindowRect(*dialog, &window);
        const int offset = (window.left + window.right) / 2 - (client.left + client.right) / 2;
        // The dialog's centre may lie left of the host's by up to a caption button's width and one
        // pixel, but not right of it. With buttons 36 wide, offsets from -37 to 0 pass. Top and
        // bottom must stay inside the client area.
        if (offset > 0 || offset < -GetSystemMetrics(SM_CXSIZE) - 1 || window.top < client.top ||
            window.bottom > client.bottom)
            fail("not centred over the host window");
    } else if (verb == "expect-help") {
        // The path is cut from the step by the verb's length, as the attempt to read an ID has
        // already stopped the stream.
        const std::string expected = step.substr(std::strlen("expect-help "));
        Locked lock(watcher.helpLock);
        if (!watcher.helpCalled) return fail("WinHelpA was not called");
        if (watcher.helpFile != expected) fail("help file \"" + watcher.helpFile + "\"");
        if (watcher.helpCommand != HELP_FORCEFILE || watcher.helpData != 0)
            fail("help command " + std::to_string(watcher.helpCommand));
        if (watcher.helpOwner != *dialog) fail("help not owned by the dialog");
    } else if (verb == "expect-no-help") {
        Locked lock(watcher.helpLock);
        if (watcher.helpCalled) fail("WinHelpA was called for \"" + watcher.helpFile + "\"");
    } else if (verb == "expect-texts-fit") {
        FitCheck check{GetDC(*dialog), ""};
        EnumChildWindows(*dialog, checkTextFits, reinterpret_cast<LPARAM>(&check));
        ReleaseDC(*dialog, check.dc);
        std::fprintf(stderr, "%d texts checked\n", check.checked);
        // Without this a dialog whose controls were not found would pass with nothing measured.
        if (check.checked == 0) fail("no texts to check");
        if (!check.failures.empty()) fail("texts that do not fit their controls:\n" + check.failures);
    } else if (verb == "picture") {
        std::string name;
        // Read by a fresh stream from after "picture ", eight characters, because words has failed
        // on the name by now.
        std::istringstream(step.substr(8)) >> name;
        // A run started without a picture directory fails at this step.
        if (watcher.pictures.empty() || !savePicture(*dialog, name)) fail("cannot save " + name);
    } else {
        fail("unknown step");
    }
}

// Closes whatever is left open so that the run can end after a failure.
void closeEverything() {
    // Closing a dialog can bring back its owner or open another, so it looks again, up to 20 times
    // with a pause between. The first round that finds nothing ends it.
    for (int round = 0; round < 20; ++round) {
        bool any = false;
        for (const char* kind : {"basic", "advanced", "about", "box"}) {
            HWND left = waitForDialogQuick(kind);
            if (left == nullptr) continue;
            any = true;
            // Posted, so a dialog that does not answer cannot hold up the clean-up.
            PostMessageA(left, WM_COMMAND, IDCANCEL, 0);
        }
        if (!any) return;
        Sleep(200);
    }
}

// Runs the steps in order on a thread of its own, since the plug-in's thread is busy inside the
// dialogs. The dialog handle is kept between steps: "page" sets it and later steps use it.
DWORD WINAPI watch(void*) {
    HWND dialog = nullptr;
    // The count moves past a failing step too, so done alone does not tell success;
    // finishDialogUser looks at failed as well.
    for (watcher.done = 0; watcher.done < watcher.steps.size() && !watcher.failed; ++watcher.done)
        perform(watcher.steps[watcher.done], &dialog);
    if (watcher.failed) closeEverything();
    return 0;
}

// Takes the place of WinHelpA in the module, so no help viewer opens. It reports success, and the
// file name is copied because the caller's string may not outlast the call.
BOOL WINAPI recordHelp(HWND owner, LPCSTR file, UINT command, ULONG_PTR data) {
    Locked lock(watcher.helpLock);
    watcher.helpCalled = true;
    watcher.helpOwner = owner;
    watcher.helpFile = file != nullptr ? file : "";
    watcher.helpCommand = command;
    watcher.helpData = data;
    return TRUE;
}

}  // namespace

bool startDialogUser(const std::string& scriptPath, const std::string& pictureDirectory,
                     std::string* error) {
    std::ifstream script(scriptPath);
    if (!script) {
        *error = "cannot read " + scriptPath;
        return false;
    }
    std::vector<std::string> steps;
    for (std::string line; std::getline(script, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // A '#' starts a comment only as the first character after the indent; later in a line it
        // belongs to the step. Trailing spaces are already gone, so a TEXT cannot end in one.
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') continue;
        steps.push_back(line.substr(first));
    }
    return startDialogUserWith(steps, pictureDirectory, error);
}

// Must be called on the thread that will run the plug-in, because the watcher looks for dialogs
// only on the thread that made the host window.
bool startDialogUserWith(const std::vector<std::string>& steps, const std::string& pictureDirectory,
                         std::string* error) {
    watcher.steps = steps;
    watcher.pictures = pictureDirectory;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZelvoTestHost";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    RegisterClassA(&windowClass);
    watcher.host = CreateWindowExA(0, "ZelvoTestHost", "Zelvo test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   40, 30, 1000, 720, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (watcher.host == nullptr) {
        *error = "cannot make the host window";
        return false;
    }
    watcher.hostThread = GetCurrentThreadId();
    // Started last: the new thread reads the steps, the host and its thread id at once and without
    // a lock.
    watcher.thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    return watcher.thread != nullptr;
}

HWND dialogUserHostWindow() { return watcher.host; }

// Replaces the address of WinHelpA in the import table of a module that is already loaded. Only
// calls made through that module's table are caught. Returns false if the module does not import
// the function by name from user32.dll.
bool interceptHelp(HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<char*>(base + entry->Name), "user32.dll") != 0) continue;
        // Loading overwrites the FirstThunk list with addresses, so the names are read from the
        // original list where there is one. The two lists run in parallel, and the slot beside the
        // name is the one to change.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // A function imported by number has no name to compare, and its entry must not be
            // followed as a pointer to one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), "WinHelpA") != 0) continue;
            DWORD protection;
            // The table can lie in read-only memory, so the slot is made writable for the one
            // store and then given its old protection back.
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&recordHelp);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return true;
        }
    }
    return false;
}

// Call it after the plug-in's run: the wait, 40 seconds at most, handles no window messages, so a
// dialog still open on this thread could not answer the watcher. True only if every step was done
// and none failed.
bool finishDialogUser() {
    if (watcher.thread == nullptr) return false;
    if (WaitForSingleObject(watcher.thread, 2 * waitLimit) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "USER FAIL: the watcher did not finish\n");
        return false;
    }
    if (!watcher.failed && watcher.done != watcher.steps.size()) {
        std::fprintf(stderr, "USER FAIL: %u of %u steps done\n", unsigned(watcher.done),
                     unsigned(watcher.steps.size()));
        return false;
    }
    return !watcher.failed;
}

#endif
