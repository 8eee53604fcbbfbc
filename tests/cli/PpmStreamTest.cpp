// The PPM written while the rows come: the file committed is byte for byte
// what encodePpm makes of the finished image, however the rows come in
// (one call, many, rows padded apart, four planes), and any hitch leaves no
// file behind and the target as it was, for the write at the end to do.
#include <cstdint>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/OutputFile.h"
#include "cli/Ppm.h"
#include "cli/PpmStream.h"

using namespace cli_testing;

namespace {

class PpmStreamTest : public CliTest {};

// The image's rows in a buffer of `stride` bytes a row (padding 0xEE).
std::vector<uint8_t> paddedRows(const host::Image& image, size_t stride) {
    const size_t rowBytes = size_t(image.width) * size_t(image.planes);
    std::vector<uint8_t> rows(stride * size_t(image.height), 0xEE);
    for (int row = 0; row < image.height; ++row)
        std::copy(image.at(row, 0), image.at(row, 0) + rowBytes, &rows[size_t(row) * stride]);
    return rows;
}

void hand(cli::PpmStream* stream, const std::vector<uint8_t>& rows, size_t stride, unsigned first,
          unsigned count) {
    const zelvo_rows given{first, count, rows.data() + size_t(first) * stride, stride};
    stream->rows(given);
}

TEST_F(PpmStreamTest, TheFileIsWhatTheEncoderMakesOfTheImageHoweverTheRowsCome) {
    struct Case {
        const char* name;
        int width, height, planes;
        size_t padding;
        std::vector<unsigned> calls;  // rows a call, in order
    } cases[] = {
        {"all rows in one call", 97, 61, 3, 0, {61}},
        {"a row a call", 13, 9, 3, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"uneven calls, rows padded apart", 50, 40, 3, 7, {3, 17, 1, 19}},
        {"four planes lose their alpha", 33, 20, 4, 0, {5, 15}},
        {"four planes, padded, one column", 1, 30, 4, 3, {29, 1}},
        {"one pixel", 1, 1, 3, 0, {1}},
        // More than the stream's piece of four-plane rows (1 MiB) and its
        // sync step (8 MiB), rows of a width no piece divides.
        {"large, four planes", 2049, 1100, 4, 0, {700, 1, 399}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const host::Image image = manyColors(c.width, c.height, c.planes);
        const size_t stride = size_t(c.width) * size_t(c.planes) + c.padding;
        const std::vector<uint8_t> rows = paddedRows(image, stride);
        cli::OutputFile file(path("out.ppm"));
        cli::PpmStream stream(&file, c.width, c.height, c.planes);
        unsigned first = 0;
        for (unsigned count : c.calls) {
            hand(&stream, rows, stride, first, count);
            first += count;
        }
        ASSERT_TRUE(stream.finish());
        std::string error;
        ASSERT_TRUE(cli::commitAll({&file}, &error)) << error;
        EXPECT_EQ(readBytes(path("out.ppm")), cli::encodePpm(image));
        EXPECT_EQ(files(), std::vector<std::string>{"out.ppm"});
    }
}

TEST_F(PpmStreamTest, AHitchLeavesNoFileAndTheTargetAsItWas) {
    const host::Image image = manyColors(40, 30, 3);
    const size_t stride = 120;
    const std::vector<uint8_t> rows = paddedRows(image, stride);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> calls;  // first, count (0: void)
        bool stopped;  // stop() instead of finish()
    } cases[] = {
        {"the rows voided part-way", {{0, 10}, {0, 0}}, false},
        {"a row out of order", {{0, 10}, {11, 5}}, false},
        {"a row again", {{0, 10}, {9, 5}}, false},
        {"more rows than the image has", {{0, 29}, {29, 2}}, false},
        {"rows missing at the end", {{0, 29}}, false},
        {"no rows at all", {}, false},
        {"stopped, as after a failed run", {{0, 30}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("out.ppm"), old);
        {
            cli::OutputFile file(path("out.ppm"));
            cli::PpmStream stream(&file, image.width, image.height, 3);
            for (const auto& call : c.calls) hand(&stream, rows, stride, call.first, call.second);
            if (c.stopped)
                stream.stop();
            else
                EXPECT_FALSE(stream.finish());
            EXPECT_EQ(files(), std::vector<std::string>{"out.ppm"}) << "a temporary file is left";
        }
        EXPECT_EQ(readBytes(path("out.ppm")), old);
    }
}

}  // namespace
