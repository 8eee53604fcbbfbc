/*
 * Drives the plug-in through a simulated host, one selector call at a time or as a whole filter
 * run, and checks what comes back: result codes, the bytes of the parameter block, opened dialogs,
 * message boxes and progress calls. The platform layer records those windows and allocations, and
 * a test scripts the user's answers before making the call that needs them. The parameters call
 * marks the block as pending and a start call that gets as far as the dialog clears that mark, so
 * the order of selectors matters in most of the parameter and host tests. The short text and
 * progress scale tests skip the selectors and call the helper functions directly.
 */
#include <cstring>

#include "TestSupport.h"
#include "platform/DialogTesting.h"
#include "plugin/Alerts.h"
#include "plugin/PluginState.h"
#include "plugin/Progress.h"
#include "plugin/ShortText.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

using namespace testing_support;

namespace {

class ParametersTest : public PluginTest {};

TEST_F(ParametersTest, NewBlockHoldsTheDefaultsAndIsPending) {
    ASSERT_EQ(host.parameterHandle(), nullptr);
    ASSERT_EQ(host.call(filterSelectorParameters), noErr);
    ASSERT_NE(host.parameterHandle(), nullptr);
    EXPECT_EQ(std::memcmp(host.parameterHandle()->tag, "OTOF", 4), 0);
    // This is the exact byte image of the block, with 16-bit fields low byte first: the last two
    // bytes, 0xD6 and 0x01, are the flags 0x01D6. Byte 0 is the pending mark, already 1 because
    // the parameters call has run. A reordered or resized field fails here even if the code still
    // agrees with itself.
    const uint8_t expected[38] = {1,   0, 0, 0, 100, 0, 100, 0, 0,   0, 16, 0,   16,
                                  0,   16, 0, 240, 0, 240, 0, 240, 0, 8,  0,   247,
                                  0,   0, 0, 0,   0, 0,   1, 0,   0, 0,  0,   0xD6, 0x01};
    EXPECT_EQ(host.parameterBytes(), std::vector<uint8_t>(expected, expected + 38));
}

TEST_F(ParametersTest, DefaultsKeepThePageAndReservedBits) {
    // The result is (before & 0xFC00) | 0x01D6: the top six bits survive and the lower ten are
    // replaced. So 0xFFFF gives 0xFC00 + 0x01D6 = 0xFDD6, while 0x0229 has only low bits and ends
    // as plain 0x01D6.
    struct Case {
        uint16_t before, after;
    } cases[] = {{0x0000, 0x01D6}, {0xFFFF, 0xFDD6}, {0x0400, 0x05D6}, {0x0229, 0x01D6}};
    for (const Case& c : cases) {
        FilterParameters block;
        // The 0x5A fill shows which fields are written. The pending mark and reserved1 must still
        // hold it afterwards, while reserved2 must have been set to 0.
        std::memset(&block, 0x5A, sizeof(block));
        block.flags = c.before;
        applyDefaults(&block);
        EXPECT_EQ(block.flags, c.after) << std::hex << c.before;
        EXPECT_EQ(block.dialogPending, 0x5A);
        EXPECT_EQ(block.reserved1, 0x5A);
        EXPECT_EQ(block.reserved2, 0);
    }
}

TEST_F(ParametersTest, ExistingBlockOnlyBecomesPending) {
    host.makeHostParameters();
    std::vector<uint8_t> bytes = defaultParameterBytes();
    // A value that differs from the default at this offset, so that resetting an existing block to
    // defaults would be noticed.
    bytes[30] = 17;
    host.setParameterBytes(bytes);
    Handle before = host.parameterHandle();
    ASSERT_EQ(host.call(filterSelectorParameters), noErr);
    EXPECT_EQ(host.parameterHandle(), before);
    bytes[0] = 1;
    EXPECT_EQ(host.parameterBytes(), bytes);
}

TEST_F(ParametersTest, FailedBlockGivesOutOfMemoryWithoutMessage) {
    host.call(filterSelectorPrepare);  // state block exists
    platform::failGlobalAllocation(1);
    EXPECT_EQ(host.call(filterSelectorParameters), memFullErr);
    EXPECT_EQ(host.parameterHandle(), nullptr);
    EXPECT_TRUE(platform::shownMessageBoxes().empty());
}

// A handle the host allocated itself must give the same pixels as one the plug-in made. The tag
// still reads HOST after the run, so the plug-in used that handle and did not swap in its own.
TEST_F(ParametersTest, HostMadeHandleRunsLikeOurs) {
    prepareParameters();
    ASSERT_EQ(host.runFilter(), noErr);
    host::Image ours = host.image;

    host::Host other(ENTRYPOINT);
    other.setImage(syntheticImage(40, 30));
    other.makeHostParameters();
    other.setParameterBytes(defaultParameterBytes());
    ASSERT_EQ(other.runFilter(), noErr);
    EXPECT_EQ(other.image.pixels, ours.pixels);
    EXPECT_EQ(std::memcmp(other.parameterHandle()->tag, "HOST", 4), 0);
}

// With no scripted user the dialog fails to open, which counts as a cancel. The attempt is still
// recorded, and the new block stays in the host with its pending mark cleared.
TEST_F(ParametersTest, StartWithoutHandleMakesTheDefaultsAndAsksForTheDialog) {
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);  // the dialog cannot open
    ASSERT_NE(host.parameterHandle(), nullptr);
    EXPECT_EQ(platform::openedDialogs(), std::vector<std::string>{"IDD_BASIC_OPTIONS"});
    std::vector<uint8_t> expected = defaultParameterBytes();
    EXPECT_EQ(host.parameterBytes(), expected) << "pending mark cleared, defaults kept";
}

