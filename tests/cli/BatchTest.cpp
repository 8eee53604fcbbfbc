// Batch runs: --out-dir DIR INPUT... reduces every file into DIR, several at
// once, each exactly as its single-file run would; a failed file costs one
// line and its own output only, and the final status is the worst one.
#include <filesystem>

#include <sys/resource.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

// The fixture adds one helper to the scratch directory that CliTest makes and removes around each
// test, so batches in different tests never see each other's output.
class BatchTest : public CliTest {
protected:
    // Gives the bare names found directly in a directory of the test, without descending further.
    // A leftover temporary file or an unexpected subdirectory is listed too, so comparing the
    // whole list also proves that nothing extra was written.
    std::vector<std::string> filesIn(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path(directory)))
            names.push_back(entry.path().filename().string());
        // Directory iteration comes in no set order, so the names are sorted to be comparable with
        // a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Splits at each newline and keeps a last piece that has none. "a\n\nb" gives "a", "" and "b",
// while "a\n" gives just "a" and empty text gives nothing, so the size of the result is the number
// of messages printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

TEST_F(BatchTest, EveryFileIsReducedAsItsSingleFileRunWouldOnSeveralWorkers) {
    std::vector<std::string> inputs;
    for (int index = 0; index < 6; ++index) {
        // Indexes 2 and 5 become PPM files and the other four PNG, so one batch mixes both
        // formats. The pictures grow from 30 by 20 to 65 by 45, which gives the workers jobs of
        // unequal length.
        const std::string name = "in" + std::to_string(index) + (index % 3 == 2 ? ".ppm" : ".png");
        host::Image image = manyColors(30 + 7 * index, 20 + 5 * index);
        if (index % 3 == 2)
            writePpm(path(name), image);
        else
            writeRgbPng(path(name), image);
        // With single-digit indexes the names are already in sorted order, which lets this list be
        // compared directly with what filesIn() returns.
        inputs.push_back(name);
    }
    // Each job count writes to its own directory, out1, out4 or out8, so no run can pass on files
    // left by another.
    for (const char* jobs : {"1", "4", "8"}) {
        std::vector<std::string> arguments{"-n", "12", "--dither", "40", "-j", jobs, "--out-dir",
                                           path(std::string("out") + jobs)};
        for (const std::string& input : inputs) arguments.push_back(path(input));
        ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(filesIn(std::string("out") + jobs), inputs) << "no temporary files are left";
    }
    for (const std::string& input : inputs) {
        // The same options without -j or --out-dir make the reference file. The comparison is of
        // file bytes, not pixels, so a difference in encoding alone would fail as well.
        ASSERT_EQ(run({"-n", "12", "--dither", "40", path(input), path("single-" + input)}).status,
                  0);
        const std::vector<uint8_t> single = readBytes(path("single-" + input));
        EXPECT_EQ(readBytes(path("out1/" + input)), single) << input;
        EXPECT_EQ(readBytes(path("out4/" + input)), single) << input;
        EXPECT_EQ(readBytes(path("out8/" + input)), single) << input;
    }
}

// The workers share the process's descriptors: under a tight limit fewer of
// them run at once, and no file fails for want of one.
TEST_F(BatchTest, UnderADescriptorLimitEveryFileIsStillReduced) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers test memory through descriptors of their own, and with
    // none left they report objects they could not look at.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    // Twelve inputs for eight jobs leave files waiting, so descriptors must be given back as files
    // finish for the rest to go through.
    std::vector<std::string> arguments{"-n", "12", "-j", "8", "--out-dir", path("out")};
    for (int index = 0; index < 12; ++index) {
        const std::string name = "in" + std::to_string(index) + ".png";
        writeRgbPng(path(name), manyColors(24 + index, 16 + index));
        arguments.push_back(path(name));
    }
    for (rlim_t limit : {rlim_t(8), rlim_t(9), rlim_t(12), rlim_t(20)}) {
        // Without this, files from the previous limit would satisfy the existence checks below
        // even if this run wrote nothing.
        std::filesystem::remove_all(path("out"));
        EXPECT_EQ(runLimited(arguments, RLIMIT_NOFILE, limit), 0) << "descriptor limit " << limit;
        for (int index = 0; index < 12; ++index) {
            const std::string name = "in" + std::to_string(index) + ".png";
            ASSERT_TRUE(std::filesystem::exists(path("out/" + name))) << name << " under limit " << limit;
        }
    }
    // The directory now holds the output of the last limit, 20. One file of it is compared with a
    // run under no limit, to show that the output is right and not merely present.
    ASSERT_EQ(run({"-n", "12", path("in5.png"), path("single.png")}).status, 0);
    EXPECT_EQ(readBytes(path("out/in5.png")), readBytes(path("single.png")));
}

