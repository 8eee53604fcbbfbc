// Hostile and unlucky files: PNGs whose few bytes declare huge images, damaged
// chunks, the pixel limit, inputs that never end, and targets that are not
// regular files, are too long to take a temporary name beside them, or are
// protected by their mode.
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

using Bytes = std::vector<uint8_t>;

class HostileFilesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        writeRgbPng(path("in.png"), manyColors(40, 30));
    }
};

TEST_F(HostileFilesTest, FewBytesDeclaringAHugeImageAreRefusedBeforeAnyLargeAllocation) {
    // 32767 x 32767 at 16 bits (8 GB decoded) from one row of image data; and
    // 30000 x 30000 palette indices with a few kilobytes of zeros.
    const Bytes oneRow = deflated(Bytes(1 + 32767 * 8, 0));
    const Bytes sixteenBit = png({chunk("IHDR", headerData(32767, 32767, 16, 6)),
                                  chunk("IDAT", oneRow), chunk("IEND", {})});
    const Bytes zeros = deflated(Bytes(1 << 20, 0));
    const Bytes indexed = png({chunk("IHDR", headerData(30000, 30000, 8, 3)),
                               chunk("PLTE", {0, 0, 0}), chunk("IDAT", zeros),
                               chunk("IEND", {})});
    writeBytes(path("sixteen.png"), sixteenBit);
    writeBytes(path("indexed.png"), indexed);
    for (const char* name : {"sixteen.png", "indexed.png"}) {
        ToolRun result = run({"--max-pixels", "1073676289", path(name), path("out.png")});
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_NE(result.err.find("cannot hold"), std::string::npos) << result.err;
#if !defined(__SANITIZE_ADDRESS__)
        // A corrupt file stays a corrupt file (2), not an exhausted memory (3).
        EXPECT_EQ(runLimited({"--max-pixels", "1073676289", path(name), path("out.png")},
                             RLIMIT_AS, rlim_t(256) << 20),
                  2)
            << name;
#endif
    }
    EXPECT_FALSE(fileExists(path("out.png")));
}

TEST_F(HostileFilesTest, ThePixelLimitRefusesLargerImagesWithStatus2AndCanBeRaised) {
    writeRgbPng(path("square.png"), manyColors(100, 100));
    writePpm(path("square.ppm"), manyColors(100, 100));
    for (const char* name : {"square.png", "square.ppm"}) {
        ToolRun refused = run({"--max-pixels", "9999", path(name), path("out.png")});
        EXPECT_EQ(refused.status, 2) << name;
        EXPECT_NE(refused.err.find("--max-pixels"), std::string::npos) << refused.err;
        EXPECT_FALSE(fileExists(path("out.png")));
        EXPECT_EQ(run({"--max-pixels", "10000", path(name), path("out.png")}).status, 0) << name;
        std::filesystem::remove(path("out.png"));
    }
    // The default is a gigapixel: a 32767 x 32767 PPM header is refused at once.
    const std::string header = "P6\n32767 32767\n255\n";
    writeBytes(path("huge.ppm"), Bytes(header.begin(), header.end()));
    ToolRun huge = run({path("huge.ppm"), path("out.png")});
    EXPECT_EQ(huge.status, 2);
    EXPECT_NE(huge.err.find("limit of 1000000000 pixels"), std::string::npos) << huge.err;
    for (const char* bad : {"0", "-1", "1e9", "abc", "1073676290", " 5", "99999999999999"}) {
        EXPECT_EQ(run({"--max-pixels", bad, path("in.png"), path("out.png")}).status, 1) << bad;
    }
    EXPECT_FALSE(fileExists(path("out.png")));
}

