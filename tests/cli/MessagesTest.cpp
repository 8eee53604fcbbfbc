// What the tool says when a command line goes wrong, and when asked what it
// did: unknown options named with the nearest one, values that are missing
// or no number named with what they need (never a file taken as a value),
// the help in the tool's own words with every range and default, and
// --verbose's account of a run.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

class MessagesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        writeRgbPng(path("in.png"), manyColors(40, 30));
    }
};

TEST_F(MessagesTest, AFaultyOptionIsNamedWithWhatWasMeantAndNothingIsWritten) {
    const struct {
        std::vector<std::string> arguments;  // "IN", "OUT" and "DIR" are scratch paths
        std::string says;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate (see zelvocolor --help)"},
        {{"--colour", "16", "IN", "OUT"}, "unknown option --colour; did you mean --colours?"},
        {{"--dihter", "50", "IN", "OUT"}, "unknown option --dihter; did you mean --dither?"},
        {{"-colors", "4", "IN", "OUT"}, "unknown option -colors; did you mean --colors?"},
        {{"--col", "4", "IN", "OUT"}, "unknown option --col; did you mean --colors?"},
        {{"-x", "IN", "OUT"}, "unknown option -x (see"},
        {{"-qx", "IN", "OUT"}, "unknown option -x (see"},
        // The file is not taken as the value.
        {{"--dither", "IN", "OUT"}, "--dither needs a number (PERCENT, -100 to 100), not "},
        {{"--params"}, "--params needs a value (FILE) (see"},
        {{"--save-params", "--force", "IN", "OUT"},
         "--save-params needs a value (FILE), not --force (see"},
        {{"IN", "OUT", "-n"}, "-n needs a number (N, 2 to 256) (see"},
        {{"--input-gamma=", "IN", "OUT"}, "--input-gamma needs a number (G, 0.75 to 3.00)"},
        {{"--dark-set-point", "OUT"}, "--dark-set-point needs a number (LEVEL, 0 to the luma "
                                      "lower value), not "},
        {{"-j", "x", "--out-dir", "DIR", "IN"}, "-j needs a number (N, 1 to 256), not x"},
        {{"--max-pixels", "IN", "OUT"}, "--max-pixels needs a number (N, 1 to 1073676289)"},
        {{"--suffix", "-small", "--out-dir", "DIR", "IN"},
         "--suffix needs a value (TEXT), not -small (a value that starts with - is written "
         "--suffix=-small)"},
        {{"--shading", "--rgb", "IN", "OUT"}, "--shading needs a value (high|medium|low)"},
        {{"-q", "-v", "IN", "OUT"}, "--quiet and --verbose"},
        {{"--out-dir", "DIR"}, "give the INPUT files"},
        {{}, "expected INPUT OUTPUT"},
    };
    for (const auto& item : cases) {
        std::vector<std::string> arguments;
        for (const std::string& word : item.arguments)
            arguments.push_back(word == "IN"    ? path("in.png")
                                : word == "OUT" ? path("out.png")
                                : word == "DIR" ? path("dir")
                                                : word);
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << item.says;
        EXPECT_EQ(result.err.rfind("zelvocolor: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(item.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("required"), std::string::npos) << result.err;
    }
    EXPECT_EQ(files(), std::vector<std::string>{"in.png"});
}

TEST_F(MessagesTest, ValuesThatLookLikeOptionsStillWorkWhereTheyAreValues) {
    ASSERT_EQ(run({"-q", "--colors", "16", path("in.png"), path("colors.png")}).status, 0);
    const std::vector<std::vector<std::string>> same = {
        {"--colours", "16"}, {"-n16"}, {"-qn", "16"}, {"--colours=16"}};
    for (const auto& options : same) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-q", path("in.png"), path("out.png")});
        ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << options[0] << ": " << result.err;
        EXPECT_EQ(readBytes(path("out.png")), readBytes(path("colors.png"))) << options[0];
    }
    // Negative numbers are values; a value beginning with - follows "=".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--emphasis", "-0.5", path("in.png"), path("out.png")},
          {"--dither", "-40", path("in.png"), path("out.png")},
          {"--suffix=-small", "--out-dir", path("dir"), path("in.png")},
          {"--", path("in.png"), path("out.png")}}) {
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.err;
    }
    EXPECT_TRUE(fileExists(path("dir/in-small.png")));
}

