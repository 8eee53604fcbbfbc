// Failures end with their documented status, a message that names the cause,
// and no output: nothing new is written and an existing OUTPUT is untouched.
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

// Runs the built tool on bad options, broken inputs, unwritable outputs, unusable modules and too
// little memory, and checks what it leaves behind. The fixture puts one valid 40 x 30 PNG, in.png,
// into the test's scratch directory, so a failure can be laid to the one thing a case changes. The
// expected statuses fall into groups: 1 for usage, 2 for files that cannot be read or written, 3
// for memory, 4 for the module. Where a whole directory listing is compared, leftover temporary
// files fail the test as well as a stray output.
class FailureTest : public CliTest {
protected:
    // The base class has to run first, since path() builds on the scratch directory it sets up.
    // The size matters to the --rect cases, which lie just past 30 rows and 40 columns.
    void SetUp() override {
        CliTest::SetUp();
        writeRgbPng(path("in.png"), manyColors(40, 30));
    }
};

// Every line the tool prints on standard error is its own: "zelvocolor: ...".
void expectOurLines(const std::string& err, const std::string& what) {
    // Without this check an empty text would pass, as the loop below would not run once.
    EXPECT_FALSE(err.empty()) << what;
    size_t start = 0;
    // Walks the text line by line and compares the 12 characters of the prefix at each start, so a
    // blank line or a foreign library's message fails. A newline at the very end leads to no
    // further line: start then equals the size.
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1
        // and ends the loop.
        if (end == std::string::npos) end = err.size();
        EXPECT_EQ(err.compare(start, 12, "zelvocolor: "), 0) << what << ": " << err;
        start = end + 1;
    }
}

struct UsageCase {
    // Must not be empty: the test reads its first and last elements for the failure messages.
    std::vector<std::string> options;
    std::string mentioned;  // what the message must name
};