TEST_F(HostileFilesTest, DamagedChunksFollowTheCrcPolicy) {
    // Palette image with transparency: the tRNS chunk carries the alpha.
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    Bytes indices(20 * 10);
    for (size_t index = 0; index < indices.size(); ++index) indices[index] = uint8_t(index % 3);
    writePng(path("alpha.png"), 20, 10, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette, {0, 128});
    const Bytes good = readBytes(path("alpha.png"));
    struct Case {
        const char* name;
        const char* chunkType;  // whose CRC is damaged, or "" for a cut
        size_t cut;              // bytes cut from the end
        int status;
    };
    const Case cases[] = {
        {"iend-crc-cut.png", "", 1, 2},   // the end of the file is checked
        {"iend-cut.png", "", 12, 2},
        {"ihdr-crc.png", "IHDR", 0, 2},   // critical
        {"plte-crc.png", "PLTE", 0, 2},
        {"idat-crc.png", "IDAT", 0, 2},
        {"iend-crc.png", "IEND", 0, 2},
        {"trns-crc.png", "tRNS", 0, 2},   // carries the transparency: critical for us
    };
    for (const Case& c : cases) {
        Bytes damaged(good.begin(), good.end() - long(c.cut));
        if (*c.chunkType != '\0') {
            const size_t at = chunkOffset(good, c.chunkType);
            ASSERT_NE(at, std::string::npos) << c.chunkType;
            const uint32_t length = uint32_t(good[at]) << 24 | uint32_t(good[at + 1]) << 16 |
                                    uint32_t(good[at + 2]) << 8 | good[at + 3];
            damaged[at + 8 + length + 3] ^= 0x01;
        }
        writeBytes(path(c.name), damaged);
        ToolRun result = run({path(c.name), path("out.png")});
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.name), std::string::npos) << c.name << ": " << result.err;
        EXPECT_FALSE(fileExists(path("out.png"))) << c.name;
    }
    // An ancillary chunk we do not use, with a bad CRC, is dropped: the result
    // is the clean file's.
    const size_t iend = chunkOffset(good, "IEND");
    Bytes withText(good.begin(), good.begin() + long(iend));
    const Bytes text = chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}, false);
    withText.insert(withText.end(), text.begin(), text.end());
    withText.insert(withText.end(), good.begin() + long(iend), good.end());
    writeBytes(path("text-crc.png"), withText);
    ASSERT_EQ(run({"-n", "2", path("alpha.png"), path("clean.png")}).status, 0);
    ToolRun dropped = run({"-n", "2", path("text-crc.png"), path("dropped.png")});
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_EQ(readBytes(path("dropped.png")), readBytes(path("clean.png")));
    // Bytes after IEND are not part of the image.
    Bytes trailing = good;
    trailing.insert(trailing.end(), 1000, 0xEE);
    writeBytes(path("trailing.png"), trailing);
    EXPECT_EQ(run({"-n", "2", path("trailing.png"), path("trailing-out.png")}).status, 0);
    EXPECT_EQ(readBytes(path("trailing-out.png")), readBytes(path("clean.png")));
}

TEST_F(HostileFilesTest, AnEndlessInputIsReadNoFurtherThanItsFormatCallsFor) {
    // /dev/zero is no image at its first bytes; a PPM header followed by an
    // endless pipe is read up to its raster and no further.
    EXPECT_EQ(run({"/dev/zero", path("out.png")}).status, 2);
    const std::string header = "P6\n4 3\n255\n";
    const std::string script = "{ printf '" + std::string("P6\\n4 3\\n255\\n") +
                               "'; cat /dev/zero; } | " ZELVOCOLOR_PATH " -q /dev/stdin " +
                               path("out.ppm") + " 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(script.c_str())), 0);
    EXPECT_EQ(readPpm(path("out.ppm")).width, 4);
}

TEST_F(HostileFilesTest, OnlyRegularFilesOrNewPathsAreWritten) {
    ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(path("fifo.bin").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", path("null.png").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", path("null.bin").c_str()), 0);
    std::filesystem::create_directory(path("directory.bin"));
    const std::vector<std::vector<std::string>> cases = {
        {path("in.png"), path("fifo.png")},
        {path("in.png"), path("null.png")},
        {"--save-params", path("fifo.bin"), path("in.png"), path("out.png")},
        {"--save-params", path("null.bin"), path("in.png"), path("out.png")},
        {"--save-params", path("directory.bin"), path("in.png"), path("out.png")},
    };
    for (const auto& arguments : cases) {
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments[arguments.size() - 3];
        EXPECT_TRUE(result.err.find("not a regular file") != std::string::npos ||
                    result.err.find("directory") != std::string::npos)
            << result.err;
    }
    struct stat status {};
    ASSERT_EQ(stat(path("fifo.png").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(lstat(path("null.bin").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(files(), (std::vector<std::string>{"directory.bin", "fifo.bin", "fifo.png",
                                                 "in.png", "null.bin", "null.png"}));
}

TEST_F(HostileFilesTest, AFailedSaveParamsLeavesTheExistingOutputAlone) {
    const Bytes precious = {'k', 'e', 'e', 'p'};
    writeBytes(path("out.png"), precious);
    std::filesystem::create_directory(path("params"));
    EXPECT_EQ(run({"--save-params", path("params"), path("in.png"), path("out.png")}).status, 2);
    EXPECT_EQ(readBytes(path("out.png")), precious);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "out.png", "params"}));
}

TEST_F(HostileFilesTest, NamesUpToTheFileNameLimitCanBeWritten) {
    for (size_t length : {247u, 248u, 251u}) {
        const std::string name = std::string(length, 'a') + ".png";  // up to 255 bytes
        ToolRun result = run({"--save-params", path(std::string(length, 'b') + ".bin"),
                              path("in.png"), path(name)});
        EXPECT_EQ(result.status, 0) << length << ": " << result.err;
        EXPECT_EQ(readPng(path(name)).width, 40) << length;
    }
    // A multi-byte character at the cut is not split: the hidden name stays
    // valid UTF-8 and the run works.
    std::string accented;
    while (accented.size() < 250) accented += "\xC3\xA9";  // é
    EXPECT_EQ(run({path("in.png"), path(accented + ".png")}).status, 0);
    for (const std::string& name : files()) EXPECT_NE(name[0], '.') << name;
}

