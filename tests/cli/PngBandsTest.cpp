// The PNG written in bands (cli/PngBands.h): its IDAT data read back with
// zlib's inflate, which knows nothing of our bands, must be exactly the
// filtered rows (a zero byte before each row), its Adler-32 must be the one
// zlib computes over all of them at once, and its chunks one a band, each
// band but the last ended by a sync flush; at band sizes of one row, of the
// whole image, of one row less and one more, on one-row images, one-pixel
// columns and wide rows. (tests/cli/png_bands_test.py reads such files with
// Pillow and Python's zlib too.)
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "CliTestSupport.h"
#include "cli/ImageEncoding.h"
#include "cli/PngBands.h"

using namespace cli_testing;

namespace {

uint32_t bigEndian(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// The file's chunks; each CRC checked here with zlib's crc32.
std::vector<Chunk> chunksOf(const std::vector<uint8_t>& file) {
    std::vector<Chunk> chunks;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(file.size() >= 8 && std::memcmp(file.data(), signature, 8) == 0);
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = bigEndian(&file[at]);
        if (at + 12 + length > file.size()) {
            ADD_FAILURE() << "chunk past the end";
            break;
        }
        Chunk chunk{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                    std::vector<uint8_t>(file.begin() + long(at + 8),
                                         file.begin() + long(at + 8 + length))};
        const uLong crc = crc32(0L, &file[at + 4], uInt(length + 4));
        EXPECT_EQ(uint32_t(crc), bigEndian(&file[at + 8 + length])) << chunk.type;
        chunks.push_back(chunk);
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

// The zlib stream inflated by zlib: false when it is not a valid stream
// (inflate also checks the Adler-32 at its end).
bool inflateAll(const std::vector<uint8_t>& stream, std::vector<uint8_t>* raw) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    std::vector<uint8_t> buffer(1 << 16);
    int code = Z_OK;
    while (code == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        code = inflate(&z, Z_NO_FLUSH);
        raw->insert(raw->end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    }
    const bool whole = code == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

uint32_t nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Rows of `rowBytes` bytes: runs of a few values, as reduced images have.
std::vector<uint8_t> rowsOf(unsigned rowBytes, unsigned height, uint32_t seed, unsigned values) {
    std::vector<uint8_t> rows(size_t(rowBytes) * height);
    uint8_t value = 0;
    for (size_t at = 0; at < rows.size(); ++at) {
        if (nextRandom(&seed) % 7 == 0) value = uint8_t(nextRandom(&seed) % values * 37);
        rows[at] = value;
    }
    return rows;
}

size_t bytesPerPixel(cli::PngLayout layout) {
    return layout == cli::PngLayout::indexed ? 1 : layout == cli::PngLayout::rgb ? 3 : 4;
}

// Checks `file` (from `rows`, in bands of `bandRows` rows) as described at
// the top.
void expectBandedFile(const std::vector<uint8_t>& file, cli::PngLayout layout, unsigned width,
                      unsigned height, unsigned bandRows, const std::vector<uint8_t>& rows,
                      const char* name) {
    SCOPED_TRACE(name);
    const std::vector<Chunk> chunks = chunksOf(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(bigEndian(&chunks.front().data[0]), width);
    EXPECT_EQ(bigEndian(&chunks.front().data[4]), height);
    EXPECT_EQ(chunks.back().type, "IEND");
    std::vector<const Chunk*> data;
    for (const Chunk& chunk : chunks)
        if (chunk.type == "IDAT") data.push_back(&chunk);
    const unsigned bands = (height + bandRows - 1) / bandRows;
    ASSERT_EQ(data.size(), size_t(bands)) << "one IDAT chunk a band";
    std::vector<uint8_t> stream;
    for (size_t band = 0; band < data.size(); ++band) {
        const std::vector<uint8_t>& bytes = data[band]->data;
        if (band + 1 < data.size()) {
            // a sync flush: an empty stored block, 00 00 FF FF
            ASSERT_GE(bytes.size(), 4u);
            EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
                      (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}))
                << "band " << band;
        }
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(stream[0] & 0x0F, 8) << "deflate";
    std::vector<uint8_t> raw;
    ASSERT_TRUE(inflateAll(stream, &raw));
    const size_t rowBytes = size_t(width) * bytesPerPixel(layout);
    std::vector<uint8_t> filtered;
    for (unsigned row = 0; row < height; ++row) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + long(row * rowBytes),
                        rows.begin() + long((row + 1) * rowBytes));
    }
    EXPECT_TRUE(raw == filtered) << "the inflated rows";
    const uLong adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), uInt(filtered.size()));
    EXPECT_EQ(bigEndian(&stream[stream.size() - 4]), uint32_t(adler)) << "Adler-32";
}

TEST(PngBandsTest, TheBandsAreOneZlibStreamOfTheFilteredRowsAtEveryBandSize) {
    const struct {
        const char* name;
        cli::PngLayout layout;
        unsigned width, height;
        std::vector<unsigned> bandRows;
    } cases[] = {
        {"indexed", cli::PngLayout::indexed, 97, 40, {1, 40, 39, 41, 20, 21, 7}},
        {"RGB", cli::PngLayout::rgb, 64, 33, {1, 33, 32, 34, 11, 16}},
        {"RGBA", cli::PngLayout::rgba, 31, 25, {1, 25, 24, 26, 5}},
        {"one row", cli::PngLayout::rgb, 500, 1, {1, 2}},
        {"one pixel wide", cli::PngLayout::indexed, 1, 300, {1, 299, 300, 301, 17}},
        {"one pixel", cli::PngLayout::rgba, 1, 1, {1}},
        {"wide rows", cli::PngLayout::rgba, 20000, 6, {1, 5, 6}},
    };
    for (const auto& item : cases) {
        const size_t rowBytes = size_t(item.width) * bytesPerPixel(item.layout);
        const std::vector<uint8_t> rows = rowsOf(unsigned(rowBytes), item.height, item.width, 6);
        std::vector<unsigned> sizes = item.bandRows;
        sizes.push_back(cli::BandedPng::defaultBandRows(item.layout, item.width));
        for (unsigned bandRows : sizes) {
            const std::string name = std::string(item.name) + ", bands of " +
                                     std::to_string(bandRows) + " rows";
            std::vector<uint8_t> file;
            std::string error;
            cli::BandedPng bands(item.layout, item.width, item.height, bandRows);
            bands.addRows(rows.data(), rowBytes, item.height);
            ASSERT_TRUE(bands.finish({0x102030FF, 0x40506070}, &file, &error)) << error;
            expectBandedFile(file, item.layout, item.width, item.height, bandRows, rows,
                             name.c_str());
        }
    }
}

