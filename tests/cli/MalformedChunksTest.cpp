// PNGs that common decoders read although they bend the rules: a tRNS chunk
// too long for its palette (its first entries are used), misplaced or of the
// wrong length (ignored, with a notice naming it), and side chunks we do not
// use, however large or empty (passed over, never read into memory, never
// called corruption).
#include <cstdlib>

#include <fcntl.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

using Bytes = std::vector<uint8_t>;

// 4 x 2 pixels, unfiltered rows of 8-bit samples.
constexpr int width = 4, height = 2;
// Builds the compressed payload of an IDAT chunk. One sample per pixel gives the rows 0 1 2 0 and
// 1 2 0 1, which stay inside a three-entry palette and also serve as grey values. With more
// samples both rows are alike and large products wrap to a byte: sample 11 is 440, stored as 184.
Bytes imageData(int samplesPerPixel) {
    Bytes raw;
    for (int row = 0; row < height; ++row) {
        // PNG puts a filter type before each row; 0 means the samples follow as they are.
        raw.push_back(0);
        for (int sample = 0; sample < width * samplesPerPixel; ++sample)
            raw.push_back(uint8_t(samplesPerPixel == 1 ? (row * width + sample) % 3 : sample * 40));
    }
    return deflated(raw);
}

class MalformedChunksTest : public CliTest {
protected:
    // Runs --rgb on the file; the decoded output.
    DecodedPng reduce(const std::string& name, const Bytes& file, std::string* err) {
        writeBytes(path(name), file);
        // With --rgb the output's colour type depends on whether the input was read as
        // transparent, which the comparisons below rely on. The images made here have at most four
        // colours, so -n 4 changes no pixel and the output shows what the reader understood.
        ToolRun result = run({"--rgb", "-n", "4", path(name), path(name + ".out.png")});
        // An ASSERT cannot be used here because it returns without a value, and this method
        // returns the decoded image.
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        *err = result.err;
        return readPng(path(name + ".out.png"));
    }
};

TEST_F(MalformedChunksTest, ATransparencyChunkIsUsedWhereItCanBeAndIgnoredAloudElsewhere) {
    const Bytes palette = chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255});
    const Bytes indexed = chunk("IHDR", headerData(width, height, 8, 3));
    const Bytes grey = chunk("IHDR", headerData(width, height, 8, 0));
    const Bytes rgb = chunk("IHDR", headerData(width, height, 8, 2));
    const Bytes rgba = chunk("IHDR", headerData(width, height, 8, 6));
    const Bytes end = chunk("IEND", {});
    const Bytes paletteData = chunk("IDAT", imageData(1));
    // Each malformed file is paired with one that has the same meaning without the fault. A
    // palette tRNS belongs between PLTE and IDAT, and of two the first counts. Grey needs exactly
    // 2 bytes and gets 4, RGB needs 6 and gets 2, and RGBA may have no tRNS at all, whatever its
    // length.
    const struct {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<Bytes> sameAs;  // the well-formed file it reads as
        bool notice;
    } cases[] = {
        {"long.png", {indexed, palette, chunk("tRNS", {0, 128, 255, 7, 7}), paletteData, end},
         {indexed, palette, chunk("tRNS", {0, 128, 255}), paletteData, end}, false},
        {"late.png", {indexed, palette, paletteData, chunk("tRNS", {0, 128}), end},
         {indexed, palette, paletteData, end}, true},
        {"early.png", {indexed, chunk("tRNS", {0, 128}), palette, paletteData, end},
         {indexed, palette, paletteData, end}, true},
        {"twice.png",
         {indexed, palette, chunk("tRNS", {0, 128}), chunk("tRNS", {9}), paletteData, end},
         {indexed, palette, chunk("tRNS", {0, 128}), paletteData, end}, true},
        {"grey.png", {grey, chunk("tRNS", {0, 1, 2, 3}), chunk("IDAT", imageData(1)), end},
         {grey, chunk("IDAT", imageData(1)), end}, true},
        {"rgb.png", {rgb, chunk("tRNS", {0, 40}), chunk("IDAT", imageData(3)), end},
         {rgb, chunk("IDAT", imageData(3)), end}, true},
        {"rgba.png", {rgba, chunk("tRNS", {0, 0, 0, 0, 0, 0}), chunk("IDAT", imageData(4)), end},
         {rgba, chunk("IDAT", imageData(4)), end}, true},
    };
    for (const auto& c : cases) {
        std::string err, cleanErr;
        const DecodedPng read = reduce(c.name, png(c.chunks), &err);
        const DecodedPng clean = reduce(std::string("clean-") + c.name, png(c.sameAs), &cleanErr);
        EXPECT_EQ(read.colorType, clean.colorType) << c.name;
        EXPECT_EQ(read.rgba, clean.rgba) << c.name;
        // The well-formed twin must not mention tRNS, so a notice for the other file can only come
        // from its malformed chunk.
        EXPECT_EQ(cleanErr.find("tRNS"), std::string::npos) << c.name << ": " << cleanErr;
        if (c.notice) {
            EXPECT_NE(err.find(path(c.name) + ": ignored a tRNS chunk"), std::string::npos)
                << c.name << ": " << err;
        } else {
            EXPECT_EQ(err.find("tRNS"), std::string::npos) << c.name << ": " << err;
        }
    }
    // The long palette tRNS really is used: entry 0 transparent, 1 half.
    std::string err;
    // This relies on long.png staying the first case. The pixels begin with the indices 0, 1 and
    // 2, so their alphas, at bytes 3, 7 and 11, are the first three tRNS entries, and the two
    // surplus sevens have no effect.
    const DecodedPng used = reduce("long-again.png", png(cases[0].chunks), &err);
    ASSERT_EQ(used.colorType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(used.rgba[3], 0);    // pixel 0: index 0
    EXPECT_EQ(used.rgba[7], 128);  // pixel 1: index 1
    EXPECT_EQ(used.rgba[11], 255);
}

