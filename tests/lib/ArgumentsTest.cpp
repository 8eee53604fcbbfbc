// Bad settings and bad arguments: each gives its status and a message that
// names what is wrong, makes no result and changes nothing it was handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"

namespace {

using namespace library_testing;

// Drives the library's C functions from good input with one thing spoiled at a time. Tables of
// cases change a copy of the shared default settings, image view or rectangle, make the call, then
// compare the returned status with the error record. Outputs are filled beforehand with marker
// values such as 0xAB, 77 or -7, so a refused call that wrote to them would show. Some good calls
// stand beside the bad ones, and the last test takes a parameter block through the settings and
// back. Results and modules that a test makes are destroyed in that test.
class ArgumentsTest : public LibraryTest {};

// One field outside its range at a time: the check and the run both refuse
// it, naming the field and its range.
TEST_F(ArgumentsTest, ASettingOutsideItsRangeIsNamedWithItsRange) {
    struct Case {
        const char* field;
        std::function<void(zelvo_settings*)> set;
        // The limits in the field's own integer units, as the error record carries them. The
        // message shows them scaled: inputGamma100 counts hundredths, so 75 and 300 read "0.75 to
        // 3.00", and redWeight10 counts tenths, so -10 and 30 read "-1.0 to 3.0".
        int minimum, maximum;
        const char* range;  // as the message gives it
    } cases[] = {
        {"numberOfColors", [](zelvo_settings* s) { s->numberOfColors = 300; }, 2, 256, "2 to 256"},
        {"numberOfColors", [](zelvo_settings* s) { s->numberOfColors = 1; }, 2, 256, "2 to 256"},
        {"inputGamma100", [](zelvo_settings* s) { s->inputGamma100 = 74; }, 75, 300, "0.75 to 3.00"},
        {"emphasis100", [](zelvo_settings* s) { s->emphasis100 = -101; }, -100, 100, "-1.00 to 1.00"},
        {"blueUpper", [](zelvo_settings* s) { s->blueUpper = 223; }, 224, 255, "224 to 255"},
        {"redWeight10", [](zelvo_settings* s) { s->redWeight10 = 31; }, -10, 30, "-1.0 to 3.0"},
        // A set point's range follows its luma value.
        {"darkSetPoint", [](zelvo_settings* s) { s->lumaLower = 10; s->darkSetPoint = 11; }, 0, 10,
         "0 to 10"},
        {"lightSetPoint", [](zelvo_settings* s) { s->lumaUpper = 250; s->lightSetPoint = 249; },
         250, 255, "250 to 255"},
    };
    const host::Image image = manyColors(40, 30, 3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A fresh copy for each case, so one bad value never carries over into the next and the
        // shared defaults keep their values.
        zelvo_settings settings = defaults;
        c.set(&settings);
        zelvo_error error{};
        ASSERT_EQ(zelvo_settings_check(&settings, &error), ZELVO_INVALID_SETTINGS);
        EXPECT_EQ(error.status, ZELVO_INVALID_SETTINGS);
        // This has to stop the test, not just record a failure: the next line dereferences the
        // looked-up field, and zelvo_field_at gives a null pointer for -1.
        ASSERT_GE(error.field, 0);
        EXPECT_STREQ(zelvo_field_at(error.field)->name, c.field);
        EXPECT_EQ(error.minimum, c.minimum);
        EXPECT_EQ(error.maximum, c.maximum);
        // Only the field name and the range are searched for, so the wording around them may
        // change freely.
        EXPECT_NE(std::string(error.message).find(c.field), std::string::npos) << error.message;
        EXPECT_NE(std::string(error.message).find(c.range), std::string::npos) << error.message;
        // The image is a good one, so the refusal can only come from the settings. The run must
        // name the same field index as the check did.
        const LibraryRun run = reduceWith(module, settings, image);
        EXPECT_EQ(run.status, ZELVO_INVALID_SETTINGS);
        EXPECT_EQ(run.error.field, error.field);
    }
    // The defaults, and a saved block's diffusion strength outside --dither's
    // range (no control holds it), pass.
    zelvo_settings settings = defaults;
    EXPECT_EQ(zelvo_settings_check(&settings, nullptr), ZELVO_OK);
    settings.errorDiffusion = 1;
    // Diffusion is switched on along with it, so the pass does not hang on the strength being out
    // of use.
    settings.diffusionStrength = 400;
    EXPECT_EQ(zelvo_settings_check(&settings, nullptr), ZELVO_OK);
}

TEST_F(ArgumentsTest, BadImagesRectanglesAndPointersAreRefusedBeforeAnyRun) {
    const host::Image image = manyColors(40, 30, 3, 2);
    const zelvo_image good = viewOf(image);
    struct Case {
        const char* why;
        // Spoils the image view, or fills in the rectangle and sets the flag that says to pass it.
        // Each case changes one thing only: the 40000 width keeps the good view's stride and is
        // still expected to be reported as too large. A stride of SIZE_MAX / 4 over 30 rows comes
        // to more than seven times what size_t can hold.
        std::function<void(zelvo_image*, zelvo_rect*, bool*)> spoil;
        zelvo_status status;
        const char* words;  // in the message
    } cases[] = {
        {"no pixels", [](zelvo_image* i, zelvo_rect*, bool*) { i->pixels = nullptr; },
         ZELVO_INVALID_ARGUMENT, "pixels is NULL"},
        {"zero width", [](zelvo_image* i, zelvo_rect*, bool*) { i->width = 0; },
         ZELVO_INVALID_ARGUMENT, "at least 1"},
        {"zero height", [](zelvo_image* i, zelvo_rect*, bool*) { i->height = 0; },
         ZELVO_INVALID_ARGUMENT, "at least 1"},
        {"two channels", [](zelvo_image* i, zelvo_rect*, bool*) { i->channels = 2; },
         ZELVO_INVALID_ARGUMENT, "3 (RGB) or 4 (RGBA)"},
        {"stride shorter than a row", [](zelvo_image* i, zelvo_rect*, bool*) { i->stride = 119; },
         ZELVO_INVALID_ARGUMENT, "stride 119"},
        {"a side beyond the host's 16-bit rectangles",
         [](zelvo_image* i, zelvo_rect*, bool*) { i->width = 40000; }, ZELVO_IMAGE_TOO_LARGE,
         "at most 32767"},
        {"rows that cannot fit the address space",
         [](zelvo_image* i, zelvo_rect*, bool*) { i->stride = SIZE_MAX / 4; },
         ZELVO_IMAGE_TOO_LARGE, "address space"},
        {"an empty rectangle",
         [](zelvo_image*, zelvo_rect* r, bool* given) { *r = {5, 5, 5, 9}, *given = true; },
         ZELVO_INVALID_ARGUMENT, "inside the image"},
        {"a rectangle reaching past the image",
         [](zelvo_image*, zelvo_rect* r, bool* given) { *r = {0, 0, 31, 40}, *given = true; },
         ZELVO_INVALID_ARGUMENT, "inside the image (0,0,30,40)"},
        {"a rectangle with a negative edge",
         [](zelvo_image*, zelvo_rect* r, bool* given) { *r = {-1, 0, 10, 10}, *given = true; },
         ZELVO_INVALID_ARGUMENT, "inside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        zelvo_image bad = good;
        zelvo_rect rect{};
        bool rectGiven = false;
        c.spoil(&bad, &rect, &rectGiven);
        zelvo_options options{};
        // Without a rectangle of its own a case leaves options.rect null, so the image cases are
        // not judged by an all-zero rectangle. Edges run top, left, bottom, right: {0, 0, 31, 40}
        // ends one row below the 30-row image, and {5, 5, 5, 9} has no rows.
        if (rectGiven) options.rect = &rect;
        zelvo_result* result = nullptr;
        zelvo_error error{};
        EXPECT_EQ(zelvo_reduce(module, &defaults, &bad, &options, &result, &error), c.status);
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(result, nullptr);
        EXPECT_NE(std::string(error.message).find(c.words), std::string::npos) << error.message;
    }
    // Null pointers, each alone.
    zelvo_result* result = nullptr;
    // One record serves all the calls below, so each message must be read before the next call is
    // made.
    zelvo_error error{};
    EXPECT_EQ(zelvo_reduce(nullptr, &defaults, &good, nullptr, &result, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "module is NULL");
    EXPECT_EQ(zelvo_reduce(module, nullptr, &good, nullptr, &result, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "settings is NULL");
    EXPECT_EQ(zelvo_reduce(module, &defaults, nullptr, nullptr, &result, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "image is NULL");
    // Here the place for the result is what is missing, so the call has nowhere to hand one back
    // and must refuse.
    EXPECT_EQ(zelvo_reduce(module, &defaults, &good, nullptr, nullptr, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "result is NULL");
    EXPECT_EQ(result, nullptr);
    // Without an error record the status alone comes back.
    EXPECT_EQ(zelvo_reduce(module, &defaults, &good, nullptr, nullptr, nullptr), ZELVO_INVALID_ARGUMENT);
}

TEST_F(ArgumentsTest, AResultsBuffersAreCheckedAndLeftAloneOnError) {
    const host::Image image = manyColors(40, 30, 3, 3);
    const zelvo_image view = viewOf(image);
    zelvo_result* result = nullptr;
    ASSERT_EQ(zelvo_reduce(module, &defaults, &view, nullptr, &result, nullptr), ZELVO_OK);
    // 3600 bytes, room for the whole RGB image and more than enough for the 1200 indices, so a
    // call that wrongly wrote would change the filling and not run past the end.
    std::vector<uint8_t> buffer(40 * 30 * 3, 0xAB);
    zelvo_error error{};
    // One byte short of a row: 40 pixels of 3 bytes need 120. The index plane has one byte per
    // pixel, so its shortest stride is 40 and 39 is refused below.
    EXPECT_EQ(zelvo_result_write_pixels(result, buffer.data(), 119, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_NE(std::string(error.message).find("stride 119"), std::string::npos) << error.message;
    EXPECT_EQ(zelvo_result_write_indices(result, buffer.data(), 39, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_result_write_indices(result, nullptr, 40, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_result_palette(result, nullptr, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_result_palette(nullptr, nullptr, &error), ZELVO_INVALID_ARGUMENT);
    // Checked after all the refused calls, so it covers both the pixel and the index writer.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; }));
    zelvo_result_destroy(result);
    // Destroying a null result must be harmless.
    zelvo_result_destroy(nullptr);

    // More than 256 entries (a rectangle keeps the noise around it): no
    // palette and no index plane, the buffer untouched; the pixels still come.
    const host::Image noisy = manyColors(200, 150, 3, 4);
    const zelvo_image noisyView = viewOf(noisy);
    // Only 100 of the 30000 pixels are reduced; the other 29900 keep their colours.
    const zelvo_rect corner{0, 0, 10, 10};
    zelvo_options options{};
    options.rect = &corner;
    ASSERT_EQ(zelvo_reduce(module, &defaults, &noisyView, &options, &result, nullptr), ZELVO_OK);
    std::vector<uint8_t> indices(200 * 150, 0xAB);
    zelvo_palette palette{};
    // A marker other than zero, so that a palette merely cleared on failure would be noticed too.
    palette.count = 77;
    EXPECT_EQ(zelvo_result_palette(result, &palette, &error), ZELVO_TOO_MANY_ENTRIES);
    EXPECT_NE(std::string(error.message).find("more than 256"), std::string::npos) << error.message;
    EXPECT_EQ(palette.count, 77u);
    // The stride is exactly one row of indices, so the refusal is due to the number of colours and
    // not to the buffer.
    EXPECT_EQ(zelvo_result_write_indices(result, indices.data(), 200, &error), ZELVO_TOO_MANY_ENTRIES);
    EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](uint8_t b) { return b == 0xAB; }));
    std::vector<uint8_t> pixels(200 * 150 * 3);
    EXPECT_EQ(zelvo_result_write_pixels(result, pixels.data(), 600, nullptr), ZELVO_OK);
    zelvo_result_destroy(result);
}

TEST_F(ArgumentsTest, ModulesThatCannotBeHadAndTextThatIsNoNumber) {
    zelvo_module* other = nullptr;
    zelvo_error error{};
    const std::string missing = path("no-such-module.so");
    EXPECT_EQ(zelvo_module_load(missing.c_str(), &other, &error), ZELVO_MODULE_UNAVAILABLE);
    // No handle was made, so there is nothing to destroy before the variable is used again.
    EXPECT_EQ(other, nullptr);
    EXPECT_NE(std::string(error.message).find(missing), std::string::npos) << error.message;
    EXPECT_EQ(zelvo_module_load(nullptr, nullptr, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_settings_default(nullptr, &defaults, &error), ZELVO_INVALID_ARGUMENT);
    // The default: the module beside the library (both are at the top of the
    // build tree).
    ASSERT_EQ(zelvo_module_load(nullptr, &other, &error), ZELVO_OK) << error.message;
    // The leading slash asks for a whole file name behind a directory, not just a name that ends
    // the same way.
    EXPECT_NE(std::string(zelvo_module_path(other)).find("/ZelvoColor.so"), std::string::npos);
    zelvo_module_destroy(other);

    // The tool's reading of a value: the dialog's conversion of plain decimals.
    struct Case {
        const char* text;
        // How many decimals the integer result keeps: the value is scaled by ten to this power, so
        // "1.5" with 2 gives 150. At one decimal "0.25" is 2.5 tenths and becomes 3. The table
        // accepts 0, 1 and 2, and refuses 3 even for good text.
        int decimals;
        zelvo_status status;
        int32_t value;
    } cases[] = {
        {"1.5", 2, ZELVO_OK, 150},
        {"1.119", 2, ZELVO_OK, 111},   // a third decimal is dropped
        {"0.25", 1, ZELVO_OK, 3},      // one decimal rounds half up
        {"-0.5", 1, ZELVO_OK, -5},
        {"16.9", 0, ZELVO_OK, 16},     // the integer part
        {"2e2", 0, ZELVO_INVALID_ARGUMENT, 0},
        {" 16", 0, ZELVO_INVALID_ARGUMENT, 0},
        {"0x10", 0, ZELVO_INVALID_ARGUMENT, 0},
        {"", 0, ZELVO_INVALID_ARGUMENT, 0},
        {"1.5", 3, ZELVO_INVALID_ARGUMENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // None of the expected values is -7, so finding it afterwards shows that a refused text
        // left the output alone.
        int32_t value = -7;
        EXPECT_EQ(zelvo_parse_value(c.text, c.decimals, &value, &error), c.status);
        EXPECT_EQ(value, c.status == ZELVO_OK ? c.value : -7);
    }
}

TEST_F(ArgumentsTest, TheFieldTableIsTheDialogsAndABlockGoesThroughTheSettingsByteForByte) {
    ASSERT_EQ(zelvo_field_count(), 14);
    // Valid indices are 0 to 13; one step outside at either end gives a null pointer, not a
    // neighbouring entry.
    EXPECT_EQ(zelvo_field_at(-1), nullptr);
    EXPECT_EQ(zelvo_field_at(14), nullptr);
    // The defaults of a new block, worked out field by field.
    EXPECT_EQ(defaults.numberOfColors, 256);
    EXPECT_EQ(defaults.inputGamma100, 100);
    EXPECT_EQ(defaults.lumaLower, 16);
    EXPECT_EQ(defaults.lightSetPoint, 247);
    EXPECT_EQ(defaults.flags, 0x01D6);
    EXPECT_EQ(defaults.dialogPending, 0);
    for (int index = 0; index < zelvo_field_count(); ++index) {
        const zelvo_field* field = zelvo_field_at(index);
        int16_t value;
        unsigned char block[ZELVO_BLOCK_SIZE];
        zelvo_settings_to_block(&defaults, block, nullptr);
        // Copied out byte by byte because the block is a plain byte array, which need not be
        // aligned for a 16-bit read. This ties each field's offset in the table to the place where
        // the conversion really puts it.
        std::memcpy(&value, block + field->offset, 2);
        EXPECT_EQ(value, field->default_value) << field->name;
    }
    unsigned char bytes[ZELVO_BLOCK_SIZE];
    // 37 is odd, so the pattern repeats only after 256 bytes and a swapped or shifted byte shows
    // up. It starts 11, 48, 85.
    for (int at = 0; at < ZELVO_BLOCK_SIZE; ++at) bytes[at] = uint8_t(at * 37 + 11);
    zelvo_settings settings{};
    ASSERT_EQ(zelvo_settings_from_block(bytes, &settings, nullptr), ZELVO_OK);
    EXPECT_EQ(settings.dialogPending, bytes[0]);
    EXPECT_EQ(settings.reserved1, bytes[1]);
    // The low byte comes first. Bytes 4 and 5 are 0x9F and 0xC4, giving 0xC49F, which is negative
    // as a signed 16-bit value; both sides are therefore compared unsigned. Such a gamma is far
    // out of range, yet the conversion succeeds: ranges are the business of zelvo_settings_check.
    EXPECT_EQ(uint16_t(settings.inputGamma100), uint16_t(bytes[4] | bytes[5] << 8));
    EXPECT_EQ(settings.flags, uint16_t(bytes[36] | bytes[37] << 8));
    unsigned char back[ZELVO_BLOCK_SIZE];
    ASSERT_EQ(zelvo_settings_to_block(&settings, back, nullptr), ZELVO_OK);
    // Equality over the full block means that reserved bytes must be carried through as well, not
    // only the fields with a meaning.
    EXPECT_EQ(std::memcmp(bytes, back, ZELVO_BLOCK_SIZE), 0);
    EXPECT_EQ(zelvo_settings_from_block(nullptr, &settings, nullptr), ZELVO_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_settings_to_block(&settings, nullptr, nullptr), ZELVO_INVALID_ARGUMENT);
    EXPECT_STREQ(zelvo_status_name(ZELVO_TOO_MANY_ENTRIES), "ZELVO_TOO_MANY_ENTRIES");
}

}  // namespace
