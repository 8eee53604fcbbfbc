// A PPM's raster read from a regular file straight into the image
// (cli/RasterRead.h): pieces on several threads at their edges, a file that
// ends before the raster does, a read that fails, and the reader's other
// callers' view (readImageFile, readImageStream at an offset) of rasters
// large enough to be read on threads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "CliTestSupport.h"
#include "cli/ImageFiles.h"
#include "cli/RasterRead.h"

using namespace cli_testing;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes no two nearby pieces share: a piece read to the wrong place shows.
Bytes pattern(size_t size) {
    Bytes bytes(size);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return bytes;
}

struct Descriptor {
    explicit Descriptor(const std::string& path, int flags = O_RDONLY)
        : value(open(path.c_str(), flags)) {}
    ~Descriptor() {
        if (value >= 0) close(value);
    }
    int value;
};

class RasterReadTest : public CliTest {};

TEST_F(RasterReadTest, PiecesOnThreadsMeetAtTheirEdges) {
    const size_t piece = 4096;
    const struct {
        size_t size;
        unsigned threads;
    } cases[] = {
        {1, 4},                // less than a piece
        {piece, 4},            // exactly one
        {piece + 1, 4},        // one byte past a piece
        {3 * piece, 2},        // whole pieces, more than threads
        {5 * piece - 1, 3},    // the last piece one short
        {7 * piece + 1000, 8}, // the last piece short, as many threads as pieces
        {7 * piece + 1000, 1}, // the same on one thread
        {2 * piece + 17, 16},  // more threads than pieces
    };
    for (const auto& c : cases) {
        const size_t offset = 13;  // not a multiple of anything
        const Bytes file = pattern(offset + c.size + 50);
        writeBytes(path("raster"), file);
        Descriptor descriptor(path("raster"));
        Bytes read(c.size, 0);
        const cli::PiecesRead got =
            cli::readInPieces(descriptor.value, offset, read.data(), c.size, c.threads, piece);
        EXPECT_EQ(got.error, 0) << c.size;
        EXPECT_EQ(got.read, c.size) << c.size << " on " << c.threads;
        EXPECT_TRUE(read == Bytes(file.begin() + offset, file.begin() + long(offset + c.size)))
            << c.size << " on " << c.threads;
    }
}

TEST_F(RasterReadTest, AFileEndingEarlyCountsTheBytesUpToItsEnd) {
    const size_t piece = 4096, size = 6 * piece + 100, offset = 7;
    // Where the file ends, as bytes of the raster that are there.
    for (size_t there : {size_t(0), size_t(1), piece - 1, piece, piece + 1, 3 * piece,
                         6 * piece + 99}) {
        writeBytes(path("raster"), pattern(offset + there));
        Descriptor descriptor(path("raster"));
        Bytes read(size, 0);
        const cli::PiecesRead got =
            cli::readInPieces(descriptor.value, offset, read.data(), size, 4, piece);
        EXPECT_EQ(got.error, 0) << there;
        EXPECT_EQ(got.read, there);
    }
}

