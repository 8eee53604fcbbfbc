// Standard input and output as "-": an input is recognised by its contents,
// the output's format comes from --format, and the bytes are those of the
// same run between named files. "-" belongs to INPUT and OUTPUT of the
// single-file form only and is never the same file as anything.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spng.h>

#include "CliTestSupport.h"

// Runs the command-line tool with "-" in place of file names and compares the bytes it takes or
// gives with a reference run between named files. Each test makes its inputs in the scratch
// directory through path(), calls run, whose optional second argument is the file fed to standard
// input, and checks the status, out and err of the ToolRun. Status 0 is success, 1 a refused
// command line, 2 an input or output that failed. Refusals also check files(), so that a run which
// left something behind fails the test. One test spawns the tool itself, because it needs a pipe
// without a reader as standard output, and passes this environment on.
extern char** environ;

using namespace cli_testing;

namespace {

class StreamsTest : public CliTest {};

// Captured output is a string while readBytes gives a vector. The copy goes by length, so zero
// bytes inside a PNG do not cut it short.
std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(StreamsTest, StandardInputOfEachKindGivesTheFileOfTheSameRun) {
    const host::Image image = manyColors(40, 30);
    writeRgbPng(path("in.png"), image);
    writePpm(path("in.ppm"), image);
    for (const char* input : {"in.png", "in.ppm"}) {
        ASSERT_EQ(run({"-q", "-n", "16", path(input), path("named.png")}).status, 0) << input;
        // Only INPUT is a stream here; the output format still follows from the name piped.png.
        ToolRun piped = run({"-q", "-n", "16", "-", path("piped.png")}, path(input));
        ASSERT_EQ(piped.status, 0) << input << ": " << piped.err;
        EXPECT_EQ(readBytes(path("piped.png")), readBytes(path("named.png"))) << input;
    }
}

TEST_F(StreamsTest, StandardOutputGetsTheFormatThatFormatNames) {
    writeRgbPng(path("in.png"), manyColors(40, 30, 4));
    // The reference run takes its format from the extension of named, the piped run from format.
    // The options go in front of both command lines alike.
    const struct {
        const char* format;
        const char* named;
        std::vector<std::string> options;
    } cases[] = {
        {"png", "named.png", {}},
        {"png", "named.png", {"--rgb"}},
        {"ppm", "named.ppm", {}},
    };
    for (const auto& item : cases) {
        std::vector<std::string> named{"-q", "-n", "16", path("in.png"), path(item.named)};
        named.insert(named.begin(), item.options.begin(), item.options.end());
        ASSERT_EQ(run(named).status, 0);
        std::vector<std::string> piped{"-q", "-n", "16", "--format", item.format, path("in.png"),
                                       "-"};
        piped.insert(piped.begin(), item.options.begin(), item.options.end());
        ToolRun result = run(piped);
        ASSERT_EQ(result.status, 0) << item.format << ": " << result.err;
        EXPECT_EQ(bytesOf(result.out), readBytes(path(item.named))) << item.format;
    }
    // Both ends at once, and --format naming the format of a named OUTPUT of any name.
    ToolRun both = run({"-q", "-n", "16", "--format", "png", "-", "-"}, path("in.png"));
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(bytesOf(both.out), readBytes(path("named.png")));
    // The extension .image names no format, so --format alone decides. The reference named.ppm is
    // the one the last case of the loop wrote.
    ASSERT_EQ(run({"-q", "-n", "16", "--format", "ppm", path("in.png"), path("out.image")}).status,
              0);
    EXPECT_EQ(readBytes(path("out.image")), readBytes(path("named.ppm")));
}

TEST_F(StreamsTest, StandardStreamsAreUsageErrorsWhereTheyCannotBeMeant) {
    writeRgbPng(path("in.png"), manyColors(8, 8));
    // Each says is a fragment looked for in the error message. The out.PPM case shows that an
    // extension in capitals still counts as naming a format, so it clashes with png.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{path("in.png"), "-"}, "needs --format png or --format ppm"},
        {{"--format", "ppm", path("in.png"), path("out.png")}, "name two formats"},
        {{"--format", "png", path("in.png"), path("out.PPM")}, "name two formats"},
        {{"--out-dir", path("dir"), path("in.png"), "-"}, "single-file form"},
        {{"--out-dir", "-", path("in.png")}, "--out-dir needs a directory"},
        {{"--params", "-", path("in.png"), path("out.png")}, "--params needs a file name"},
        {{"--save-params", "-", path("in.png"), path("out.png")},
         "--save-params needs a file name"},
        {{"--format", "gif", path("in.png"), path("out.png")}, "--format"},
    };
    for (const auto& item : cases) {
        ToolRun result = run(item.arguments);
        EXPECT_EQ(result.status, 1) << item.says;
        EXPECT_NE(result.err.find(item.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // Checked once after all cases: neither out.png nor the directory dir may have been made by
    // any of them.
    EXPECT_EQ(files(), std::vector<std::string>{"in.png"});
}

TEST_F(StreamsTest, ATerminalIsNeitherReadNorWrittenAsAnImage) {
    writeRgbPng(path("in.png"), manyColors(8, 8));
    // runOnTerminal puts standard input and output on the terminal too.
    ToolRun in = runOnTerminal({"-", path("out.png")});
    EXPECT_EQ(in.status, 1);
    EXPECT_NE(in.err.find("standard input is a terminal"), std::string::npos) << in.err;
    // The reverse of the run above: INPUT is a named file, so only the output end can be refused.
    ToolRun out = runOnTerminal({"--format", "png", path("in.png"), "-"});
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find("standard output is a terminal"), std::string::npos) << out.err;
    EXPECT_EQ(files(), std::vector<std::string>{"in.png"});
}

TEST_F(StreamsTest, DashIsNeverTheSameFileAsAFileCalledDash) {
    // "./-" is a file like any other; "-" beside it is a stream, so no clash.
    writeRgbPng(path("-"), manyColors(20, 10));
    writeRgbPng(path("in.png"), manyColors(20, 10));
    // The bare "-" is the stream; path("-") carries the directory in front and so names the file,
    // which this run replaces with its result.
    ToolRun fromStream = run({"-q", "-n", "8", "--format", "png", "-", path("-")}, path("in.png"));
    EXPECT_EQ(fromStream.status, 0) << fromStream.err;
    // The file now holds the result of the run above, with no more than the 8 colours asked for,
    // so it is passed on unchanged and the output must equal it byte for byte.
    ToolRun fromFile = run({"-q", "-n", "8", "--format", "png", path("-"), "-"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(bytesOf(fromFile.out), readBytes(path("-")));
    // And a file called "-" as both INPUT and OUTPUT is the one file it is.
    ToolRun same = run({"-n", "8", path("-"), path("-")});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("same file"), std::string::npos) << same.err;
}

TEST_F(StreamsTest, MessagesCallStandardInputByItsName) {
    writeRgbPng(path("few.png"), fewColors(10, 10, {0x102030, 0x405060}));
    writeBytes(path("text"), bytesOf("not an image\n"));
    // No -q here, since the message is what is tested. The image has 2 colours and 4 are
    // requested, so nothing needs reducing and the run still succeeds.
    ToolRun census = run({"-n", "4", "-", path("out.png")}, path("few.png"));
    EXPECT_EQ(census.status, 0);
    EXPECT_EQ(census.err, "zelvocolor: standard input already has 2 colours (4 or fewer "
                          "requested): written unchanged\n");
    ToolRun garbage = run({"-", path("out.ppm")}, path("text"));
    // Unreadable contents give 2, not the 1 of a usage error: the command line itself was in
    // order.
    EXPECT_EQ(garbage.status, 2);
    EXPECT_EQ(garbage.err, "zelvocolor: standard input: not a PNG, JPEG or PPM image\n");
}

TEST_F(StreamsTest, AReaderThatIsGoneIsAWriteErrorAndTheOtherTargetStaysAsItWas) {
    writeRgbPng(path("in.png"), manyColors(40, 30));
    writeBytes(path("kept.bin"), bytesOf("keep"));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Closed before the spawn: a read end inherited by the child would count as a reader, and the
    // write could succeed.
    close(ends[0]);  // nobody reads
    std::vector<std::string> all{ZELVOCOLOR_PATH, "-n", "16", "--format", "png",
                                 "--save-params", path("kept.bin"), path("in.png"), "-"};
    // The pointers lead into the strings of all, which must stay alive and unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    const std::string errPath = path("err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t child = 0;
    // posix_spawn returns the error number itself, so 0 means that the child was started.
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy as descriptor 1. Closing this one before the spawn would leave
    // the dup2 action without a valid source.
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // Writing to a pipe without readers raises SIGPIPE, which by default ends the process. The
    // tool must instead exit by itself and report the error.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::vector<uint8_t> err = readBytes(errPath);
    EXPECT_NE(std::string(err.begin(), err.end()).find("cannot write to standard output"),
              std::string::npos);
    // The failed image output must also keep --save-params from replacing its target.
    EXPECT_EQ(readBytes(path("kept.bin")), bytesOf("keep"));
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.png", "kept.bin"}));
}

TEST_F(StreamsTest, BatchOutputsTakeTheFormatsExtensionAndJpegNamesBecomePng) {
    // The contents decide how an input is read; only the names matter here.
    const host::Image image = manyColors(20, 10);
    for (const char* name : {"a.jpg", "b.JPEG", "c.png"}) writeRgbPng(path(name), image);
    writePpm(path("d.ppm"), image);
    // Without --format the JPEG names become .png and d.ppm keeps its extension. A suffix goes
    // between stem and extension, so a.jpg with -8 gives a-8.png.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> outputs;
    } cases[] = {
        {{}, {"a.png", "b.png", "c.png", "d.ppm"}},
        {{"--format", "ppm"}, {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}},
        {{"--format", "png", "--suffix", "-8"}, {"a-8.png", "b-8.png", "c-8.png", "d-8.png"}},
    };
    // Each case gets its own directory, out0 to out2, so that a file left by one case cannot
    // satisfy the check of another.
    int round = 0;
    for (const auto& item : cases) {
        const std::string directory = "out" + std::to_string(round++);
        std::vector<std::string> arguments{"-q", "-n", "8", "--out-dir", path(directory)};
        arguments.insert(arguments.end(), item.options.begin(), item.options.end());
        for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.ppm"})
            arguments.push_back(path(name));
        ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const std::string& output : item.outputs)
            EXPECT_TRUE(fileExists(path(directory + "/" + output))) << directory << "/" << output;
    }
}

}  // namespace