TEST_F(MessagesTest, ADirectoryAsOutputPointsToOutDir) {
    ASSERT_EQ(mkdir(path("photos").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("taken.png").c_str(), 0755), 0);
    const struct {
        const char* output;
        int status;  // a name of no known kind is a usage error first
    } cases[] = {{"photos", 1}, {"photos/", 1}, {"taken.png", 2}};
    for (const auto& item : cases) {
        ToolRun result = run({path("in.png"), path(item.output)});
        EXPECT_EQ(result.status, item.status) << item.output;
        EXPECT_NE(result.err.find("is a directory: to reduce INPUT into it, give --out-dir "),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(MessagesTest, HelpSaysEveryRangeAndDefaultInItsOwnWords) {
    ToolRun help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // No markers of the option parser's own help.
    for (const char* marker :
         {":INT", ":TEXT", ":FLOAT", "in [", "{", "REQUIRED", "TEXT:", "Excludes"})
        EXPECT_EQ(help.out.find(marker), std::string::npos) << marker;
    // The dialog's ranges and the plug-in's defaults (the README's table), in
    // the text with its line breaks and indents as single spaces.
    const std::string flat = std::regex_replace(help.out, std::regex("\\s+"), " ");
    for (const char* words :
         {"-n, --colors N number of palette colours, 2 to 256 (default 256); also --colours",
          "--shading high|medium|low banding compensation (default low)",
          "--input-gamma G gamma of the input image, 0.75 to 3.00 (default 1.00)",
          "--emphasis E emphasis, dark (negative) to light (positive), -1.00 to 1.00 (default "
          "0.00)",
          "--luma-lower LEVEL lower luma threshold: darker pixels are analysed as one dark grey, "
          "0 to 64 (default 16)",
          "192 to 255 (default 240)", "--blue-lower LEVEL lower blue-difference threshold, 0 to "
                                      "32 (default 16)",
          "0 to the luma lower value (default 8)", "the luma upper value to 255 (default 247)",
          "--red-weight W red weighting of the luma, -1.0 to 3.0 (default 0.0)",
          "0.0 to 4.0 (default 0.0)", "--dither PERCENT error diffusion at this strength in "
                                      "percent, -100 to 100 (default off)",
          "palette order (default lab)", "--standard-cie the standard CIE transforms (default "
                                         "off)",
          "--no-compensate no colour compensation (default on)", "(default 1000000000)",
          "1 to 256 (default the cores", "greys up to luma 18 all come out as grey 8",
          "--luma-lower 0 --dark-set-point 0 --luma-upper 255 --light-set-point 255 keeps the "
          "full range"})
        EXPECT_NE(flat.find(words), std::string::npos) << words;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    // -h is the same help, also among other words, and wins over their faults.
    EXPECT_EQ(run({"-h"}).out, help.out);
    EXPECT_EQ(run({"--frobnicate", "--help"}).out, help.out);
}

TEST_F(MessagesTest, VerboseSaysWhatWasReadAndWritten) {
    const host::Image input = manyColors(40, 30);
    ToolRun result = run({"-v", "-n", "16", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    const host::Image output = imageOf(readPng(path("out.png")), 3);
    const std::string expected =
        "zelvocolor: " + path("in.png") + ": 40 x 30 8-bit RGB PNG, " +
        std::to_string(distinctColors(input)) + " colours\n" + "zelvocolor: wrote " +
        path("out.png") + ": palette PNG of " + std::to_string(distinctColors(output)) +
        " entries, " + std::to_string(readBytes(path("out.png")).size()) + " bytes; " +
        std::to_string(distinctColors(output)) + " colours (16 requested); ";
    EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
    EXPECT_TRUE(std::regex_search(result.err, std::regex("; [0-9]+\\.[0-9]{2} s in all\n$")))
        << result.err;
    // The kinds of file it names.
    ToolRun rgb = run({"-v", "--rgb", path("in.png"), path("out.png")});
    EXPECT_NE(rgb.err.find(": RGB PNG, "), std::string::npos) << rgb.err;
    ToolRun ppm = run({"-v", "--format", "ppm", path("in.png"), "-"});
    EXPECT_NE(ppm.err.find("wrote standard output: PPM, " + std::to_string(ppm.out.size()) +
                           " bytes"),
              std::string::npos)
        << ppm.err;
}


TEST_F(MessagesTest, BytesOfAFileOrOfTheCommandLineReachTheTerminalEscaped) {
    // A chunk type that clears the screen, in a critical chunk with a bad CRC
    // (the message names the chunk).
    const std::vector<uint8_t> cleared =
        png({chunk("IHDR", headerData(2, 2, 8, 2)), chunk("\x1b[2J", {1, 2}, false),
             chunk("IEND", {})});
    writeBytes(path("cleared.png"), cleared);
    ToolRun chunkType = run({path("cleared.png"), path("out.png")});
    EXPECT_EQ(chunkType.status, 2);
    EXPECT_NE(chunkType.err.find("bad CRC in chunk \\x1b[2J"), std::string::npos) << chunkType.err;
    EXPECT_EQ(chunkType.err.find('\x1b'), std::string::npos) << chunkType.err;

    // A name retitling the terminal and ringing its bell, a lone C1 byte, a
    // C1 control in UTF-8 and a line break; "é" (UTF-8) is printable as it is.
    const std::string name = "a\x1b]0;owned\x07" "b\x9b" "c\xc2\x9b" "d\xc3\xa9\ne.png";
    const std::string shown = "a\\x1b]0;owned\\x07b\\x9bc\\xc2\\x9bd\xc3\xa9 e.png";
    std::filesystem::copy_file(path("in.png"), path(name));
    ToolRun verbose = run({"-v", "-n", "4", path(name), path("out.png")});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find(path(shown) + ": 40 x 30 8-bit RGB PNG"), std::string::npos)
        << verbose.err;
    ToolRun missing = run({path("gone" + name), path("out.png")});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find(path("gone" + shown)), std::string::npos) << missing.err;
    ToolRun option = run({"--colours\x1b[2J", "4", path("in.png"), path("out.png")});
    EXPECT_EQ(option.status, 1);
    EXPECT_NE(option.err.find("--colours\\x1b[2J"), std::string::npos) << option.err;

    // A batch passes its workers' messages on, and draws its bar with the
    // file's name in the label: only the bar's own codes stay raw.
    ToolRun batch = runOnTerminal({"-n", "4", "--out-dir", path("out"), path(name),
                                   path("gone" + name)});
    EXPECT_NE(batch.status, 0);
    EXPECT_NE(batch.err.find("\x1b[K"), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find(path("gone" + shown)), std::string::npos) << batch.err;
    for (const std::string& text : {chunkType.err, verbose.err, missing.err, option.err, batch.err}) {
        EXPECT_EQ(text.find("\x1b]"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
        EXPECT_EQ(text.find("\\\\x"), std::string::npos) << text;  // escaped once only
    }
}

}  // namespace