TEST_F(ParametersTest, DialogOutcomeDecidesTheRunAndAlwaysClearsThePendingMark) {
    struct Case {
        int button;  // 0: nobody in front of the dialog, which fails to open
        int16_t result;
    } cases[] = {{IDOK, noErr}, {IDCANCEL, userCanceledErr}, {0, userCanceledErr}};
    for (const Case& c : cases) {
        // Each start clears the pending mark, so it has to be set again here or the next case
        // would open no dialog.
        host.call(filterSelectorParameters);
        auto* block = parametersIn(host);
        // 200 stands for the stored setting and 8 for the edit. Only OK may copy the edit into the
        // block; a cancel or a failed open leaves 200.
        block->numberOfColors = 200;
        platform::setDialogUser(nullptr);
        if (c.button != 0)
            platform::setDialogUser([&](HWND dialog, const std::string&) {
                platform::typeInto(dialog, IDC_COLORS_EDIT, "8");  // the user's edit
                platform::click(dialog, c.button);
            });
        EXPECT_EQ(host.call(filterSelectorStart), c.result) << c.button;
        EXPECT_EQ(block->dialogPending, 0);
        EXPECT_EQ(block->numberOfColors, c.button == IDOK ? 8 : 200);
    }
}

TEST_F(ParametersTest, PageButtonsReopenTheOtherPageOnTheSameCopy) {
    host.call(filterSelectorParameters);
    std::vector<uint8_t> before = host.parameterBytes();
    std::vector<int> buttons = {IDC_ADVANCED_PAGE, IDC_BASIC_PAGE, IDCANCEL};
    size_t next = 0;
    // Each opened page uses up one button. The list must end with one that closes the dialog,
    // since a fourth page would index past its end.
    platform::setDialogUser([&](HWND dialog, const std::string&) {
        platform::click(dialog, buttons[next++]);
    });
    EXPECT_EQ(host.call(filterSelectorStart), userCanceledErr);
    EXPECT_EQ(platform::openedDialogs(),
              (std::vector<std::string>{"IDD_BASIC_OPTIONS", "IDD_ADVANCED_OPTIONS",
                                        "IDD_BASIC_OPTIONS"}));
    // The pending mark is the only byte allowed to change.
    before[0] = 0;
    EXPECT_EQ(host.parameterBytes(), before) << "cancel discards the page switch";
}

class HostCheckTest : public PluginTest {};

TEST_F(HostCheckTest, HostWithoutAdvanceStateIsWarnedAndNothingIsAllocated) {
    host.call(filterSelectorParameters);
    host.offerAdvanceState = false;
    // A non-empty rectangle, so that the check for 0 below proves the start call clears it even
    // when the host is turned down.
    host.record().inRect = {1, 1, 2, 2};
    // Counted after the parameters call, which allocates the block itself. The live count alone
    // would miss a block that was allocated and freed again, hence the second counter.
    int blocks = platform::liveGlobalBlocks();
    int allocations = platform::globalAllocationCount();
    // A positive result tells a Photoshop host that the plug-in has already shown its own message.
    EXPECT_EQ(host.call(filterSelectorStart), 1);
    EXPECT_EQ(platform::liveGlobalBlocks(), blocks);
    EXPECT_EQ(platform::globalAllocationCount(), allocations);
    EXPECT_TRUE(host.bufferEvents.empty());
    EXPECT_EQ(host.record().inRect.right, 0);
    EXPECT_EQ(parametersIn(host)->dialogPending, 1);
    EXPECT_TRUE(platform::openedDialogs().empty());
    ASSERT_EQ(platform::shownMessageBoxes().size(), 1u);
    const auto& box = platform::shownMessageBoxes()[0];
    EXPECT_EQ(box.text, "This plug-in requires Adobe Photoshop 3.0 or later functionality");
    EXPECT_TRUE(box.defaultCaption);
    EXPECT_EQ(box.style, UINT(MB_ICONWARNING));
    EXPECT_EQ(box.owner, nullptr);
}