TEST_F(FailureTest, ValuesOutsideTheDialogRangesAreRefusedWithStatus1AndNothingWritten) {
    // Values lie mostly one step beyond an end of the range, and the expected text is either the
    // option's name or the range. Two ranges have an end that moves with another option: a dark
    // set point of 11 would pass with the default luma lower of 16, but with --luma-lower 10 the
    // message must say "0 to 10".
    const UsageCase cases[] = {
        {{"-n", "1"}, "--colors"},
        {{"--colors", "257"}, "2 to 256"},
        {{"--input-gamma", "0.74"}, "0.75 to 3.00"},
        {{"--input-gamma", "0.745"}, "--input-gamma"},  // trunc(74.5 + 0.05) = 74
        {{"--input-gamma", "3.01"}, "--input-gamma"},
        {{"--display-gamma", "0.5"}, "--display-gamma"},
        {{"--display-gamma", "3.5"}, "0.75 to 3.00"},
        {{"--emphasis", "-1.01"}, "-1.00 to 1.00"},
        {{"--emphasis", "1.5"}, "--emphasis"},
        {{"--luma-lower", "-1"}, "0 to 64"},
        {{"--luma-lower", "65"}, "--luma-lower"},
        {{"--luma-upper", "191"}, "192 to 255"},
        {{"--luma-upper", "256"}, "--luma-upper"},
        {{"--blue-lower", "33"}, "0 to 32"},
        {{"--blue-upper", "223"}, "224 to 255"},
        {{"--red-lower", "-1"}, "--red-lower"},
        {{"--red-upper", "256"}, "224 to 255"},
        {{"--dark-set-point", "17"}, "0 to 16"},  // the default luma lower is 16
        {{"--dark-set-point", "-1"}, "--dark-set-point"},
        {{"--luma-lower", "10", "--dark-set-point", "11"}, "0 to 10"},
        {{"--light-set-point", "239"}, "240 to 255"},
        {{"--luma-upper", "250", "--light-set-point", "249"}, "250 to 255"},
        {{"--light-set-point", "256"}, "--light-set-point"},
        {{"--red-weight", "-1.1"}, "-1.0 to 3.0"},
        {{"--red-weight", "3.06"}, "--red-weight"},  // trunc(30.6 + 0.5) = 31
        {{"--blue-weight", "-0.1"}, "0.0 to 4.0"},
        {{"--blue-weight", "4.05"}, "--blue-weight"},
        {{"--dither", "-101"}, "-100 to 100"},
        {{"--dither", "101"}, "--dither"},
        {{"--colors", "abc"}, "--colors"},
        {{"--input-gamma", "1,5"}, "--input-gamma"},
        {{"--emphasis", "nan"}, "--emphasis"},
        {{"--shading", "fast"}, "--shading"},
        {{"--sort", "rgb"}, "--sort"},
        {{"--rect", "0,0,10"}, "--rect"},
        {{"--rect", "0,0,31,40"}, "--rect"},   // below the image
        {{"--rect", "0,0,30,41"}, "--rect"},   // right of the image
        {{"--rect", "5,5,5,10"}, "--rect"},    // no rows
        {{"--rect", "-1,0,10,10"}, "--rect"},
        {{"--no-such-option"}, "--no-such-option"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> arguments = c.options;
        // The parameter file is requested too, so that a refused run which still saved its
        // parameters would show up as saved.bin in the listing below.
        arguments.insert(arguments.end(), {"--save-params", path("saved.bin"), path("in.png"),
                                           path("out.png")});
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << c.options[0] << " " << c.options.back();
        EXPECT_NE(result.err.find(c.mentioned), std::string::npos)
            << c.options.back() << ": " << result.err;
        expectOurLines(result.err, c.options.back());
        EXPECT_EQ(files(), std::vector<std::string>{"in.png"}) << c.options.back();
    }
}

// The dialog would read "2e2" as 2 colours; the tool refuses exponents outright.
TEST_F(FailureTest, ExponentNotationIsRefusedForEveryOptionWithStatus1) {
    // Apart from 1e400, these values would be in range if the exponent were applied, such as 2e2 =
    // 200 colours or 1e0 = 1.0 gamma. A range check alone would therefore let them through, which
    // is why the wording of the message is tested. The list also covers a capital E, a negative
    // exponent and the --option=value form.
    const std::vector<std::vector<std::string>> cases = {
        {"-n", "2e2"},           {"-n", "1e1"},           {"--luma-lower", "1e400"},
        {"--input-gamma", "1e0"}, {"--red-weight", "2.5E-1"}, {"--dither", "5e1"},
        {"--emphasis=-1e-1"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--save-params", path("saved.bin"), path("in.png"),
                                           path("out.png")});
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << options.back();
        EXPECT_NE(result.err.find("exponent notation is not accepted"), std::string::npos)
            << options.back() << ": " << result.err;
        // Cuts "--emphasis=-1e-1" down to "--emphasis"; without an equals sign find gives npos and
        // substr keeps the whole text. The short -n is expected under its long name, --colors.
        const std::string name = options[0].substr(0, options[0].find('='));
        EXPECT_NE(result.err.find(name == "-n" ? "--colors" : name), std::string::npos) << result.err;
        EXPECT_EQ(files(), std::vector<std::string>{"in.png"}) << options.back();
    }
}

TEST_F(FailureTest, ParseErrorsSpeakAsTheToolAndPointToTheHelp) {
    // Covers an unknown option, a missing value, too few and too many file names, an unknown
    // choice and a job count that is not a number. Three names are an error here because --out-dir
    // is not given.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", path("in.png"), path("out.png")},
        {"--colors"},
        {path("in.png")},
        {},
        {"--shading", "fast", path("in.png"), path("out.png")},
        {"-j", "x", "--out-dir", path("d"), path("in.png")},
        {path("in.png"), path("out.png"), path("third.png")},
    };
    for (const auto& arguments : cases) {
        // The empty argument list is one of the cases, so there may be no first element to name.
        const std::string what = arguments.empty() ? "(none)" : arguments[0];
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << what;
        expectOurLines(result.err, what);
        EXPECT_NE(result.err.find("zelvocolor --help"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << what;
    }
    // Help that was asked for is a success and goes to standard output, unlike the errors above,
    // which leave standard output empty.
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("zelvocolor [OPTIONS] --out-dir DIR INPUT..."), std::string::npos);
}