TEST_F(MalformedChunksTest, SideChunksArePassedOverWhateverTheirSize) {
    const Bytes header = chunk("IHDR", headerData(width, height, 8, 2));
    const Bytes data = chunk("IDAT", imageData(3));
    const Bytes end = chunk("IEND", {});
    writeBytes(path("clean.png"), png({header, data, end}));
    ASSERT_EQ(run({"-n", "4", path("clean.png"), path("clean-out.png")}).status, 0);
    // The output for the plain file is the reference for all that follows. Whole files are
    // compared, so a side chunk may not leave any trace in the output.
    const Bytes expected = readBytes(path("clean-out.png"));

    Bytes inflating = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};  // keyword, method
    // Repeated bytes compress to a small fraction of their 20 MiB, so the chunks built from this
    // are small in the file and large only if inflated.
    const Bytes twentyMiB = deflated(Bytes(size_t(20) << 20, 'x'));
    Bytes text = inflating;
    text.insert(text.end(), twentyMiB.begin(), twentyMiB.end());
    // An iCCP chunk starts with a profile name, its terminating zero and the compression method;
    // the inflated data is no real profile.
    Bytes profile = {'s', 'R', 'G', 'B', 0, 0};
    profile.insert(profile.end(), twentyMiB.begin(), twentyMiB.end());
    // All these types are ancillary. Several have a fixed size, such as gAMA with 4 bytes and tIME
    // with 7, so a length of zero is wrong for them and must still not stop the run.
    std::vector<Bytes> empty = {header};
    for (const char* type : {"tEXt", "zTXt", "iTXt", "gAMA", "sRGB", "pHYs", "iCCP", "bKGD",
                             "tIME", "cHRM", "sBIT", "hIST", "sPLT", "eXIf", "oFFs"})
        empty.push_back(chunk(type, {}));
    empty.push_back(data);
    empty.push_back(end);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"ztxt.png", png({header, chunk("zTXt", text), data, end})},
        {"iccp.png", png({header, chunk("iCCP", profile), data, end})},
        {"empty.png", png(empty)},
    };
    for (const auto& c : cases) {
        writeBytes(path(c.name), c.file);
        ToolRun result = run({"-n", "4", path(c.name), path("out.png")});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        // Stderr need not be empty, since a four-colour image with -n 4 gets the census statement.
        // The file names end in lower-case .png and so do not match the search.
        EXPECT_EQ(result.err.find("PNG"), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(readBytes(path("out.png")), expected) << c.name;
    }

    // A sparse file declaring a 1.8 GB tEXt chunk, read from the file and
    // (300 MB of it) through a pipe, both with 256 MiB of address space.
    const uint32_t declared = 1800000000u;
    for (const auto& [name, length] : {std::pair{"sparse.png", declared},
                                       std::pair{"piped.png", 300000000u}}) {
        Bytes head = png({header});
        appendBigEndian(&head, length);
        head.insert(head.end(), {'t', 'E', 'X', 't'});
        Bytes tail = data;
        tail.insert(tail.end(), end.begin(), end.end());
        const int descriptor = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(write(descriptor, head.data(), head.size()), ssize_t(head.size()));
        // Writing past the end leaves a hole that reads as zeros and stands for the chunk's data,
        // so the file takes little disk space. The extra 4 bytes are the chunk's CRC, also zeros.
        // IDAT and IEND then begin exactly where the declared length says.
        ASSERT_EQ(pwrite(descriptor, tail.data(), tail.size(), off_t(head.size()) + length + 4),
                  ssize_t(tail.size()));
        close(descriptor);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // 256 MiB is 268,435,456 bytes, less than either declared length, so a reader that loads the
    // chunk whole fails here. The address sanitizer reserves far more address space than that for
    // itself, hence the condition.
    EXPECT_EQ(runLimited({"-n", "4", path("sparse.png"), path("sparse-out.png")}, RLIMIT_AS,
                         rlim_t(256) << 20),
              0);
    EXPECT_EQ(readBytes(path("sparse-out.png")), expected);
    // A pipe cannot be sought in, so the 300 MB have to be read and dropped. ulimit -v counts in
    // KiB, and 262144 of them are again 256 MiB. The subshell confines the limit to the tool and,
    // being last in the pipeline, also supplies the exit status checked below.
    const std::string script = "cat " + path("piped.png") + " | (ulimit -v 262144; " +
                               ZELVOCOLOR_PATH " -q -n 4 - " + path("piped-out.png") + ")";
    EXPECT_EQ(WEXITSTATUS(std::system(script.c_str())), 0);
    EXPECT_EQ(readBytes(path("piped-out.png")), expected);
#endif
    // Cut inside the side chunk, the file is still truncated.
    Bytes cut = png({header, chunk("tEXt", Bytes(100, 'x'))});
    // The chunk takes 112 bytes: 4 of length, 4 of type, 100 of data and 4 of CRC. Removing 50
    // takes the CRC and 46 data bytes, so the declared length runs past the end, which passing
    // over a chunk must still notice.
    cut.resize(cut.size() - 50);
    writeBytes(path("cut.png"), cut);
    ToolRun result = run({path("cut.png"), path("cut-out.png")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("truncated PNG: chunk tEXt ends past the end of the file"),
              std::string::npos)
        << result.err;
}

}  // namespace
