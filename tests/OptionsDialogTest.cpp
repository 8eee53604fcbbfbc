// The options dialog driven as a user drives it: the native dialog manager
// builds the pages from the templates, and a test user types into edit boxes
// and leaves them, scrolls and clicks. Expected values are worked by hand from
// the ranges and the conversion rules.
#include <cstddef>
#include <cstring>
#include <functional>

#include "TestSupport.h"
#include "platform/DialogTesting.h"
#include "plugin/Parameters.h"
#include "resources/ResourceIds.h"
#include "ui/OptionsDialog.h"

using namespace testing_support;

namespace {

// Reads a 16-bit field by its byte offset, so that a table of cases can name the field it expects
// to change. The copy through memcpy needs no alignment or type of the bytes there.
int16_t fieldAt(const FilterParameters& block, size_t offset) {
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + offset, 2);
    return value;
}

// The copy the open page edits: the dialog's run, kept in its DWLP_USER word.
const FilterParameters& workingCopy(HWND dialog) {
    // Usable only from inside a dialog user, while the page is open and its run still exists.
    return reinterpret_cast<const OptionsDialogRun*>(GetWindowLongPtrA(dialog, DWLP_USER))->working;
}

class OptionsDialogTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // The parameters call gives the host the block that the dialog edits, so it comes before
        // the binding. A fatal failure here makes GoogleTest skip the test body.
        ASSERT_EQ(host.call(filterSelectorParameters), noErr);
        bindState(host, &state);
    }
    // Looked up anew on every use, so a test that calls the plug-in again does not hold on to an
    // earlier block.
    FilterParameters& block() { return *parametersIn(host); }
    // Chooses the page the next dialog starts on by setting or clearing one bit and keeping the
    // other flags. The cast is needed because the bit operations widen to int.
    void openOn(bool advanced) {
        block().flags = uint16_t(advanced ? block().flags | flagAdvancedPage
                                          : block().flags & ~flagAdvancedPage);
    }
    // Runs the dialog with this user for every page that opens.
    INT_PTR run(platform::DialogUser user) {
        // The user has to be in place before the dialog runs, because it is called while
        // runOptionsDialog is still at work. What comes back is the button that closed the dialog,
        // IDOK or IDCANCEL.
        platform::setDialogUser(std::move(user));
        FilterRecord* record = filterRecordOf(&state);
        return runOptionsDialog(moduleInstance, ownerWindow(record->platformData),
                                parametersOf(record));
    }
    PluginState state;
};

// Offsets for fieldAt and the case tables. Fields ending in 100 hold hundredths and those ending
// in 10 hold tenths: a gamma of 1.15 is stored as 115, a red weight of -0.5 as -5.
constexpr size_t offsetColors = offsetof(FilterParameters, numberOfColors);
constexpr size_t offsetInputGamma = offsetof(FilterParameters, inputGamma100);
constexpr size_t offsetDisplayGamma = offsetof(FilterParameters, displayGamma100);
constexpr size_t offsetEmphasis = offsetof(FilterParameters, emphasis100);
constexpr size_t offsetRedWeight = offsetof(FilterParameters, redWeight10);
constexpr size_t offsetBlueWeight = offsetof(FilterParameters, blueWeight10);
constexpr size_t offsetLumaLower = offsetof(FilterParameters, lumaLower);
constexpr size_t offsetBlueLower = offsetof(FilterParameters, blueLower);
constexpr size_t offsetLumaUpper = offsetof(FilterParameters, lumaUpper);