TEST_F(HostCheckTest, FloatingSelectionIsRefusedBeforeThePendingDialog) {
    host.call(filterSelectorParameters);
    host.floating = true;
    EXPECT_EQ(host.call(filterSelectorStart), 5);
    EXPECT_TRUE(platform::openedDialogs().empty());
    // The mark stays set because the refusal comes before the dialog, so the options are still due
    // on a later start.
    EXPECT_EQ(parametersIn(host)->dialogPending, 1);
    ASSERT_EQ(platform::shownMessageBoxes().size(), 1u);
    const auto& box = platform::shownMessageBoxes()[0];
    EXPECT_EQ(box.text, resourceString(IDS_FLOATING_SELECTION));
    EXPECT_EQ(box.caption, "Zelvo Color Filter Plugin");
    EXPECT_EQ(box.style, UINT(MB_TASKMODAL | MB_ICONERROR));
}

TEST_F(HostCheckTest, RemindersWriteOnlyTheirOwnBit) {
    // The RGB reminder is governed by bit 0x80 and the other by 0x100. Answering no clears just
    // that bit, as in 0x05D6 - 0x80 = 0x0556, and cancel counts as no.
    struct Case {
        int number;
        int answer;
        uint16_t flagsBefore, flagsAfter;
    } cases[] = {
        {IDS_STILL_RGB, IDNO, 0x05D6, 0x0556},      {IDS_STILL_RGB, IDYES, 0x05D6, 0x05D6},
        {IDS_FEWER_COLORS, IDNO, 0x05D6, 0x04D6},   {IDS_FEWER_COLORS, IDCANCEL, 0x0580, 0x0480},
        {IDS_STILL_RGB, IDNO, 0x0156, 0x0156},  // switched off: no box
    };
    for (const Case& c : cases) {
        // Empties the list of recorded boxes, so that the count below belongs to this case alone.
        platform::resetTestState();
        host.call(filterSelectorParameters);
        parametersIn(host)->flags = c.flagsBefore;
        PluginState state;
        std::memset(&state, 0, sizeof(state));
        state.hostRecord = &host.record();
        platform::setMessageBoxAnswer(c.answer);
        showReminder(&state, c.number);
        EXPECT_EQ(parametersIn(host)->flags, c.flagsAfter) << c.number << " " << c.answer;
        EXPECT_EQ(state.result, 0);
        bool shown = (c.flagsBefore & (c.number == IDS_STILL_RGB ? 0x80 : 0x100)) != 0;
        ASSERT_EQ(platform::shownMessageBoxes().size(), shown ? 1u : 0u);
        if (shown) {
            EXPECT_EQ(platform::shownMessageBoxes()[0].style,
                      UINT(MB_TASKMODAL | MB_ICONINFORMATION | MB_YESNO));
        }
    }
}

TEST_F(HostCheckTest, SuccessfulRunEndsWithTheRgbReminderAnsweredNo) {
    prepareParameters();
    platform::setMessageBoxAnswer(IDNO);
    EXPECT_EQ(host.runFilter(), noErr);
    ASSERT_EQ(platform::shownMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::shownMessageBoxes()[0].text, resourceString(IDS_STILL_RGB));
    // The default flags 0x01D6 without bit 0x80. The second run uses the same block and therefore
    // shows no box.
    EXPECT_EQ(parametersIn(host)->flags, 0x0156);
    platform::resetTestState();
    host.setImage(syntheticImage(40, 30));  // the reduced image would stop the census
    EXPECT_EQ(host.runFilter(), noErr);
    EXPECT_TRUE(platform::shownMessageBoxes().empty());
}

// Reads by the stored length and not up to a terminator, so a wrong length shows up in the
// comparison.
std::string characters(const ShortText& text) {
    return std::string(textCharacters(&text), size_t(textLength(&text)));
}

ShortText textOf(const char* s) {
    ShortText text;
    clearText(&text);
    appendText(&text, s, 0, int(std::strlen(s)));
    return text;
}

TEST(ShortTextTest, FormatFixedRoundsAndDropsTrailingZeros) {
    // Zeros are dropped only down to one decimal: 1.0 at two places gives "1.0", not "1.00" or
    // "1". Rounding may carry into the whole part, as 0.96 does at one place.
    struct Case {
        double value;
        int places;
        const char* expected;
    } cases[] = {{3.0, 1, "3.0"}, {1.0, 2, "1.0"}, {2.25, 2, "2.25"}, {0.96, 1, "1.0"},
                 {12.5, 1, "12.5"}, {0.04, 1, "0.0"}};
    for (const Case& c : cases) {
        ShortText text;
        formatFixed(c.value, &text, c.places);
        EXPECT_EQ(characters(text), c.expected) << c.value << " " << c.places;
    }
}

