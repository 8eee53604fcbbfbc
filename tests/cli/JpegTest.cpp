// The JPEG reader's own parts that files made by Pillow do not reach one by
// one (tests/cli/pillow_test.py reads whole files): the EXIF orientation
// found in hand-made TIFF structures, and the eight turns on a 3 x 2 image
// worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "Exif\0\0", a TIFF header and one directory of the given 12-byte entries.
Bytes exif(bool bigEndian, const std::vector<Bytes>& entries) {
    Bytes data = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](uint32_t value, int bytes) {
        for (int index = 0; index < bytes; ++index)
            data.push_back(uint8_t(value >> (8 * (bigEndian ? bytes - 1 - index : index))));
    };
    data.push_back(bigEndian ? 'M' : 'I');
    data.push_back(bigEndian ? 'M' : 'I');
    put(42, 2);
    put(8, 4);  // the directory right after the header
    put(uint32_t(entries.size()), 2);
    for (const Bytes& entry : entries) data.insert(data.end(), entry.begin(), entry.end());
    put(0, 4);  // no next directory
    return data;
}

// One directory entry: tag, type, count and a value in the first bytes of its field.
Bytes entry(bool bigEndian, uint16_t tag, uint16_t type, uint32_t count, uint16_t value) {
    Bytes bytes;
    auto put = [&](uint32_t number, int size) {
        for (int index = 0; index < size; ++index)
            bytes.push_back(uint8_t(number >> (8 * (bigEndian ? size - 1 - index : index))));
    };
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 2);
    put(0, 2);
    return bytes;
}

TEST(JpegTest, ExifOrientationIsFoundInEitherByteOrderAndAnythingOddMeansUpright) {
    const uint16_t orientation = 0x0112, width = 0x0100, shortType = 3, longType = 4;
    const struct {
        const char* name;
        Bytes data;
        int expected;
    } cases[] = {
        {"little-endian", exif(false, {entry(false, orientation, shortType, 1, 6)}), 6},
        {"big-endian", exif(true, {entry(true, orientation, shortType, 1, 8)}), 8},
        {"after another tag",
         exif(true,
              {entry(true, width, shortType, 1, 640), entry(true, orientation, shortType, 1, 3)}),
         3},
        {"value 9", exif(false, {entry(false, orientation, shortType, 1, 9)}), 1},
        {"value 0", exif(false, {entry(false, orientation, shortType, 1, 0)}), 1},
        {"not a SHORT", exif(false, {entry(false, orientation, longType, 1, 6)}), 1},
        {"two values", exif(false, {entry(false, orientation, shortType, 2, 6)}), 1},
        {"no orientation", exif(false, {entry(false, width, shortType, 1, 6)}), 1},
        {"not Exif", Bytes{'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, 1},
        {"bad byte order mark", Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'M', 42, 0, 8, 0, 0, 0}, 1},
        {"directory past the end",
         Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 200, 0, 0, 0}, 1},
        {"empty", Bytes{}, 1},
    };
    for (const auto& item : cases)
        EXPECT_EQ(cli::exifOrientation(item.data.data(), item.data.size()), item.expected)
            << item.name;
    // Cut anywhere inside the entry: upright, and nothing read past the end.
    const Bytes whole = exif(false, {entry(false, orientation, shortType, 1, 6)});
    for (size_t length = 0; length + 4 < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + long(length));
        EXPECT_EQ(cli::exifOrientation(cut.data(), cut.size()), 1) << length;
    }
}

TEST(JpegTest, EachOrientationTurnsTheStoredImageUpright) {
    // Stored:  a b c      one plane, the letters as values
    //          d e f
    const struct {
        int orientation;
        int width, height;
        std::string upright;  // row by row
    } cases[] = {
        {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
        {5, 2, 3, "adbecf"}, {6, 2, 3, "daebfc"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "cfbead"},
        {9, 3, 2, "abcdef"},  // not an orientation: left as it is
    };
    for (const auto& item : cases) {
        host::Image image(3, 2, 1);
        const std::string stored = "abcdef";
        image.pixels.assign(stored.begin(), stored.end());
        cli::applyOrientation(item.orientation, &image);
        EXPECT_EQ(image.width, item.width) << item.orientation;
        EXPECT_EQ(image.height, item.height) << item.orientation;
        EXPECT_EQ(std::string(image.pixels.begin(), image.pixels.end()), item.upright)
            << item.orientation;
    }
}

}  // namespace