TEST(PngBandsTest, TheBytesAreTheSameHoweverTheRowsComeAndTheBandsAreTaken) {
    const unsigned width = 300, height = 90, bandRows = 8;
    const std::vector<uint8_t> rows = rowsOf(width * 3, height, 4, 12);
    std::vector<uint8_t> once;
    std::string error;
    {
        cli::BandedPng bands(cli::PngLayout::rgb, width, height, bandRows);
        bands.addRows(rows.data(), width * 3, height);
        ASSERT_TRUE(bands.finish({}, &once, &error)) << error;
    }
    for (unsigned step : {1u, 3u, 8u, 13u}) {
        cli::BandedPng bands(cli::PngLayout::rgb, width, height, bandRows);
        for (unsigned top = 0; top < height; top += step)
            bands.addRows(rows.data() + size_t(top) * width * 3, width * 3,
                          std::min(step, height - top));
        EXPECT_EQ(bands.rowsAdded(), height);
        std::vector<uint8_t> file;
        ASSERT_TRUE(bands.finish({}, &file, &error)) << error;
        EXPECT_TRUE(file == once) << "rows " << step << " at a time";
    }
}

TEST(PngBandsTest, EachBandStartsFromTheRowsBeforeIt) {
    // Rows of one pattern throughout: a band that started afresh would
    // spell out its first 3 KiB again, a band that reaches back copies them.
    const unsigned width = 1000, height = 64;
    std::vector<uint8_t> pattern = rowsOf(3 * 1024, 1, 9, 200);
    std::vector<uint8_t> rows(size_t(width) * 3 * height);
    for (size_t at = 0; at < rows.size(); ++at) rows[at] = pattern[at % pattern.size()];
    auto sizeIn = [&](unsigned bandRows) {
        cli::BandedPng bands(cli::PngLayout::rgb, width, height, bandRows);
        bands.addRows(rows.data(), width * 3, height);
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_TRUE(bands.finish({}, &file, &error)) << error;
        return file.size();
    };
    const size_t whole = sizeIn(height);
    const size_t rowBands = sizeIn(1);
    // 63 more bands cost their chunks, flushes and block headers, not a
    // pattern's worth each.
    EXPECT_LT(rowBands, whole + 63 * 200) << whole;
}

TEST(PngBandsTest, AbandonedOrIncompleteFilesAreNotFinished) {
    const std::vector<uint8_t> rows = rowsOf(30, 10, 2, 4);
    std::vector<uint8_t> file;
    std::string error;
    {
        cli::BandedPng bands(cli::PngLayout::rgb, 10, 10, 2);
        bands.addRows(rows.data(), 30, 9);
        EXPECT_FALSE(bands.finish({}, &file, &error)) << "a row missing";
    }
    {
        cli::BandedPng bands(cli::PngLayout::rgb, 10, 10, 2);
        bands.addRows(rows.data(), 30, 6);
        bands.abandon();
        bands.addRows(rows.data() + 6 * 30, 30, 4);
        EXPECT_FALSE(bands.finish({}, &file, &error)) << "abandoned";
    }
    {
        cli::BandedPng bands(cli::PngLayout::rgb, 10, 10, 2);
        bands.addRows(rows.data(), 30, 10);
        bands.addRows(rows.data(), 30, 3);  // past the last row: not taken
        EXPECT_EQ(bands.rowsAdded(), 10u);
        EXPECT_TRUE(bands.finish({}, &file, &error)) << error;
    }
}

// The whole-image encoders are the bands too: the palette PNG's entries by
// first appearance, alphas up to the last transparent one.
TEST(PngBandsTest, APalettePngHoldsItsEntriesAndTheirAlphas) {
    host::Image image(40, 30, 4);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* pixel = image.at(y, x);
            const int entry = (x / 8 + y / 10 * 5) % 9;
            pixel[0] = uint8_t(entry * 20);
            pixel[1] = uint8_t(200 - entry * 10);
            pixel[2] = 77;
            pixel[3] = uint8_t(entry == 4 ? 128 : 255);
        }
    std::vector<uint8_t> file;
    int entries = 0;
    std::string error;
    ASSERT_TRUE(cli::encodeIndexedPng(image, &file, &entries, &error)) << error;
    EXPECT_EQ(entries, 9);
    const std::vector<Chunk> chunks = chunksOf(file);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data.size(), 27u);
    EXPECT_EQ(chunks[2].type, "tRNS");
    // The first row meets entries 0 to 4: entry 4 (alpha 128) is the fifth.
    EXPECT_EQ(chunks[2].data, (std::vector<uint8_t>{255, 255, 255, 255, 128}));
    const std::string path = ::testing::TempDir() + "/bands-palette.png";
    writeBytes(path, file);
    EXPECT_TRUE(imageOf(readPng(path), 4).pixels == image.pixels);
}

}  // namespace