TEST(ShortTextTest, FormatIntegerWritesSignAndDigits) {
    struct Case {
        int32_t value;
        // INT32_MIN has no positive counterpart in 32 bits, so simply negating the value before
        // taking its digits would overflow.
        const char* expected;
    } cases[] = {{0, "0"}, {-7, "-7"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases) {
        ShortText text = textOf("junk");
        formatInteger(c.value, &text);
        EXPECT_EQ(characters(text), c.expected);
    }
}

TEST(ShortTextTest, SubstituteParamsReplacesPlaceholders) {
    ShortText three = textOf("3.0");
    // Only ^0, ^1 and ^2 are placeholders, and a null argument is replaced by nothing. In "^^2"
    // the first caret is followed by no such digit and stays, then ^2 vanishes, leaving "^". A
    // caret at the end also stays.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{"a^1b", "a3.0b"}, {"^3", "^3"}, {"^^2", "^"}, {"^0x^1", "x3.0"}, {"end^", "end^"}};
    for (const Case& c : cases) {
        ShortText text = textOf(c.text);
        substituteParams(&text, nullptr, &three, nullptr);
        EXPECT_EQ(characters(text), c.expected) << c.text;
        EXPECT_EQ(text.bytes[1 + textLength(&text)], 0);
    }
}

TEST(ShortTextTest, AppendStopsAt255Characters) {
    std::string filler(250, 'x');
    ShortText text = textOf(filler.c_str());
    // Only five of the eight characters fit after the first 250; the rest are dropped without an
    // error.
    appendText(&text, "abcdefgh", 0, 8);
    EXPECT_EQ(textLength(&text), 255);
    EXPECT_EQ(characters(text), filler + "abcde");
    ShortText shorter = textOf("ab");
    // The last two arguments are the start offset and the count, so "yz" is appended.
    appendText(&shorter, "xyz", 1, 2);
    EXPECT_EQ(characters(shorter), "abyz");
    EXPECT_EQ(shorter.bytes[5], 0);
}

class ProgressTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        bindState(host, &state);
    }
    PluginState state;
};

TEST_F(ProgressTest, PaletteSpanReportsOnThe300StepScale) {
    // The span is 40 percent of 300, or 120 steps, on top of the 1 reported at the start. For 256
    // and 64 the tick is 256 - 4 = 252, giving 1 + 120 * 252 / 256 = 119.125, reported as 119.
    // With 255 boxes the value 120.53 becomes 120, so fractions are cut off, not rounded.
    struct Case {
        int N, boxes, expected;
    } cases[] = {{256, 64, 119}, {2, 1, 1}, {256, 255, 120}, {16, 8, 106}};
    for (const Case& c : cases) {
        host.progress.clear();
        ProgressScale scale;
        progressStart(&state, &scale);
        progressSpan(&scale, 40, c.N, c.N);
        progressTick(&state, scale, c.N - c.N / c.boxes);
        progressSpanEnd(&scale);
        ASSERT_EQ(host.progress.size(), 2u);
        EXPECT_EQ(host.progress[0].done, 1);
        EXPECT_EQ(host.progress[1].done, c.expected) << c.N << " " << c.boxes;
        EXPECT_EQ(host.progress[1].total, 300);
        EXPECT_EQ(scale.base, 121.0f);
    }
}

TEST_F(ProgressTest, RunReportsRowsThenTheScaleThenRowsAgain) {
    prepareParameters();
    host.setImage(syntheticImage(10, 4));
    parametersIn(host)->numberOfColors = 2;
    ASSERT_EQ(host.runFilter(), noErr);
    using Calls = std::vector<std::pair<int, int>>;
    Calls seen;
    for (const auto& call : host.progress) seen.push_back({call.done, call.total});
    Calls rows = {{0, 4}, {1, 4}, {2, 4}, {3, 4}};
    // One opening call, two passes of four rows, two calls on the 300 scale and two closing passes
    // make 19 at least. The middle part may be longer, so the tail is indexed from the end.
    ASSERT_GE(seen.size(), 1u + 8 + 2 + 8);
    EXPECT_EQ(seen[0], std::make_pair(1, 300));
    EXPECT_EQ(Calls(seen.begin() + 1, seen.begin() + 5), rows);
    EXPECT_EQ(Calls(seen.begin() + 5, seen.begin() + 9), rows);
    EXPECT_EQ(seen[9], std::make_pair(1, 300)) << "N 2 with one box";
    EXPECT_EQ(seen[seen.size() - 9], std::make_pair(300, 300));
    EXPECT_EQ(Calls(seen.end() - 4, seen.end()), rows);
}

}  // namespace
