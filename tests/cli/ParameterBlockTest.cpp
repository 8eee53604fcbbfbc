// Every option reaches its own field of the 38-byte block and nothing else,
// as --save-params shows; values with decimals are converted as the options
// dialog converts typed text; --params starts from a saved block.
#include <cstddef>

#include "CliTestSupport.h"
#include "parameters/FilterParameters.h"

using namespace cli_testing;

namespace {

// Fixture that runs the command-line tool on a small PNG and compares the parameter block it
// saves, byte for byte, with one built by hand. Most expectations start from defaultBlock() and
// change just the fields an option should reach, so a stray write anywhere else in the block also
// fails. Other tests feed a block back through --params, both well-formed ones and ones the tool
// must refuse with a given exit status and no output image.
class ParameterBlockTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        writeRgbPng(path("in.png"), manyColors(40, 30));
    }
    // Runs with the options and --save-params; the saved block, or empty.
    std::vector<uint8_t> savedBlock(std::vector<std::string> options) {
        // The paths go after the caller's options, input before output. Each call saves to the
        // same saved.bin, so a test that needs an earlier block must keep the returned copy.
        options.insert(options.end(),
                       {"--save-params", path("saved.bin"), path("in.png"), path("out.png")});
        ToolRun result = run(options);
        // EXPECT and not ASSERT, since gtest's fatal checks can only be used in functions
        // returning void; the read below therefore still runs after a failure.
        EXPECT_EQ(result.status, 0) << result.err;
        return readBytes(path("saved.bin"));
    }
};

constexpr size_t flagsOffset = offsetof(FilterParameters, flags);

// One option and the number it must leave in the block. The expected value is the stored one,
// already scaled: gammas and emphasis by 100, weights by 10.
struct FieldCase {
    std::vector<std::string> options;
    size_t offset;
    int16_t expected;
};

// This fixes the base for the tests that compare with a modified defaultBlock(); if it fails,
// expect those to fail as well.
TEST_F(ParameterBlockTest, WithoutOptionsTheBlockIsTheDefaultsWithTheDialogNotPending) {
    EXPECT_EQ(savedBlock({}), defaultBlock());
}

TEST_F(ParameterBlockTest, EveryValueOptionSetsItsFieldAndNothingElse) {
    // Gammas drop digits beyond the second decimal (1.119 gives 111), while weights round to the
    // nearest tenth: 0.25 gives trunc(2.5 + 0.5) = 3. The 1.15 row guards the scaling step: in
    // double arithmetic 1.15 * 100 falls just below 115, and a plain cut would store 114.
    const FieldCase cases[] = {
        {{"-n", "16"}, offsetof(FilterParameters, numberOfColors), 16},
        {{"--colors", "2"}, offsetof(FilterParameters, numberOfColors), 2},
        {{"--colors", "256"}, offsetof(FilterParameters, numberOfColors), 256},
        {{"--colors", "16.9"}, offsetof(FilterParameters, numberOfColors), 16},  // integer part
        {{"--input-gamma", "1.15"}, offsetof(FilterParameters, inputGamma100), 115},
        {{"--input-gamma", "0.75"}, offsetof(FilterParameters, inputGamma100), 75},
        {{"--input-gamma", "3.004"}, offsetof(FilterParameters, inputGamma100), 300},
        {{"--input-gamma", "1.119"}, offsetof(FilterParameters, inputGamma100), 111},  // dropped
        {{"--display-gamma", "2.2"}, offsetof(FilterParameters, displayGamma100), 220},
        {{"--emphasis", "-0.35"}, offsetof(FilterParameters, emphasis100), -35},
        {{"--emphasis=-1"}, offsetof(FilterParameters, emphasis100), -100},
        {{"--emphasis", "1.00"}, offsetof(FilterParameters, emphasis100), 100},
        {{"--luma-lower", "20"}, offsetof(FilterParameters, lumaLower), 20},
        {{"--blue-lower", "5"}, offsetof(FilterParameters, blueLower), 5},
        {{"--red-lower", "7"}, offsetof(FilterParameters, redLower), 7},
        {{"--luma-upper", "200"}, offsetof(FilterParameters, lumaUpper), 200},
        {{"--blue-upper", "230"}, offsetof(FilterParameters, blueUpper), 230},
        {{"--red-upper", "250"}, offsetof(FilterParameters, redUpper), 250},
        {{"--dark-set-point", "3"}, offsetof(FilterParameters, darkSetPoint), 3},
        {{"--dark-set-point", "16"}, offsetof(FilterParameters, darkSetPoint), 16},
        {{"--light-set-point", "250"}, offsetof(FilterParameters, lightSetPoint), 250},
        {{"--light-set-point", "240"}, offsetof(FilterParameters, lightSetPoint), 240},
        {{"--red-weight", "-0.5"}, offsetof(FilterParameters, redWeight10), -5},
        {{"--red-weight", "0.25"}, offsetof(FilterParameters, redWeight10), 3},
        {{"--red-weight", "3.04"}, offsetof(FilterParameters, redWeight10), 30},
        // 3.05 as a float is 3.0499999..., so trunc(30.499999 + 0.5) = 30.
        {{"--red-weight", "3.05"}, offsetof(FilterParameters, redWeight10), 30},
        {{"--blue-weight", "1.5"}, offsetof(FilterParameters, blueWeight10), 15},
        {{"--blue-weight", "4"}, offsetof(FilterParameters, blueWeight10), 40},
    };
    for (const FieldCase& c : cases) {
        // A fresh default block each time, so changes from earlier cases do not add up.
        std::vector<uint8_t> expected = defaultBlock();
        setField(&expected, c.offset, c.expected);
        EXPECT_EQ(savedBlock(c.options), expected) << c.options[0] << " " << c.options.back();
    }
}