TEST_F(RasterReadTest, AShortFileOrAFailedReadGivesTheStreamReadersMessages) {
    // 100 x 50 declared (15000 raster bytes) after a 15-byte header; the file
    // holds 9000 of them. A file this short is read as a stream by the tool:
    // this is what a file that shrinks after the header was read meets.
    const std::string header = "P6\n100 50\n255\n";
    Bytes file(header.begin(), header.end());
    const Bytes raster = pattern(9000);
    file.insert(file.end(), raster.begin(), raster.end());
    writeBytes(path("short.ppm"), file);
    cli::PpmHeader declared;
    declared.width = 100;
    declared.height = 50;
    declared.maxval = 255;
    declared.rasterStart = header.size();
    host::Image image(2, 1, 3);
    const Bytes before = image.pixels;
    std::string error;
    {
        Descriptor descriptor(path("short.ppm"));
        EXPECT_FALSE(cli::readPpmRasterAt(descriptor.value, header.size(), declared, 4, 4096,
                                          "short.ppm", &image, &error));
        EXPECT_EQ(error, "short.ppm: truncated PPM: 9000 of 15000 raster bytes");
    }
    {
        Descriptor descriptor(path("short.ppm"), O_WRONLY);  // reads fail: EBADF
        EXPECT_FALSE(cli::readPpmRasterAt(descriptor.value, header.size(), declared, 4, 4096,
                                          "short.ppm", &image, &error));
        EXPECT_EQ(error, std::string("cannot read short.ppm: ") + std::strerror(EBADF));
    }
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.pixels, before);
    // Whole, the same file is read.
    const Bytes rest = pattern(6000);
    file.insert(file.end(), rest.begin(), rest.end());
    writeBytes(path("whole.ppm"), file);
    Descriptor descriptor(path("whole.ppm"));
    ASSERT_TRUE(cli::readPpmRasterAt(descriptor.value, header.size(), declared, 4, 4096,
                                     "whole.ppm", &image, &error))
        << error;
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 50);
    EXPECT_EQ(image.planes, 3);
    EXPECT_TRUE(image.pixels == Bytes(file.begin() + long(header.size()), file.end()));
}

// 1000 x 2797: 8,391,000 raster bytes, two whole pieces and a short one;
// a comment makes the raster start at an odd place.
Bytes largePpm(const Bytes& raster) {
    const std::string header = "P6\n# made by the test\n1000 2797\n255\n";
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), raster.begin(), raster.end());
    return file;
}

TEST_F(RasterReadTest, ALargeRasterIsReadWholeFromAFileAndFromAStreamPartWayIn) {
    const Bytes raster = pattern(size_t(1000) * 2797 * 3);
    ASSERT_GE(raster.size(), cli::parallelRasterFrom);
    ASSERT_NE(raster.size() % cli::rasterPieceBytes, 0u);
    Bytes file = largePpm(raster);
    file.insert(file.end(), {'a', 'f', 't', 'e', 'r'});  // not part of the image
    writeBytes(path("large.ppm"), file);
    cli::InputImage input;
    std::string error;
    ASSERT_TRUE(cli::readImageFile(path("large.ppm"), &input, &error)) << error;
    EXPECT_EQ(input.kind, "PPM");
    EXPECT_EQ(input.image.width, 1000);
    EXPECT_EQ(input.image.height, 2797);
    EXPECT_EQ(input.image.planes, 3);
    EXPECT_TRUE(input.image.pixels == raster);

    // Standard input redirected from a file need not start at its
    // beginning; it is left just after the raster.
    Bytes shifted = file;
    shifted.insert(shifted.begin(), {'x', 'y', 'z'});
    writeBytes(path("shifted"), shifted);
    FILE* stream = std::fopen(path("shifted").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, 3, SEEK_SET), 0);
    cli::InputImage fromStream;
    ASSERT_TRUE(cli::readImageStream(stream, "stdin", &fromStream, &error)) << error;
    EXPECT_TRUE(fromStream.image.pixels == raster);
    char after[6] = {};
    EXPECT_EQ(std::fread(after, 1, 5, stream), 5u);
    EXPECT_STREQ(after, "after");
    std::fclose(stream);
}

TEST_F(RasterReadTest, ALargeFileShorterThanItsHeaderSaysIsTruncated) {
    const Bytes raster = pattern(size_t(1000) * 2797 * 3);
    for (size_t cut : {size_t(1), cli::rasterPieceBytes, raster.size() - 1}) {
        Bytes file = largePpm(raster);
        file.resize(file.size() - cut);
        writeBytes(path("cut.ppm"), file);
        cli::InputImage input;
        std::string error;
        EXPECT_FALSE(cli::readImageFile(path("cut.ppm"), &input, &error));
        EXPECT_EQ(error, path("cut.ppm") + ": truncated PPM: " +
                             std::to_string(raster.size() - cut) + " of 8391000 raster bytes");
    }
}

}  // namespace