TEST_F(HostileFilesTest, AReplacedFileKeepsItsModeAndGroup) {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        writeBytes(path("out.png"), {'o', 'l', 'd'});
        writeBytes(path("p.bin"), {'o', 'l', 'd'});
        ASSERT_EQ(chmod(path("out.png").c_str(), mode), 0);
        ASSERT_EQ(chmod(path("p.bin").c_str(), mode), 0);
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown(path("out.png").c_str(), 4321, 4322), 0);
            ASSERT_EQ(chown(path("p.bin").c_str(), 4321, 4322), 0);
        }
        ASSERT_EQ(run({"--save-params", path("p.bin"), path("in.png"), path("out.png")}).status,
                  0);
        for (const char* name : {"out.png", "p.bin"}) {
            struct stat status {};
            ASSERT_EQ(stat(path(name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
            if (root) {
                EXPECT_EQ(status.st_uid, 4321u) << name;
                EXPECT_EQ(status.st_gid, 4322u) << name;
            }
        }
    }
}

TEST_F(HostileFilesTest, AFileSizeLimitIsAWriteErrorAndLeavesNoTemporaryFile) {
    // 16 KB allowed: the parameter block fits, a 200 x 200 PNG of noise does not.
    writeRgbPng(path("noise.png"), manyColors(200, 200));
    const Bytes precious = {'k', 'e', 'e', 'p'};
    writeBytes(path("out.png"), precious);
    EXPECT_EQ(runLimited({"-q", "--save-params", path("p.bin"), path("noise.png"),
                          path("out.png")},
                         RLIMIT_FSIZE, 16384),
              2);
    EXPECT_EQ(readBytes(path("out.png")), precious);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "noise.png", "out.png"}));
}

TEST_F(HostileFilesTest, AFileSizeLimitPartWayThroughAPpmRasterLeavesTheTargetAlone) {
    // The header and the first part of the 120,000-byte raster fit in 16 KB.
    writePpm(path("noise.ppm"), manyColors(200, 200));
    const Bytes precious = {'k', 'e', 'e', 'p'};
    writeBytes(path("out.ppm"), precious);
    EXPECT_EQ(runLimited({"-q", path("noise.ppm"), path("out.ppm")}, RLIMIT_FSIZE, 16384), 2);
    EXPECT_EQ(readBytes(path("out.ppm")), precious);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "noise.ppm", "out.ppm"}));
}

}  // namespace

TEST_F(HostileFilesTest, ASmallStackIsEnoughForEveryStage) {
    // 64 KiB of stack (ulimit -s 64), which also sizes the threads of the
    // batch and of the module's workers: the same bytes as without the limit.
    // (The address sanitizer's frames are larger than the tool's.)
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "frames enlarged by the sanitizer";
#endif
    writeRgbPng(path("alpha.png"), manyColors(40, 30, 4));
    writePpm(path("in.ppm"), manyColors(40, 30));
    const rlim_t stack = rlim_t(64) << 10;
    const struct {
        std::vector<std::string> options;
        const char* input;
        const char* output;
    } cases[] = {
        {{"-n", "16"}, "in.png", "plain.png"},
        {{"-n", "16", "--dither", "80", "--rgb"}, "alpha.png", "dithered.png"},
        {{"-n", "200", "--shading", "low", "--sort", "lab"}, "in.ppm", "many.ppm"},
        {{"-n", "8", "--palette", "PALETTE"}, "in.png", "palette.png"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& option : c.options)
            arguments.push_back(option == "PALETTE" ? path(std::string(c.output) + ".gpl") : option);
        arguments.push_back(path(c.input));
        std::vector<std::string> free = arguments, limited = arguments;
        free.push_back(path(std::string("free-") + c.output));
        limited.push_back(path(c.output));
        ASSERT_EQ(run(free).status, 0) << c.output;
        EXPECT_EQ(runLimited(limited, RLIMIT_STACK, stack), 0) << c.output;
        EXPECT_EQ(readBytes(path(c.output)), readBytes(path(std::string("free-") + c.output)))
            << c.output;
    }
    // A batch on two threads.
    EXPECT_EQ(runLimited({"-n", "16", "-j", "2", "--out-dir", path("batch"), path("in.png"),
                          path("alpha.png")},
                         RLIMIT_STACK, stack),
              0);
    EXPECT_EQ(readBytes(path("batch/in.png")), readBytes(path("free-plain.png")));
}