TEST_F(ParameterBlockTest, DitherSwitchesDiffusionOnWithItsStrength) {
    // Strength 0 still has to set errorDiffusion to 1: giving the option switches diffusion on,
    // whatever its value.
    for (int16_t strength : {75, -100, 100, 0}) {
        std::vector<uint8_t> expected = defaultBlock();
        setField(&expected, offsetof(FilterParameters, errorDiffusion), 1);
        setField(&expected, offsetof(FilterParameters, diffusionStrength), strength);
        EXPECT_EQ(savedBlock({"--dither=" + std::to_string(strength)}), expected) << strength;
    }
}

TEST_F(ParameterBlockTest, SwitchesSetTheirFlagBits) {
    // In 0x01D6 the low two bits are 2 (shading low) and the next two are 1 (sort lab), so those
    // two cases expect the flags unchanged. The last case clears all the option bits with ~0x5F,
    // leaving 0x0180, then adds 0x0C and 0x20 for 0x01AC.
    const uint16_t defaults = 0x01D6;
    const struct {
        std::vector<std::string> options;
        uint16_t flags;
    } cases[] = {
        {{"--shading", "high"}, uint16_t((defaults & ~0x3) | 0)},
        {{"--shading", "medium"}, uint16_t((defaults & ~0x3) | 1)},
        {{"--shading", "low"}, uint16_t((defaults & ~0x3) | 2)},
        {{"--sort", "hsv"}, uint16_t((defaults & ~0xC) | 0 << 2)},
        {{"--sort", "lab"}, uint16_t((defaults & ~0xC) | 1 << 2)},
        {{"--sort", "alb"}, uint16_t((defaults & ~0xC) | 2 << 2)},
        {{"--sort", "none"}, uint16_t((defaults & ~0xC) | 3 << 2)},
        {{"--standard-cie"}, uint16_t(defaults | 0x20)},
        {{"--no-dark-linear"}, uint16_t(defaults & ~0x40)},
        {{"--no-compensate"}, uint16_t(defaults & ~0x10)},
        {{"--shading", "high", "--sort", "none", "--standard-cie", "--no-dark-linear",
          "--no-compensate"},
         uint16_t((defaults & ~0x5F) | 0x0C | 0x20)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> expected = defaultBlock();
        setField(&expected, flagsOffset, int16_t(c.flags));
        EXPECT_EQ(savedBlock(c.options), expected) << c.options[0];
    }
}

// A luma limit of 4 must bring the dark set point to 4, whereas 20 in the table of value options
// must leave every other field alone. A set point given explicitly wins: with both options it
// stays 2.
TEST_F(ParameterBlockTest, LumaGivenAloneDrawsItsSetPointAlongAsTheDialogDoes) {
    std::vector<uint8_t> lower = savedBlock({"--luma-lower", "4"});
    EXPECT_EQ(field(lower, offsetof(FilterParameters, lumaLower)), 4);
    EXPECT_EQ(field(lower, offsetof(FilterParameters, darkSetPoint)), 4);
    std::vector<uint8_t> upper = savedBlock({"--luma-upper", "250"});
    EXPECT_EQ(field(upper, offsetof(FilterParameters, lumaUpper)), 250);
    EXPECT_EQ(field(upper, offsetof(FilterParameters, lightSetPoint)), 250);
    std::vector<uint8_t> both = savedBlock({"--luma-lower", "4", "--dark-set-point", "2"});
    EXPECT_EQ(field(both, offsetof(FilterParameters, darkSetPoint)), 2);
}

TEST_F(ParameterBlockTest, SavedBlockStartsTheNextRunAndOptionsOverrideIt) {
    std::vector<uint8_t> first =
        savedBlock({"-n", "12", "--input-gamma", "1.8", "--dither", "40", "--sort", "hsv"});
    // Copied to another name because the next run writes its own block over saved.bin.
    writeBytes(path("start.bin"), first);
    EXPECT_EQ(savedBlock({"--params", path("start.bin")}), first);
    std::vector<uint8_t> expected = first;
    setField(&expected, offsetof(FilterParameters, numberOfColors), 8);
    EXPECT_EQ(savedBlock({"--params", path("start.bin"), "-n", "8"}), expected);
}

TEST_F(ParameterBlockTest, SavedBlockKeepsReservedBytesAndReminderBitsAndClearsThePendingMark) {
    std::vector<uint8_t> start = defaultBlock();
    start[0] = 1;     // dialog pending: the tool never opens the dialog
    start[1] = 0xAB;  // reserved
    // The flags become 0x0456: 0x01D6 without 0x0180 is 0x0056, plus 0x0400. No option touches
    // these bits, so they must come back as loaded.
    setField(&start, flagsOffset, int16_t((0x01D6 & ~0x0180) | 0x0400));  // reminders off, page bit
    writeBytes(path("start.bin"), start);
    std::vector<uint8_t> expected = start;
    expected[0] = 0;
    EXPECT_EQ(savedBlock({"--params", path("start.bin")}), expected);
}

TEST_F(ParameterBlockTest, ParamsFileOfAnotherSizeIsRefusedWithStatus2) {
    // Short files are reported with their exact size, with a singular for 1 byte; longer ones only
    // as longer than 38, so 39 and 76 share one text.
    const struct {
        size_t size;
        const char* says;
    } cases[] = {{0, "is 0 bytes;"}, {1, "is 1 byte;"}, {37, "is 37 bytes;"},
                 {39, "is longer than 38 bytes;"}, {76, "is longer than 38 bytes;"}};
    for (const auto& [size, says] : cases) {
        writeBytes(path("wrong.bin"), std::vector<uint8_t>(size, 0));
        ToolRun result = run({"--params", path("wrong.bin"), path("in.png"), path("out.png")});
        EXPECT_EQ(result.status, 2) << size;
        EXPECT_NE(result.err.find("38 bytes"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(path("wrong.bin") + " " + says), std::string::npos) << result.err;
        // No run in this test succeeds, so an out.png here could only come from a refused one.
        EXPECT_FALSE(fileExists(path("out.png")));
    }
    ToolRun missing = run({"--params", path("absent.bin"), path("in.png"), path("out.png")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_FALSE(fileExists(path("out.png")));
}

TEST_F(ParameterBlockTest, ParamsFileWithAValueOutsideTheDialogRangeIsRefusedWithStatus1) {
    std::vector<uint8_t> block = defaultBlock();
    // 300 fits the 16-bit field and the file has the right size, so only the range check can
    // refuse it; hence status 1 and not the 2 of a wrong size.
    setField(&block, offsetof(FilterParameters, numberOfColors), 300);
    writeBytes(path("bad.bin"), block);
    ToolRun result = run({"--params", path("bad.bin"), path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("numberOfColors"), std::string::npos) << result.err;
    EXPECT_FALSE(fileExists(path("out.png")));
    // The command line may put it right.
    ToolRun fixed = run({"--params", path("bad.bin"), "-n", "200", path("in.png"), path("out.png")});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
}

}  // namespace
