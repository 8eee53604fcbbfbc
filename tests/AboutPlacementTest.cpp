// The About box, the placement rule shared by every dialog, and the help:
// which file opens, and how. Placements are worked by hand from the rule: x = left +
// max(0, free width) / 2 − b, y = top + max(0, free height) / 3, then kept
// off the right and bottom screen edges.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "platform/DialogTesting.h"
#include "resources/ResourceIds.h"
#include "ui/AboutBox.h"
#include "ui/DialogPlacement.h"
#include "ui/Help.h"

using namespace testing_support;

namespace {

// Checks where dialogs are placed, how the About box opens and closes, and how help is found, all
// against a simulated platform. A test first sets the state, such as the screen size, the module
// path or the files present, then calls the code and reads back windows, requests and message
// boxes. Since a modal dialog blocks its caller, setDialogUser installs a function that plays the
// user while the dialog is open. State carries over from one loop pass to the next, so loops reset
// it or set anew whatever they depend on.
class PlacementTest : public PluginTest {};

// First case: the owner is 800 wide and the dialog 300, so 500 are free and x = 100 + 250 - 12 =
// 338; 400 are free in height, so y = 100 + 133 = 233. The division by 3 drops the remainder. Only
// a dialog that crosses the right or bottom edge is moved back, and then not below 0, which is why
// a plain left - b may stay at -18.
TEST_F(PlacementTest, DialogsAreCentredOverTheirOwnerAndKeptOnTheScreen) {
    // The caption button width and the system menu together decide b. ownerClient is ignored when
    // owner is false.
    struct Case {
        const char* why;
        int captionButton;
        bool systemMenu;
        bool owner;
        RECT ownerClient;
        int width, height;
        int screenWidth, screenHeight;
        int x, y;
    } cases[] = {
        {"no system menu: b = 18 - 6", 18, false, true, {100, 100, 900, 700}, 300, 200, 1920, 1080,
         338, 233},
        {"system menu: b = 18", 18, true, true, {100, 100, 900, 700}, 300, 200, 1920, 1080, 332, 233},
        {"SM_CXSIZE 20 without system menu: b = 14", 20, false, true, {100, 100, 900, 700}, 300, 200,
         1920, 1080, 336, 233},
        {"free height 300 gives 100", 18, true, true, {0, 50, 600, 550}, 300, 200, 1920, 1080, 132,
         150},
        {"owner narrower than the dialog: x = left - b", 18, true, true, {500, 100, 700, 400}, 300,
         100, 1920, 1080, 482, 166},
        {"narrow owner at the screen's left: x may be negative", 18, true, true, {0, 0, 200, 300},
         300, 100, 1920, 1080, -18, 66},
        {"owner at the right edge: right edges meet", 18, true, true, {1500, 100, 1900, 500}, 600,
         200, 1920, 1080, 1320, 166},
        {"dialog wider than the screen: x = 0", 18, true, true, {100, 100, 400, 400}, 600, 100, 500,
         1080, 0, 166},
        {"dialog taller than the screen: y = 0", 18, true, true, {0, 0, 800, 600}, 300, 1200, 1920,
         1080, 232, 0},
        {"bottom edge kept on the screen", 18, true, true, {0, 700, 800, 1000}, 300, 400, 1920, 1080,
         232, 680},
        {"no owner: the desktop", 18, true, false, {0, 0, 0, 0}, 300, 200, 1920, 1080, 792, 293},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Set for each case, because one of them uses a screen only 500 wide that must not carry
        // over to the next.
        platform::setScreenSize(c.screenWidth, c.screenHeight);
        platform::setCaptionButtonWidth(c.captionButton);
        HWND owner = c.owner ? platform::createTopWindow(c.ownerClient) : nullptr;
        const uint32_t style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME | (c.systemMenu ? WS_SYSMENU : 0);
        // The dialog starts at 7, 9, which is no case's expected position, so a centerDialog that
        // moved nothing would fail every case.
        HWND dialog = platform::createBareDialog(owner, {7, 9, 7 + c.width, 9 + c.height}, style);
        centerDialog(dialog);
        const RECT rect = platform::windowRect(dialog);
        EXPECT_EQ(rect.left, c.x);
        EXPECT_EQ(rect.top, c.y);
        // Centring may move the dialog but must leave its size alone.
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        // The dialog is destroyed while its owner still exists.
        platform::destroyTestWindow(dialog);
        if (owner != nullptr) platform::destroyTestWindow(owner);
    }
}

class AboutBoxTest : public PluginTest {};

TEST_F(AboutBoxTest, OpensOverTheHostsWindowWithTheVersionAndClosesOnOkAndEscape) {
    // A client area of 800 × 600, which leaves 524 and 332 free around a box of 276 × 268.
    host.hostWindow = platform::createTopWindow({200, 150, 1000, 750});
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "OK");
        // Clears what the previous pass left behind. The host window is made once before the loop
        // and is still needed afterwards.
        platform::resetTestState();
        // Counts the openings. Without it a box that never opened would pass, since the checks
        // inside the function below would simply not run.
        int shown = 0;
        platform::setDialogUser([&](HWND dialog, const std::string& name) {
            ++shown;
            EXPECT_EQ(name, "IDD_ABOUT");
            // For a popup window GetParent returns the owner, which is what is being checked here.
            EXPECT_EQ(GetParent(dialog), host.hostWindow);
            EXPECT_EQ(platform::controlText(dialog, IDC_ABOUT_VERSION), "Version 1.5.2");
            // 180 × 161 units are 270 × 262 pixels, 276 × 268 with the frame;
            // no system menu, so b = 12.
            const RECT rect = platform::windowRect(dialog);
            EXPECT_EQ(rect.left, 450);  // 200 + 524 / 2 - 12
            EXPECT_EQ(rect.top, 260);   // 150 + 332 / 3
            EXPECT_EQ(rect.right - rect.left, 276);
            EXPECT_EQ(rect.bottom - rect.top, 268);
            if (escape) platform::pressEscape(dialog);
            else platform::click(dialog, IDOK);
        });
        // Leaving with Escape is no error to the host either, so both passes expect noErr.
        EXPECT_EQ(host.callAbout(), noErr);
        EXPECT_EQ(shown, 1);
        // The dialog's own result: the button's id.
        platform::setDialogUser([&](HWND dialog, const std::string&) {
            if (escape) platform::pressEscape(dialog);
            else platform::click(dialog, IDOK);
        });
        EXPECT_EQ(DialogBoxParamA(nullptr, "IDD_ABOUT", host.hostWindow, aboutDialogProc, 0),
                  escape ? IDCANCEL : IDOK);
    }
    platform::destroyTestWindow(host.hostWindow);
    // The fixture's host outlives this window, so it must not keep the handle of a destroyed one.
    host.hostWindow = nullptr;
}