TEST_F(OptionsDialogTest, TypedTextIsClampedStoredAndShownAgain) {
    // The typed text is turned into the field's whole units, held to the range, and shown again
    // from the stored value. Hundredths are cut, so 1.119 gives 111 and -0.357 gives -35; tenths
    // are rounded, so 0.25 gives 3 and shows as 0.30. Text without a number counts as 0, which
    // then meets the range: 2 for the colours, 75 for the input gamma.
    struct Case {
        bool advanced;
        int edit, bar;
        const char* typed;
        size_t field;
        int16_t expected;
        const char* shown;
    } cases[] = {
        {false, IDC_COLORS_EDIT, IDC_COLORS_BAR, "300", offsetColors, 256, "256"},
        {false, IDC_COLORS_EDIT, IDC_COLORS_BAR, "16.9", offsetColors, 16, "16"},
        // 0 lies below the range.
        {false, IDC_COLORS_EDIT, IDC_COLORS_BAR, "", offsetColors, 2, "2"},
        {false, IDC_COLORS_EDIT, IDC_COLORS_BAR, "many", offsetColors, 2, "2"},
        // Cut to "0000000".
        {false, IDC_COLORS_EDIT, IDC_COLORS_BAR, "0000000256", offsetColors, 2, "2"},
        {false, IDC_COLORS_EDIT, IDC_COLORS_BAR, "2e2", offsetColors, 2, "2"},
        {false, IDC_INPUT_GAMMA_EDIT, IDC_INPUT_GAMMA_BAR, "1.15", offsetInputGamma, 115, "1.15"},
        {false, IDC_INPUT_GAMMA_EDIT, IDC_INPUT_GAMMA_BAR, "x", offsetInputGamma, 75, "0.75"},
        {false, IDC_INPUT_GAMMA_EDIT, IDC_INPUT_GAMMA_BAR, "1.119", offsetInputGamma, 111, "1.11"},
        {true, IDC_COLORS_EDIT, IDC_COLORS_BAR, "300", offsetColors, 256, "256"},
        {true, IDC_DISPLAY_GAMMA_EDIT, IDC_DISPLAY_GAMMA_BAR, "2.5", offsetDisplayGamma, 250,
         "2.50"},
        {true, IDC_RED_WEIGHT_EDIT, IDC_RED_WEIGHT_BAR, "-0.5", offsetRedWeight, -5, "-0.50"},
        {true, IDC_RED_WEIGHT_EDIT, IDC_RED_WEIGHT_BAR, "0.25", offsetRedWeight, 3, "0.30"},
        {true, IDC_RED_WEIGHT_EDIT, IDC_RED_WEIGHT_BAR, "-7", offsetRedWeight, -10, "-1.00"},
        // 0 is the minimum itself.
        {true, IDC_BLUE_WEIGHT_EDIT, IDC_BLUE_WEIGHT_BAR, "", offsetBlueWeight, 0, "0.00"},
        {true, IDC_EMPHASIS_EDIT, IDC_EMPHASIS_BAR, "-0.357", offsetEmphasis, -35, "-0.35"},
        {true, IDC_BLUE_LOWER_EDIT, IDC_BLUE_LOWER_BAR, "40", offsetBlueLower, 32, "32"},
        {true, IDC_BLUE_LOWER_EDIT, IDC_BLUE_LOWER_BAR, "1234567890", offsetBlueLower, 32, "32"},
    };
    for (const Case& c : cases) {
        // The two pages share some control identifiers, so the trace names the page as well as the
        // edit box.
        SCOPED_TRACE(std::string(c.advanced ? "Advanced " : "Basic ") + std::to_string(c.edit) +
                     " \"" + c.typed + "\"");
        host.call(filterSelectorParameters);
        // Every case starts from the defaults, so a value committed by the case before cannot pass
        // for this one's result. The page is chosen afterwards, whatever the defaults put into the
        // flags.
        applyDefaults(&block());
        openOn(c.advanced);
        ASSERT_EQ(run([&](HWND dialog, const std::string&) {
                      platform::typeInto(dialog, c.edit, c.typed);
                      // One edit has to show in three places at once: the text of the box, the
                      // position of its bar, and the copy the dialog works on. The bar counts in
                      // stored units, so 2.50 stands at 250.
                      EXPECT_EQ(platform::controlText(dialog, c.edit), c.shown);
                      EXPECT_EQ(platform::scrollState(dialog, c.bar).position, c.expected);
                      EXPECT_EQ(fieldAt(workingCopy(dialog), c.field), c.expected);
                      platform::click(dialog, IDOK);
                  }),
                  IDOK);
        // Read after the dialog has closed: OK has carried the working copy into the host's block.
        EXPECT_EQ(fieldAt(block(), c.field), c.expected);
    }
}

