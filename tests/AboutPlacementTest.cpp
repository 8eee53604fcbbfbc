// The About box, the placement rule shared by every dialog, and the help
// file's path. Placements are worked by hand from the rule: x = left +
// max(0, free width) / 2 − b, y = top + max(0, free height) / 3, then kept
// off the right and bottom screen edges.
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

class PlacementTest : public PluginTest {};

TEST_F(PlacementTest, DialogsAreCentredOverTheirOwnerAndKeptOnTheScreen) {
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
        platform::setScreenSize(c.screenWidth, c.screenHeight);
        platform::setCaptionButtonWidth(c.captionButton);
        HWND owner = c.owner ? platform::createTopWindow(c.ownerClient) : nullptr;
        const uint32_t style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME | (c.systemMenu ? WS_SYSMENU : 0);
        HWND dialog = platform::createBareDialog(owner, {7, 9, 7 + c.width, 9 + c.height}, style);
        centerDialog(dialog);
        const RECT rect = platform::windowRect(dialog);
        EXPECT_EQ(rect.left, c.x);
        EXPECT_EQ(rect.top, c.y);
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        platform::destroyTestWindow(dialog);
        if (owner != nullptr) platform::destroyTestWindow(owner);
    }
}

class AboutBoxTest : public PluginTest {};

TEST_F(AboutBoxTest, OpensOverTheHostsWindowWithTheVersionAndClosesOnOkAndEscape) {
    host.hostWindow = platform::createTopWindow({200, 150, 1000, 750});
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "OK");
        platform::resetTestState();
        int shown = 0;
        platform::setDialogUser([&](HWND dialog, const std::string& name) {
            ++shown;
            EXPECT_EQ(name, "IDD_ABOUT");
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
    host.hostWindow = nullptr;
}

TEST_F(AboutBoxTest, OtherCommandsLeaveItOpen) {
    platform::setDialogUser([&](HWND dialog, const std::string&) {
        EXPECT_EQ(aboutDialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDC_ABOUT_VERSION, 0), 0),
                  FALSE);
        EXPECT_EQ(aboutDialogProc(dialog, WM_HSCROLL, 0, 0), FALSE);
        EXPECT_EQ(platform::controlText(dialog, IDC_ABOUT_VERSION), "Version 1.5.2");
        platform::click(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, "IDD_ABOUT", nullptr, aboutDialogProc, 0), IDOK);
}

TEST(HelpPathTest, HelpFileLiesInTheModulesDriveAndFolder) {
    struct Case {
        const char* module;
        size_t size;
        const char* expected;  // null: nothing fits
    } cases[] = {
        {"C:\\Program Files\\Host\\Plug-ins\\ZelvoColor.8bf", 260,
         "C:\\Program Files\\Host\\Plug-ins\\zelvocolor.hlp"},
        {"/usr/lib/zelvo/ZelvoColor.so", 260, "/usr/lib/zelvo/zelvocolor.hlp"},
        {"C:ZelvoColor.8bf", 260, "C:zelvocolor.hlp"},
        {"ZelvoColor.8bf", 260, "zelvocolor.hlp"},
        {"C:\\ZelvoColor.8bf", 18, "C:\\zelvocolor.hlp"},  // 17 characters and the terminator
        {"C:\\ZelvoColor.8bf", 17, nullptr},
        {"C:\\a\\", 3, nullptr},
    };
    for (const Case& c : cases) {
        char path[300];
        std::memset(path, 'x', sizeof(path));
        const bool fits = helpFilePath(c.module, path, c.size);
        EXPECT_EQ(fits, c.expected != nullptr) << c.module << " " << c.size;
        EXPECT_STREQ(path, c.expected != nullptr ? c.expected : "") << c.module;
        EXPECT_EQ(path[c.size], 'x') << "nothing written past the buffer";
    }
}

class HelpTest : public PluginTest {};

TEST_F(HelpTest, ModulePathsThatCannotHoldTheHelpFileOpenNothing) {
    struct Case {
        std::string module;
        bool opens;
    } cases[] = {
        {"C:\\" + std::string(240, 'd') + "\\Z.8bf", true},              // 250 characters
        {"C:\\" + std::string(243, 'd') + "\\" + std::string(10, 'z'), false},  // folder 247 + 14 > 259
        {"C:\\" + std::string(300, 'd') + "\\Z.8bf", false},            // cut by GetModuleFileNameA
        {"C:\\" + std::string(251, 'd') + "\\" + std::string(5, 'z'), false},  // 260: a full buffer
    };
    for (const Case& c : cases) {
        platform::resetTestState();
        platform::setModulePath(c.module);
        openHelpFile(moduleInstance, nullptr);
        EXPECT_EQ(platform::helpRequests().size(), c.opens ? 1u : 0u) << c.module.size();
        if (c.opens && !platform::helpRequests().empty()) {
            EXPECT_EQ(platform::helpRequests()[0].file,
                      "C:\\" + std::string(240, 'd') + "\\zelvocolor.hlp");
        }
    }
}

}  // namespace