// Calls the dialog procedure directly with messages it has no use for, while the box is open.
// FALSE tells the dialog manager that a message was not handled.
TEST_F(AboutBoxTest, OtherCommandsLeaveItOpen) {
    platform::setDialogUser([&](HWND dialog, const std::string&) {
        // The low word of wParam is the control's id and the high word the notification code, so
        // this is a command from the version line instead of a button.
        EXPECT_EQ(aboutDialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDC_ABOUT_VERSION, 0), 0),
                  FALSE);
        EXPECT_EQ(aboutDialogProc(dialog, WM_HSCROLL, 0, 0), FALSE);
        // The control can still be read, with its text intact, so neither message closed the box.
        EXPECT_EQ(platform::controlText(dialog, IDC_ABOUT_VERSION), "Version 1.5.2");
        platform::click(dialog, IDOK);
    });
    // Runs without an owner. The IDOK comes from the click at the end of the function above.
    EXPECT_EQ(DialogBoxParamA(nullptr, "IDD_ABOUT", nullptr, aboutDialogProc, 0), IDOK);
}

// Everything after the last separator of the module path is replaced by the file name. Backslash,
// slash and the colon of a drive all count as separators, and a bare module name gives a bare file
// name.
TEST(HelpPathTest, HelpFileLiesInTheModulesDriveAndFolder) {
    struct Case {
        const char* module;
        const char* name;
        // The size counts the terminator: "C:\zelvocolor.hlp" has 17 characters, so 18 is enough
        // and 17 is not. In the last case even the folder, 5 characters long, exceeds the buffer
        // of 3.
        size_t size;
        const char* expected;  // null: nothing fits
    } cases[] = {
        {"C:\\Program Files\\Host\\Plug-ins\\ZelvoColor.8bf", helpFileName, 260,
         "C:\\Program Files\\Host\\Plug-ins\\zelvocolor.hlp"},
        {"C:\\Program Files\\Host\\Plug-ins\\ZelvoColor.8bf", helpPageName, 260,
         "C:\\Program Files\\Host\\Plug-ins\\zelvocolor.html"},
        {"/usr/lib/zelvo/ZelvoColor.so", helpFileName, 260, "/usr/lib/zelvo/zelvocolor.hlp"},
        {"C:ZelvoColor.8bf", helpFileName, 260, "C:zelvocolor.hlp"},
        {"ZelvoColor.8bf", helpPageName, 260, "zelvocolor.html"},
        {"C:\\ZelvoColor.8bf", helpFileName, 18, "C:\\zelvocolor.hlp"},  // 17 characters and the terminator
        {"C:\\ZelvoColor.8bf", helpFileName, 17, nullptr},
        {"C:\\ZelvoColor.8bf", helpPageName, 18, nullptr},  // one more than the .hlp
        {"C:\\a\\", helpFileName, 3, nullptr},
    };
    for (const Case& c : cases) {
        char path[300];
        // Fills the buffer with a known byte so that a write beyond the stated size shows up. The
        // array of 300 is larger than the greatest size used, 260, so the byte at path[c.size]
        // exists.
        std::memset(path, 'x', sizeof(path));
        const bool fits = pathBesideModule(c.module, c.name, path, c.size);
        EXPECT_EQ(fits, c.expected != nullptr) << c.module << " " << c.size;
        // A path that does not fit leaves an empty string, not a shortened path that might name
        // some other file.
        EXPECT_STREQ(path, c.expected != nullptr ? c.expected : "") << c.module;
        EXPECT_EQ(path[c.size], 'x') << "nothing written past the buffer";
    }
}