TEST_F(OptionsDialogTest, InputGammaCarriesTheDisplayGammaAlong) {
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Basic");
        applyDefaults(&block());
        // 200 matches none of the values expected later, so the display gamma can only reach them
        // by following the input gamma.
        block().displayGamma100 = 200;
        openOn(advanced);
        run([&](HWND dialog, const std::string&) {
            platform::typeInto(dialog, IDC_INPUT_GAMMA_EDIT, "1.15");
            EXPECT_EQ(workingCopy(dialog).inputGamma100, 115);
            EXPECT_EQ(workingCopy(dialog).displayGamma100, 115);
            // The display gamma's controls are looked at on the Advanced page alone; for the Basic
            // page the working copy has to show that the hidden value follows.
            if (advanced) {
                EXPECT_EQ(platform::controlText(dialog, IDC_DISPLAY_GAMMA_EDIT), "1.15");
            }
            // A scroll must carry the display gamma along just as typing does: one step to the
            // right takes both from 115 to 116.
            platform::scroll(dialog, IDC_INPUT_GAMMA_BAR, SB_LINERIGHT);
            EXPECT_EQ(workingCopy(dialog).inputGamma100, 116);
            EXPECT_EQ(workingCopy(dialog).displayGamma100, 116);
            if (advanced) {
                EXPECT_EQ(platform::controlText(dialog, IDC_DISPLAY_GAMMA_EDIT), "1.16");
                EXPECT_EQ(platform::scrollState(dialog, IDC_DISPLAY_GAMMA_BAR).position, 116);
            }
            platform::click(dialog, IDOK);
        });
        EXPECT_EQ(block().displayGamma100, 116);
    }
}

TEST_F(OptionsDialogTest, ScrollActionsMoveWithinTheBarsRange) {
    // The thumb matters for the two thumb actions and is 0 for the others. A line moves by 1 and a
    // page by 10, and the result is held to the bar's own range: 256 goes to 246, -95 stops at
    // -100 instead of -105, and 30 stops at 32 instead of 40. The end of a scroll changes nothing.
    struct Case {
        int bar, edit;
        size_t field;
        int16_t start;
        int action, thumb;
        int16_t expected;
        const char* shown;
    } cases[] = {
        // The bar's minimum, not 2.
        {IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, offsetEmphasis, 0, SB_LEFT, 0, -100, "-1.00"},
        {IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, offsetEmphasis, 0, SB_RIGHT, 0, 100, "1.00"},
        {IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, offsetEmphasis, 0, SB_LINERIGHT, 0, 1, "0.01"},
        {IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, offsetEmphasis, 0, SB_THUMBTRACK, -50, -50, "-0.50"},
        {IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, offsetEmphasis, -95, SB_PAGELEFT, 0, -100, "-1.00"},
        {IDC_LUMA_LOWER_BAR, IDC_LUMA_LOWER_EDIT, offsetLumaLower, 16, SB_LEFT, 0, 0, "0"},
        {IDC_LUMA_LOWER_BAR, IDC_LUMA_LOWER_EDIT, offsetLumaLower, 16, SB_RIGHT, 0, 64, "64"},
        {IDC_LUMA_UPPER_BAR, IDC_LUMA_UPPER_EDIT, offsetLumaUpper, 240, SB_LEFT, 0, 192, "192"},
        {IDC_COLORS_BAR, IDC_COLORS_EDIT, offsetColors, 256, SB_LEFT, 0, 2, "2"},
        {IDC_COLORS_BAR, IDC_COLORS_EDIT, offsetColors, 100, SB_RIGHT, 0, 256, "256"},
        {IDC_COLORS_BAR, IDC_COLORS_EDIT, offsetColors, 256, SB_PAGELEFT, 0, 246, "246"},
        {IDC_COLORS_BAR, IDC_COLORS_EDIT, offsetColors, 256, SB_LINERIGHT, 0, 256, "256"},
        {IDC_COLORS_BAR, IDC_COLORS_EDIT, offsetColors, 100, SB_THUMBPOSITION, 300, 256, "256"},
        {IDC_COLORS_BAR, IDC_COLORS_EDIT, offsetColors, 100, SB_ENDSCROLL, 0, 100, "100"},
        {IDC_INPUT_GAMMA_BAR, IDC_INPUT_GAMMA_EDIT, offsetInputGamma, 100, SB_RIGHT, 0, 300,
         "3.00"},
        {IDC_RED_WEIGHT_BAR, IDC_RED_WEIGHT_EDIT, offsetRedWeight, 0, SB_LEFT, 0, -10, "-1.00"},
        {IDC_BLUE_WEIGHT_BAR, IDC_BLUE_WEIGHT_EDIT, offsetBlueWeight, 0, SB_RIGHT, 0, 40, "4.00"},
        {IDC_BLUE_LOWER_BAR, IDC_BLUE_LOWER_EDIT, offsetBlueLower, 30, SB_PAGERIGHT, 0, 32, "32"},
        {IDC_BLUE_LOWER_BAR, IDC_BLUE_LOWER_EDIT, offsetBlueLower, 16, SB_LINELEFT, 0, 15, "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bar " + std::to_string(c.bar) + " action " + std::to_string(c.action));
        applyDefaults(&block());
        // The start value is written into the block before the dialog opens, so the page takes it
        // up as if it had been saved earlier.
        std::memcpy(reinterpret_cast<uint8_t*>(&block()) + c.field, &c.start, 2);
        // The table includes bars for emphasis, weights and luma limits, so all its cases are
        // driven on the Advanced page.
        openOn(true);
        run([&](HWND dialog, const std::string&) {
            platform::scroll(dialog, c.bar, c.action, c.thumb);
            // Here too the working copy, the bar and the text must agree before OK, and the block
            // after it.
            EXPECT_EQ(fieldAt(workingCopy(dialog), c.field), c.expected);
            EXPECT_EQ(platform::scrollState(dialog, c.bar).position, c.expected);
            EXPECT_EQ(platform::controlText(dialog, c.edit), c.shown);
            platform::click(dialog, IDOK);
        });
        EXPECT_EQ(fieldAt(block(), c.field), c.expected);
    }
}