TEST_F(FailureTest, OutputOfAnotherKindAndIndexedPpmAreUsageErrors) {
    // The last name shows that ".png" in the middle does not count; the name has to end in a known
    // kind.
    for (const char* output : {"out.jpg", "out", "out.png.tmp"}) {
        EXPECT_EQ(run({path("in.png"), path(output)}).status, 1) << output;
        EXPECT_FALSE(fileExists(path(output)));
    }
    // PPM has no palette to hold indexed pixels, so the two requests contradict each other.
    EXPECT_EQ(run({"--indexed", path("in.png"), path("out.ppm")}).status, 1);
    EXPECT_EQ(run({path("in.png")}).status, 1);
    EXPECT_EQ(run({}).status, 1);
    EXPECT_EQ(files(), std::vector<std::string>{"in.png"});
}

TEST_F(FailureTest, MissingTruncatedOrNonImageInputGivesStatus2AndNoOutput) {
    std::vector<uint8_t> png = readBytes(path("in.png"));
    writeBytes(path("half.png"), std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
    // The closing IEND chunk has no data and takes 12 bytes: length, type and CRC of 4 each. The
    // image data before it stays complete, so only the missing end can cause the refusal.
    writeBytes(path("noend.png"), std::vector<uint8_t>(png.begin(), png.end() - 12));  // no IEND
    std::vector<uint8_t> corrupt = png;
    corrupt[corrupt.size() / 2] ^= 0x55;  // inside the image data: CRC and zlib fail
    writeBytes(path("corrupt.png"), corrupt);
    // The first 8 bytes are the PNG signature alone, with no header chunk after it.
    writeBytes(path("header.png"), std::vector<uint8_t>(png.begin(), png.begin() + 8));
    writeBytes(path("empty.png"), {});
    writeBytes(path("text.png"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string ppmHeader = "P6\n40 30\n255\n";
    std::vector<uint8_t> shortPpm(ppmHeader.begin(), ppmHeader.end());
    // Adds 3599 zero samples where 40 x 30 x 3 = 3600 are needed, so the raster is short by a
    // single byte.
    shortPpm.resize(shortPpm.size() + 40 * 30 * 3 - 1);
    writeBytes(path("short.ppm"), shortPpm);
    // The literals passed here must hold no zero byte, as the conversion to std::string would stop
    // at it.
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    writeBytes(path("badheader.ppm"), text("P6\n40 x 30\n255\n"));
    writeBytes(path("nospace.ppm"), text("P6\n1 1\n255"));
    writeBytes(path("zero.ppm"), text("P6\n0 1\n255\n"));
    // A maximum of 65535 means two bytes per sample, so these 6 bytes are a complete pixel. The
    // file is refused for its depth and not for being short.
    writeBytes(path("maxval.ppm"), text("P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06"));
    writeBytes(path("ascii.ppm"), text("P3\n1 1\n255\n1 2 3\n"));
    writeBytes(path("grey.pgm"), text("P5\n1 1\n255\n\x01"));
    std::filesystem::create_directory(path("directory.png"));
    const std::vector<std::string> inputs = {
        "absent.png", "half.png",  "noend.png",  "corrupt.png", "header.png",
        "empty.png",  "text.png",  "short.ppm",  "badheader.ppm", "nospace.ppm",
        "zero.ppm",   "maxval.ppm", "ascii.ppm", "grey.pgm",    "directory.png"};
    for (const std::string& input : inputs) {
        // The broken fixtures stay in the directory, so the output is checked by name here instead
        // of by a listing.
        ToolRun result = run({path(input), path("out.png")});
        EXPECT_EQ(result.status, 2) << input;
        EXPECT_NE(result.err.find(input), std::string::npos) << input << ": " << result.err;
        expectOurLines(result.err, input);
        EXPECT_FALSE(fileExists(path("out.png"))) << input;
    }
}

TEST_F(FailureTest, ExistingOutputStaysIntactWhenTheRunFails) {
    const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p'};
    writeBytes(path("out.png"), precious);
    writeBytes(path("text.png"), std::vector<uint8_t>{'n', 'o'});
    // The three failing runs stop for different reasons, with status 2 for the input, 1 for an
    // option and 4 for the module, and the old bytes are compared after each one.
    EXPECT_EQ(run({path("text.png"), path("out.png")}).status, 2);
    EXPECT_EQ(readBytes(path("out.png")), precious);
    EXPECT_EQ(run({"-n", "300", path("in.png"), path("out.png")}).status, 1);
    EXPECT_EQ(readBytes(path("out.png")), precious);
    EXPECT_EQ(run({"--plugin", path("absent.so"), path("in.png"), path("out.png")}).status, 4);
    EXPECT_EQ(readBytes(path("out.png")), precious);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "out.png", "text.png"}));
    // And a successful run replaces it.
    EXPECT_EQ(run({path("in.png"), path("out.png")}).status, 0);
    // The old content was four letters and no PNG, so a decoded width of 40 can only come from the
    // new file.
    EXPECT_EQ(readPng(path("out.png")).width, 40);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "out.png", "text.png"}));
}