class HelpTest : public PluginTest {};

// Ends with a backslash, so file names can be appended directly and the message shows the folder
// in the same form.
const char* const pluginFolder = "C:\\Hosts\\Plug-ins\\";
// The texts are repeated here instead of being read from the string table, so a change to the
// table fails these tests until both agree. Each one stops where ^1 stood.
const std::string notFound =
    "No help for Zelvo Color was found. The help is looked for beside the plug-in, as "
    "zelvocolor.hlp or zelvocolor.html in its folder:\n\n";
const std::string notOpened = "The help page of Zelvo Color could not be opened:\n\n";
const std::string openWithBrowser = "\n\nPlease open it with a web browser.";

// The help file when it is there, else the page, else a word of where help
// was looked for; whatever happens, every window is the owner's.
TEST_F(HelpTest, TheHelpFileElseThePageElseAMessageNamingTheFolder) {
    const std::string hlp = std::string(pluginFolder) + "zelvocolor.hlp";
    const std::string page = std::string(pluginFolder) + "zelvocolor.html";
    struct Case {
        bool hlpThere, pageThere;
        // ShellExecute reports success by a value above 32, so 33 and 32 are the two sides of the
        // border. Cases in which no page is opened do not use it.
        intptr_t shellResult;
        const char* expected;  // "winhelp", "page" or the message box's text
    } cases[] = {
        {true, true, 42, "winhelp"},
        {true, false, 42, "winhelp"},
        {false, true, 42, "page"},
        {false, true, 33, "page"},                 // the least success
        {false, true, 32, "not opened"},           // the greatest failure
        {false, true, 31, "not opened"},           // no program for pages
        {false, false, 42, "not found"},
    };
    const HWND owner = platform::createTopWindow({0, 0, 400, 300});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hlpThere ? "hlp " : "") + (c.pageThere ? "page " : "") +
                     std::to_string(c.shellResult));
        // Has to come before the setup below, so that files, requests and message boxes of the
        // previous case are not counted in this one.
        platform::resetTestState();
        platform::setModulePath(std::string(pluginFolder) + "ZelvoColor.8bf");
        if (c.hlpThere) platform::addPresentFile(hlp);
        if (c.pageThere) platform::addPresentFile(page);
        platform::setShellExecuteResult(c.shellResult);
        openHelpFile(moduleInstance, owner);
        const std::string expected = c.expected;
        // The sizes are checked with ASSERT because the code below reads element 0; a wrong count
        // ends the test before that.
        ASSERT_EQ(platform::helpRequests().size(), expected == "winhelp" ? 1u : 0u);
        // The page is tried only when the help file is missing, so with both present no shell
        // request may appear.
        ASSERT_EQ(platform::shellRequests().size(), c.pageThere && !c.hlpThere ? 1u : 0u);
        const bool box = expected == "not opened" || expected == "not found";
        ASSERT_EQ(platform::shownMessageBoxes().size(), box ? 1u : 0u);
        if (expected == "winhelp") {
            const platform::HelpRequest& help = platform::helpRequests()[0];
            EXPECT_EQ(help.file, hlp);
            EXPECT_EQ(help.command, UINT(HELP_FORCEFILE));
            EXPECT_EQ(help.data, 0u);
            EXPECT_EQ(help.owner, owner);
        }
        if (!platform::shellRequests().empty()) {
            const platform::ShellRequest& shell = platform::shellRequests()[0];
            EXPECT_EQ(shell.owner, owner);
            EXPECT_EQ(shell.operation, "open");
            EXPECT_EQ(shell.file, page);
            EXPECT_EQ(shell.parameters, "");
            EXPECT_EQ(shell.directory, "");
            EXPECT_EQ(shell.show, SW_SHOWNORMAL);
        }
        if (box) {
            const platform::ShownMessageBox& shown = platform::shownMessageBoxes()[0];
            // The two messages name different things: the folder that was searched when nothing
            // was found, but the full path of the page when it exists and did not open.
            EXPECT_EQ(shown.text, expected == "not found" ? notFound + pluginFolder
                                                          : notOpened + page + openWithBrowser);
            EXPECT_EQ(shown.caption, "Zelvo Color Filter Plugin");
            EXPECT_EQ(shown.owner, owner);
            EXPECT_EQ(shown.style, MB_OK | MB_ICONINFORMATION);
        }
    }
    platform::destroyTestWindow(owner);
}