TEST_F(OptionsDialogTest, LumaValuesPullTheirSetPointsAlong) {
    // How: 0 scroll bar (action, thumb), 1 edit box (text).
    struct Case {
        // The dark point must lie between 0 and the lower luma value, the light point between the
        // upper luma value and 255. A set point that the move leaves outside is pulled in: with
        // the lower value at 5, dark 8 becomes 5. One that still fits stays: with the upper value
        // at 230, light 247 is inside 230 to 255.
        const char* why;
        bool lower;
        int16_t luma, setPoint;
        bool byEdit;
        int action, thumb;
        const char* typed;
        int16_t lumaAfter, setPointAfter;
        // The range expected on the set point's bar after the move, not on the luma bar that was
        // moved. With the upper value at 255 it shrinks to the single position 255.
        int rangeMinimum, rangeMaximum;
    } cases[] = {
        {"lower 10 to 5 by the thumb, dark 8", true, 10, 8, false, SB_THUMBTRACK, 5, "", 5, 5, 0, 5},
        {"lower one step below dark 10: the dark point takes the same step", true, 10, 10, false,
         SB_LINELEFT, 0, "", 9, 8, 0, 9},
        {"lower 10 to 9 with dark 4: dark stays", true, 10, 4, false, SB_LINELEFT, 0, "", 9, 4, 0, 9},
        {"lower typed 3 with dark 8", true, 16, 8, true, 0, 0, "3", 3, 3, 0, 3},
        {"lower typed 40 with dark 8: dark stays", true, 16, 8, true, 0, 0, "40", 40, 8, 0, 40},
        {"upper 240 to 250 by the thumb, light 247", false, 240, 247, false, SB_THUMBTRACK, 250, "",
         250, 250, 250, 255},
        {"upper to its end, light 247", false, 240, 247, false, SB_RIGHT, 0, "", 255, 255, 255, 255},
        {"upper typed 250 with light 247", false, 240, 247, true, 0, 0, "250", 250, 250, 250, 255},
        {"upper typed 230 with light 247: light stays", false, 240, 247, true, 0, 0, "230", 230, 247,
         230, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        applyDefaults(&block());
        if (c.lower) {
            // The luma value and its set point are both written before the page opens, so the pair
            // is consistent when the user makes the one move under test.
            block().lumaLower = c.luma;
            block().darkSetPoint = c.setPoint;
        } else {
            block().lumaUpper = c.luma;
            block().lightSetPoint = c.setPoint;
        }
        openOn(true);
        // From here on the lower and upper cases take the same path; only the four controls
        // differ.
        const int lumaBar = c.lower ? IDC_LUMA_LOWER_BAR : IDC_LUMA_UPPER_BAR;
        const int lumaEdit = c.lower ? IDC_LUMA_LOWER_EDIT : IDC_LUMA_UPPER_EDIT;
        const int pointBar = c.lower ? IDC_DARK_SET_POINT_BAR : IDC_LIGHT_SET_POINT_BAR;
        const int pointEdit = c.lower ? IDC_DARK_SET_POINT_EDIT : IDC_LIGHT_SET_POINT_EDIT;
        run([&](HWND dialog, const std::string&) {
            if (c.byEdit) platform::typeInto(dialog, lumaEdit, c.typed);
            else platform::scroll(dialog, lumaBar, c.action, c.thumb);
            // Read after the luma control has moved: nobody touches the set point's own controls,
            // so whatever changed there was done by the dialog.
            const platform::ScrollState point = platform::scrollState(dialog, pointBar);
            EXPECT_EQ(point.minimum, c.rangeMinimum);
            EXPECT_EQ(point.maximum, c.rangeMaximum);
            EXPECT_EQ(point.position, c.setPointAfter);
            EXPECT_EQ(platform::controlText(dialog, pointEdit), std::to_string(c.setPointAfter));
            platform::click(dialog, IDOK);
        });
        EXPECT_EQ(c.lower ? block().lumaLower : block().lumaUpper, c.lumaAfter);
        EXPECT_EQ(c.lower ? block().darkSetPoint : block().lightSetPoint, c.setPointAfter);
    }
}

TEST_F(OptionsDialogTest, DefaultOnTheAdvancedPageRestoresEverythingButThePage) {
    // Each value differs from its default, so a field that the button misses would show. The lower
    // luma value of 4 also shrinks the dark point's bar, which has to grow back to 16.
    block().lumaLower = 4;
    block().darkSetPoint = 2;
    block().numberOfColors = 17;
    block().redWeight10 = 25;
    // Clearing the shading bits selects High, as the first checks in the dialog confirm;
    // compensation goes off and the page bit goes on.
    block().flags = uint16_t((block().flags & ~(flagShadingMask | flagCompensate)) | flagAdvancedPage);
    // These two have no control on the page, so the button must leave them as they are.
    block().errorDiffusion = 1;
    block().diffusionStrength = 60;
    run([&](HWND dialog, const std::string& name) {
        EXPECT_EQ(name, "IDD_ADVANCED_OPTIONS");
        EXPECT_TRUE(platform::isChecked(dialog, IDC_HIGH_SHADING));
        EXPECT_FALSE(platform::isChecked(dialog, IDC_COMPENSATION));
        EXPECT_EQ(platform::scrollState(dialog, IDC_DARK_SET_POINT_BAR).maximum, 4);
        platform::click(dialog, IDC_DEFAULTS);
        // The button has to refresh the controls as well as the values. The dark point's range has
        // to follow the restored luma value, or its position 8 would lie beyond the old maximum of
        // 4.
        EXPECT_EQ(platform::controlText(dialog, IDC_LUMA_LOWER_EDIT), "16");
        const platform::ScrollState dark = platform::scrollState(dialog, IDC_DARK_SET_POINT_BAR);
        EXPECT_EQ(dark.minimum, 0);
        EXPECT_EQ(dark.maximum, 16);
        EXPECT_EQ(dark.position, 8);
        EXPECT_EQ(platform::controlText(dialog, IDC_DARK_SET_POINT_EDIT), "8");
        EXPECT_EQ(platform::controlText(dialog, IDC_COLORS_EDIT), "256");
        EXPECT_EQ(platform::controlText(dialog, IDC_RED_WEIGHT_EDIT), "0.00");
        EXPECT_FALSE(platform::isChecked(dialog, IDC_HIGH_SHADING));
        EXPECT_TRUE(platform::isChecked(dialog, IDC_LOW_SHADING));
        EXPECT_TRUE(platform::isChecked(dialog, IDC_COMPENSATION));
        platform::click(dialog, IDOK);
    });
    EXPECT_EQ(platform::openedDialogs(), std::vector<std::string>{"IDD_ADVANCED_OPTIONS"});
    // The whole block is compared byte by byte, so a change to a field that no other check names
    // fails as well. The expected bytes are the defaults plus the few that have to survive.
    std::vector<uint8_t> expected = defaultParameterBytes();
    expected[0] = 1;  // the pending mark travels unchanged
    expected[32] = 1;   // errorDiffusion kept: no control shows it
    expected[34] = 60;  // diffusionStrength kept
    expected[37] |= 0x04;  // page bit kept
    const std::vector<uint8_t> found = host.parameterBytes();
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(found[i], expected[i]) << "byte " << i;
}

TEST_F(OptionsDialogTest, EditsSurvivePageSwitchesAndCancelDiscardsThemAll) {
    // Taken before any edit, to be compared with the block after Cancel.
    const std::vector<uint8_t> before = host.parameterBytes();
    int opened = 0;
    EXPECT_EQ(run([&](HWND dialog, const std::string& name) {
                  // A page switch closes one dialog and opens the other within the same run, and
                  // the user is called again for each page. The counter therefore tells which
                  // visit this is: Basic, Advanced, then Basic again.
                  switch (opened++) {
                  case 0:
                      EXPECT_EQ(name, "IDD_BASIC_OPTIONS");
                      platform::typeInto(dialog, IDC_COLORS_EDIT, "16");
                      platform::click(dialog, IDC_MEDIUM_SHADING);
                      platform::click(dialog, IDC_ADVANCED_PAGE);
                      break;
                  case 1:
                      EXPECT_EQ(name, "IDD_ADVANCED_OPTIONS");
                      // The new page is filled from the shared working copy, so what was typed on
                      // the first page appears here before anything is saved.
                      EXPECT_EQ(platform::controlText(dialog, IDC_COLORS_EDIT), "16");
                      EXPECT_TRUE(platform::isChecked(dialog, IDC_MEDIUM_SHADING));
                      platform::typeInto(dialog, IDC_LUMA_LOWER_EDIT, "20");
                      platform::click(dialog, IDC_COMPENSATION);
                      platform::click(dialog, IDC_BASIC_PAGE);
                      break;
                  default:
                      EXPECT_EQ(name, "IDD_BASIC_OPTIONS");
                      EXPECT_EQ(platform::controlText(dialog, IDC_COLORS_EDIT), "16");
                      // The Advanced page's edits are read from the working copy, where they must
                      // outlast the return to the Basic page.
                      EXPECT_EQ(workingCopy(dialog).lumaLower, 20);
                      EXPECT_EQ(workingCopy(dialog).flags & flagCompensate, 0);
                      platform::click(dialog, IDCANCEL);
                  }
              }),
              IDCANCEL);
    EXPECT_EQ(opened, 3);
    // Cancel throws away the edits of all three visits and the page switches with them, so not one
    // byte of the host's block may differ.
    EXPECT_EQ(host.parameterBytes(), before);
}

TEST_F(OptionsDialogTest, OkOnTheAdvancedPageCommitsThePageForTheNextDialog) {
    EXPECT_EQ(run([&](HWND dialog, const std::string& name) {
                  // The first page only switches over and the second accepts, so OK is pressed
                  // with the Advanced page open.
                  if (name == "IDD_BASIC_OPTIONS") platform::click(dialog, IDC_ADVANCED_PAGE);
                  else platform::click(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(block().flags, 0x05D6);
    // Empties the list of opened dialogs; otherwise it would still hold the two pages of the first
    // run. The host's block is not touched, and it is what has to remember the page.
    platform::resetTestState();
    run([&](HWND dialog, const std::string&) { platform::click(dialog, IDCANCEL); });
    EXPECT_EQ(platform::openedDialogs(), std::vector<std::string>{"IDD_ADVANCED_OPTIONS"});
}

TEST_F(OptionsDialogTest, ShadingAndCompensationWriteTheirBits) {
    openOn(true);
    run([&](HWND dialog, const std::string&) {
        platform::click(dialog, IDC_HIGH_SHADING);
        // High is stored as 0 in the shading bits, Medium as 1 and Low, the default, as 2.
        EXPECT_EQ(workingCopy(dialog).flags & flagShadingMask, 0);
        platform::click(dialog, IDC_MEDIUM_SHADING);
        // The shading buttons exclude each other: choosing Medium has to release High.
        EXPECT_FALSE(platform::isChecked(dialog, IDC_HIGH_SHADING));
        platform::click(dialog, IDC_COMPENSATION);  // on by default: now off
        platform::click(dialog, IDOK);
    });
    // 0x0013 covers the two shading bits and the compensation bit, 0x0010. From 0x05D6 this leaves
    // 0x05C4, and Medium adds 1, giving 0x05C5; the page bit and the other flags stay.
    EXPECT_EQ(block().flags, (0x05D6 & ~0x0013) | 0x0001);
}

TEST_F(OptionsDialogTest, HelpOpensWhatIsBesideTheModuleAndTheDialogStaysOpen) {
    // Without a help file, the page; with one, the help file.
    for (bool helpFile : {false, true}) {
        SCOPED_TRACE(helpFile ? "zelvocolor.hlp there" : "zelvocolor.html only");
        // Each round starts without the files and requests of the one before, since the counts
        // below are for a single click.
        platform::resetTestState();
        platform::setModulePath("C:\\Hosts\\Plug-ins\\ZelvoColor.8bf");
        // The page is present in both rounds, so the second shows that the help file is preferred
        // and not merely used when nothing else is there.
        platform::addPresentFile("C:\\Hosts\\Plug-ins\\zelvocolor.html");
        if (helpFile) platform::addPresentFile("C:\\Hosts\\Plug-ins\\zelvocolor.hlp");
        HWND shown = nullptr;
        EXPECT_EQ(run([&](HWND dialog, const std::string&) {
                      // Kept for the owner checks, which come after the dialog has closed; the
                      // handle is then only compared.
                      shown = dialog;
                      platform::click(dialog, IDC_HELP_BUTTON);
                      EXPECT_EQ(platform::controlText(dialog, IDC_COLORS_EDIT), "256") << "still open";
                      platform::click(dialog, IDCANCEL);
                  }),
                  IDCANCEL);
        // Exactly one of the two ways may be taken: one help request and no shell request, or the
        // reverse.
        ASSERT_EQ(platform::helpRequests().size(), helpFile ? 1u : 0u);
        ASSERT_EQ(platform::shellRequests().size(), helpFile ? 0u : 1u);
        if (helpFile) {
            const platform::HelpRequest& help = platform::helpRequests()[0];
            EXPECT_EQ(help.file, "C:\\Hosts\\Plug-ins\\zelvocolor.hlp");
            EXPECT_EQ(help.command, UINT(HELP_FORCEFILE));
            EXPECT_EQ(help.data, 0u);
            EXPECT_EQ(help.owner, shown);
        } else {
            const platform::ShellRequest& page = platform::shellRequests()[0];
            EXPECT_EQ(page.file, "C:\\Hosts\\Plug-ins\\zelvocolor.html");
            EXPECT_EQ(page.owner, shown);
        }
        EXPECT_TRUE(platform::shownMessageBoxes().empty());
    }
}

TEST_F(OptionsDialogTest, PagesOpenOverTheHostsWindow) {
    // Left, top, right and bottom edges: a window 800 pixels wide and 600 high.
    host.hostWindow = platform::createTopWindow({200, 100, 1000, 700});
    run([&](HWND dialog, const std::string&) {
        EXPECT_EQ(GetParent(dialog), host.hostWindow);
        // Basic page 339 × 82 units: 509 × 133 pixels inside a 3-pixel frame
        // and a 19-pixel caption, 515 × 158; b = 18 with a system menu.
        const RECT rect = platform::windowRect(dialog);
        EXPECT_EQ(rect.right - rect.left, 515);
        EXPECT_EQ(rect.bottom - rect.top, 158);
        // 285 is the free width, 800 - 515, and 442 the free height, 600 - 158. The divisions drop
        // the remainder: 200 + 142 - 18 is 324, and 100 + 147 is 247.
        EXPECT_EQ(rect.left, 324);  // 200 + 285 / 2 - 18
        EXPECT_EQ(rect.top, 247);   // 100 + 442 / 3
        platform::click(dialog, IDCANCEL);
    });
    platform::destroyTestWindow(host.hostWindow);
    // The handle is dead once the window is destroyed, so the host must not keep it.
    host.hostWindow = nullptr;
}

TEST_F(OptionsDialogTest, StartWithTheDialogOkReducesWithTheEditedValues) {
    host.setImage(syntheticImage(40, 30));
    // Set directly and not through run, because here the plug-in opens the dialog itself during
    // the start call. It does so because the parameters call in SetUp left the pending mark at 1.
    platform::setDialogUser([](HWND dialog, const std::string&) {
        platform::typeInto(dialog, IDC_COLORS_EDIT, "8");
        platform::click(dialog, IDOK);
    });
    EXPECT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(block().numberOfColors, 8);
    // The mark is cleared once the dialog has been answered, and the edited number of colours is
    // in the block by the time start returns.
    EXPECT_EQ(block().dialogPending, 0);
}

}  // namespace