TEST_F(FailureTest, UnwritableOutputGivesStatus2) {
    ToolRun missingDirectory = run({path("in.png"), path("no/such/dir/out.png")});
    EXPECT_EQ(missingDirectory.status, 2);
    EXPECT_NE(missingDirectory.err.find("out.png"), std::string::npos);
    // A directory already has the output's name, and a file cannot take its place.
    std::filesystem::create_directory(path("taken.png"));
    EXPECT_EQ(run({path("in.png"), path("taken.png")}).status, 2);
    // Here the image's own path is writable and only the parameter file's is not; the run must
    // still fail without leaving an image.
    EXPECT_EQ(run({"--save-params", path("no/dir/p.bin"), path("in.png"), path("out.png")}).status,
              2);
    EXPECT_FALSE(fileExists(path("out.png")));
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "taken.png"}));
}

TEST_F(FailureTest, ModuleThatCannotBeLoadedGivesStatus4) {
    // The file exists but is no shared library, unlike the absent module tried in the test above.
    writeBytes(path("fake.so"), std::vector<uint8_t>{'n', 'o', 't'});
    ToolRun result = run({"--plugin", path("fake.so"), path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.err.find("fake.so"), std::string::npos);
    EXPECT_FALSE(fileExists(path("out.png")));
}

TEST_F(FailureTest, RunningOutOfMemoryGivesStatus3AndNoOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#else
    // 6000 x 6000 grey compresses to little, but its image alone takes 108 MB.
    writePng(path("large.png"), 6000, 6000, SPNG_COLOR_TYPE_GRAYSCALE, 8,
             std::vector<uint8_t>(size_t(6000) * 6000, 0x80));
    // The limit is 96 x 2^20 = 100,663,296 bytes of address space, less than the 6000 x 6000 x 3 =
    // 108,000,000 of the image. It applies to the child only, so this process can build the
    // fixture freely. A tool killed by a signal would give 128 or more, so 3 also shows that it
    // ended by itself.
    EXPECT_EQ(runLimited({path("large.png"), path("out.png")}, RLIMIT_AS, rlim_t(96) << 20), 3);
    EXPECT_FALSE(fileExists(path("out.png")));
#endif
}

// The counterpart of the status 4 cases: the same option with a loadable module succeeds, so those
// failures come from the file named and not from the option.
TEST_F(FailureTest, ExplicitPluginPathIsUsed) {
    ToolRun result = run({"--plugin", ZELVO_MODULE_PATH, path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