// On the real file system: a folder named like the help file is no help file.
TEST_F(HelpTest, AFolderOfTheHelpFilesNameIsPassedOverForThePage) {
    // The process id keeps test runs that share the temporary directory from meeting in the same
    // folder.
    const std::string folder = ::testing::TempDir() + "zelvo-help-" + std::to_string(getpid()) + "/";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // This is the folder that bears the help file's name. A test for mere existence would take it
    // for the file and never reach the page.
    ASSERT_EQ(mkdir((folder + "zelvocolor.hlp").c_str(), 0700), 0);
    FILE* page = std::fopen((folder + "zelvocolor.html").c_str(), "w");
    ASSERT_NE(page, nullptr);
    std::fclose(page);
    // No file is announced with addPresentFile here; the answer comes from the real folders made
    // above.
    platform::setModulePath(folder + "ZelvoColor.so");
    openHelpFile(moduleInstance, nullptr);
    EXPECT_TRUE(platform::helpRequests().empty());
    ASSERT_EQ(platform::shellRequests().size(), 1u);
    EXPECT_EQ(platform::shellRequests()[0].file, folder + "zelvocolor.html");
    // rmdir removes only empty folders, so the contents go before the folder that holds them.
    std::remove((folder + "zelvocolor.html").c_str());
    rmdir((folder + "zelvocolor.hlp").c_str());
    rmdir(folder.c_str());
}

// Works the limits of a 260-byte path buffer, 259 characters and the terminator. In the first case
// folder and help file make 244 + 14 = 258, which fits; in the second they make 261, so the
// message names the folder. In the last two the module path itself is too long: its first 259
// characters are shown, followed by "..." to mark the cut, even if they end inside the file name.
TEST_F(HelpTest, ModulePathsThatCannotHoldTheHelpFileSayWhereTheyLookedAsFarAsKnown) {
    const std::string deep = "C:\\" + std::string(240, 'd') + "\\";
    struct Case {
        std::string module;
        std::string shown;  // the folder in the message, or "" when WinHelp opens
    } cases[] = {
        {deep + "Z.8bf", ""},                                                   // 250 characters
        {"C:\\" + std::string(243, 'd') + "\\" + std::string(10, 'z'),
         "C:\\" + std::string(243, 'd') + "\\"},                                // folder 247 + 14 > 259
        {"C:\\" + std::string(300, 'd') + "\\Z.8bf", "C:\\" + std::string(256, 'd') + "..."},  // cut
        {"C:\\" + std::string(251, 'd') + "\\" + std::string(5, 'z'),
         "C:\\" + std::string(251, 'd') + "\\" + std::string(4, 'z') + "..."},  // 260: a full buffer
    };
    for (const Case& c : cases) {
        platform::resetTestState();
        platform::setModulePath(c.module);
        // The file is present in every case, but only the first module lies in its folder.
        platform::addPresentFile(deep + "zelvocolor.hlp");
        openHelpFile(moduleInstance, nullptr);
        EXPECT_EQ(platform::helpRequests().size(), c.shown.empty() ? 1u : 0u) << c.module.size();
        // EXPECT does not stop the test, so an empty list has to be ruled out before its first
        // element is read.
        if (c.shown.empty() && !platform::helpRequests().empty()) {
            EXPECT_EQ(platform::helpRequests()[0].file, deep + "zelvocolor.hlp");
        }
        if (!c.shown.empty()) {
            ASSERT_EQ(platform::shownMessageBoxes().size(), 1u) << c.module.size();
            EXPECT_EQ(platform::shownMessageBoxes()[0].text, notFound + c.shown) << c.module.size();
        }
    }
}

}  // namespace