TEST_F(BatchTest, FailedFilesCostOneLineEachAndTheWorstStatusIsReturned) {
    writeRgbPng(path("good.png"), manyColors(40, 30));
    writeRgbPng(path("also-good.png"), manyColors(30, 40));
    // Two bytes that are no PNG: the file exists but cannot be decoded, which counts as status 2.
    writeBytes(path("text.png"), {'n', 'o'});
    // The content is a valid PNG, so only the name can make it fail, and that counts as status 1.
    writeRgbPng(path("picture.tif"), manyColors(10, 10));  // an output name of no known kind
    struct Case {
        std::vector<std::string> inputs;
        int status;
        std::vector<std::string> failed;  // named on one line each, in this order
    } cases[] = {
        {{"good.png", "text.png", "also-good.png"}, 2, {"text.png"}},
        {{"picture.tif", "good.png"}, 1, {"picture.tif"}},
        {{"picture.tif", "text.png", "absent.png", "good.png"}, 2,
         {"picture.tif", "text.png", "absent.png"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(path("out"));
        // One job makes the files fail in the order they were given, which the comparison by index
        // below relies on.
        std::vector<std::string> arguments{"-j", "1", "--out-dir", path("out")};
        for (const std::string& input : c.inputs) arguments.push_back(path(input));
        ToolRun result = run(arguments);
        // The third case meets a status 1 failure before the status 2 ones and still expects 2, so
        // neither the first failure nor the last good file decides the result.
        EXPECT_EQ(result.status, c.status) << result.err;
        std::vector<std::string> errorLines = lines(result.err);
        ASSERT_EQ(errorLines.size(), c.failed.size()) << result.err;
        for (size_t index = 0; index < c.failed.size(); ++index) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test and gives 0 when it holds.
            EXPECT_EQ(errorLines[index].rfind("zelvocolor: ", 0), 0u) << errorLines[index];
            EXPECT_NE(errorLines[index].find(c.failed[index]), std::string::npos)
                << errorLines[index];
        }
        std::vector<std::string> written;
        // The inputs that should succeed are told by "good" in their names, so a new case must
        // keep to that naming. Sorting matters because "also-good.png" comes before "good.png"
        // whatever the order on the command line.
        for (const std::string& input : c.inputs)
            if (input.find("good") != std::string::npos) written.push_back(input);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(filesIn("out"), written) << "the other files are still done";
    }
}

TEST_F(BatchTest, SuffixGoesBeforeTheExtension) {
    writeRgbPng(path("photo.png"), manyColors(20, 20));
    writePpm(path("scan.v2.ppm"), manyColors(20, 20));
    std::filesystem::create_directory(path("sub"));
    writeRgbPng(path("sub/inner.png"), manyColors(20, 20));
    // The three inputs cover a plain name, a name with two dots, where only the last one starts
    // the extension, and a file in a subdirectory, whose output lands directly in the output
    // directory. The trailing slash on that directory must make no difference.
    ToolRun result = run({"-n", "16", "--suffix", "-16", "--out-dir", path("out/"),
                          path("photo.png"), path("scan.v2.ppm"), path("sub/inner.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(filesIn("out"),
              (std::vector<std::string>{"inner-16.png", "photo-16.png", "scan.v2-16.ppm"}));
    EXPECT_EQ(readPpm(path("out/scan.v2-16.ppm")).width, 20);
}

TEST_F(BatchTest, UsageErrorsOfABatchWriteNothing) {
    writeRgbPng(path("a.png"), manyColors(20, 20));
    std::filesystem::create_directory(path("sub"));
    writeRgbPng(path("sub/a.png"), manyColors(20, 20));
    const std::vector<std::vector<std::string>> cases = {
        {"--out-dir", path("out"), path("a.png"), path("sub/a.png")},  // one output for both
        {"--out-dir", path("sub/"), path("sub/a.png")},  // would replace its input
        {"--out-dir", path("out"), "-n", "300", path("a.png")},
        {"--out-dir", path("out"), "-j", "0", path("a.png")},
        {"--out-dir", path("out")},
        {"--suffix", "-x", path("a.png"), path("b.png")},  // no --out-dir
        {"-j", "2", path("a.png"), path("b.png")},
        {"--out-dir", path("out"), path("a.tif")},  // no output format: nothing to write
    };
    // The copy makes a.tif an existing, readable picture, so its case can fail only for the name
    // of its output.
    std::filesystem::copy_file(path("a.png"), path("a.tif"));
    for (const auto& arguments : cases) {
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0] << ": " << result.err;
        EXPECT_EQ(result.err.rfind("zelvocolor: ", 0), 0u) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        // The output directory itself must not appear, so the arguments have to be checked before
        // it is made.
        EXPECT_FALSE(fileExists(path("out"))) << arguments[0];
        // Two names without --out-dir look like the input and output of a single-file run, so
        // b.png is where a wrongly accepted command would write.
        EXPECT_FALSE(fileExists(path("b.png")));
    }
    // The second case would have written sub/a.png over itself, so its pixels are checked once all
    // the cases have run.
    EXPECT_EQ(imageOf(readPng(path("sub/a.png")), 3).pixels, manyColors(20, 20).pixels);
}

TEST_F(BatchTest, CensusFilesAreWrittenUnchangedAndSaveParamsIsWrittenOnceAfterSuccess) {
    // Three colours are below the four requested, so this file takes the path that leaves the
    // pixels alone, while many.png is really reduced.
    host::Image few = fewColors(12, 9, {0x102030, 0x405060, 0x708090});
    writeRgbPng(path("few.png"), few);
    writeRgbPng(path("many.png"), manyColors(30, 30));
    ToolRun result = run({"-n", "4", "--save-params", path("saved.bin"), "--out-dir",
                          path("out"), path("few.png"), path("many.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(imageOf(readPng(path("out/few.png")), 3).pixels, few.pixels);
    EXPECT_NE(result.err.find(path("few.png") + " already has 3 colours (4 or fewer requested)"),
              std::string::npos)
        << result.err;
    // The notice about few.png is the only line, so the file that was reduced must print nothing.
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    std::vector<uint8_t> expected = defaultBlock();
    // The saved block must equal the defaults in every byte but this field, so nothing found while
    // working on a picture may leak into it.
    setField(&expected, 30, 4);  // numberOfColors
    EXPECT_EQ(readBytes(path("saved.bin")), expected);

    writeBytes(path("text.png"), {'n', 'o'});
    // The good file comes first and succeeds, yet one failure later in the batch is enough to keep
    // the parameters from being saved.
    ToolRun failed = run({"-n", "4", "--save-params", path("again.bin"), "--out-dir",
                          path("out"), path("many.png"), path("text.png")});
    EXPECT_EQ(failed.status, 2);
    EXPECT_FALSE(fileExists(path("again.bin")));

    // A --save-params that can never be written stops the batch before any file.
    ToolRun nowhere = run({"--save-params", path("missing/saved.bin"), "--out-dir",
                           path("fresh"), path("many.png")});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_NE(nowhere.err.find("--save-params"), std::string::npos) << nowhere.err;
    EXPECT_FALSE(fileExists(path("fresh")));
}

TEST_F(BatchTest, OutputDirectoryIsMadeWhenMissingAndMustBeADirectory) {
    writeRgbPng(path("a.png"), manyColors(20, 20));
    EXPECT_EQ(run({"--out-dir", path("new"), path("a.png")}).status, 0);
    EXPECT_TRUE(fileExists(path("new/a.png")));
    writeBytes(path("plain"), {'x'});
    ToolRun result = run({"--out-dir", path("plain"), path("a.png")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("not a directory"), std::string::npos) << result.err;
    // Only the last part of the path is made: "new" above had an existing parent, while here
    // "missing" does not exist and the run fails.
    EXPECT_EQ(run({"--out-dir", path("missing/deeper"), path("a.png")}).status, 2);
}

}  // namespace
