/*
 * Gives each library test a temporary directory, a loaded module with its default settings, and
 * helpers to make, reduce and read back images. For tests of the command line tool, writePngFile
 * makes the input, runTool starts the program and waits for it, and readToolPng takes its PNG
 * apart into pixels, palette and indices. Tests of the library itself can go from manyColors
 * through viewOf to reduceWith, which copies what it needs and then destroys the result. Failed
 * checks in the helpers count against the test that called them.
 */
#include "LibraryTestSupport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>

#include "cli/ImageFiles.h"

extern char** environ;

namespace library_testing {

void LibraryTest::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zelvocolor-library-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy with its own end
    // mark.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    // Stored before the module is loaded: if loading fails, gtest skips the test but still runs
    // TearDown, which can then remove the directory.
    directory_ = name.data();
    zelvo_error error{};
    ASSERT_EQ(zelvo_module_load(ZELVO_MODULE_PATH, &module, &error), ZELVO_OK) << error.message;
    ASSERT_EQ(zelvo_settings_default(module, &defaults, &error), ZELVO_OK) << error.message;
}

void LibraryTest::TearDown() {
    zelvo_module_destroy(module);
    std::error_code ignored;
    // The name is empty when the directory could not be made. The error code keeps a failed
    // removal from throwing out of TearDown.
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

// Returns the tool's exit code, 128 plus the signal number if a signal ended it (signal 11 gives
// 139), or -1 if it could not be started. What it wrote to standard error ends up in toolErrors.
int LibraryTest::runTool(const std::vector<std::string>& arguments) {
    const std::string errPath = directory_ + "/tool.err";
    std::vector<std::string> all{ZELVOCOLOR_PATH, "-q", "--plugin", ZELVO_MODULE_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must not be changed or extended until the
    // tool has been started.
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    int result = -1;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, when the tool has written everything. If it did not start and left
    // no file, readBytes gives an empty list.
    const std::vector<uint8_t> errors = readBytes(errPath);
    toolErrors.assign(errors.begin(), errors.end());
    std::remove(errPath.c_str());
    return result;
}

host::Image readImage(const std::string& path) {
    cli::InputImage input;
    std::string error;
    EXPECT_TRUE(cli::readImageFile(path, &input, &error)) << error;
    return input.image;
}

// The assertion leaves only this function, so the calling test goes on even when encoding failed
// and no file was written.
void writePngFile(const std::string& path, const host::Image& image) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(cli::encodePng(image, &file, &error)) << error;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Reads the file twice: the tool's own reader gives the pixels, then spng gives the palette and
// indices as stored, which the first reading does not show. For a PNG without a palette, indexed
// is not set and both lists stay empty.
ToolImage readToolPng(const std::string& path) {
    ToolImage result;
    result.pixels = readImage(path);
    const std::vector<uint8_t> file = readBytes(path);
    spng_ctx* context = spng_ctx_new(0);
    // spng reads from this memory without copying it, so file has to live until the context is
    // freed.
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    EXPECT_EQ(spng_get_ihdr(context, &header), 0);
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        result.indexed = true;
        spng_plte plte{};
        EXPECT_EQ(spng_get_plte(context, &plte), 0);
        spng_trns trns{};
        // The transparency chunk is optional and may be shorter than the palette. With 3 alpha
        // values for 10 entries, entries 3 to 9 count as opaque and get 255.
        const bool transparency = spng_get_trns(context, &trns) == 0;
        for (uint32_t entry = 0; entry < plte.n_entries; ++entry)
            result.palette.push_back(
                {plte.entries[entry].red, plte.entries[entry].green, plte.entries[entry].blue,
                 uint8_t(transparency && entry < trns.n_type3_entries ? trns.type3_alpha[entry]
                                                                      : 255)});
        // One byte for each pixel, which is what the raw format yields for indices 8 bits deep.
        result.indices.resize(size_t(header.width) * header.height);
        EXPECT_EQ(spng_decode_image(context, result.indices.data(), result.indices.size(),
                                    SPNG_FMT_RAW, 0),
                  0);
    }
    spng_ctx_free(context);
    return result;
}

// The same seed gives the same image each time, so a failing test can be repeated. Gradients along
// both axes, mixed with a few bits of noise, give many different colours.
host::Image manyColors(int width, int height, int planes, uint32_t seed) {
    host::Image image(width, height, planes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps on overflow, which the generator needs. The noise below
            // comes from the upper bits of the seed.
            seed = seed * 1664525u + 1013904223u;
            uint8_t* pixel = image.at(y, x);
            // The divisor falls back to 1 for an image one column wide, where width - 1 would be
            // 0; the next line does the same for the height.
            pixel[0] = uint8_t((x * 255) / (width > 1 ? width - 1 : 1) ^ (seed >> 28));
            pixel[1] = uint8_t((y * 255) / (height > 1 ? height - 1 : 1) ^ (seed >> 24 & 7));
            pixel[2] = uint8_t((x + y) * 3 + (seed >> 29));
            // The left quarter is opaque, the rest gets multiples of 16 from 0 to 240. At x 10, y
            // 5 of a wide enough picture that is 85 & 0xF0 = 80, unless x lies in the left
            // quarter.
            if (planes == 4) pixel[3] = uint8_t(x < width / 4 ? 255 : (x * 7 + y * 3) & 0xF0);
        }
    return image;
}

// Only points at the pixels, so the image has to outlive the view and keep its buffer.
zelvo_image viewOf(const host::Image& image) {
    return {image.pixels.data(), unsigned(image.width), unsigned(image.height),
            size_t(image.width) * size_t(image.planes), unsigned(image.planes)};
}

LibraryRun reduceWith(const zelvo_module* module, const zelvo_settings& settings,
                      const host::Image& image, const zelvo_options* options) {
    LibraryRun run;
    const zelvo_image view = viewOf(image);
    zelvo_result* result = nullptr;
    run.status = zelvo_reduce(module, &settings, &view, options, &result, &run.error);
    if (run.status != ZELVO_OK) {
        EXPECT_EQ(result, nullptr);
        return run;
    }
    run.unchanged = zelvo_result_unchanged(result) != 0;
    run.pixels = host::Image(image.width, image.height, image.planes);
    EXPECT_EQ(zelvo_result_write_pixels(result, run.pixels.pixels.data(),
                                        size_t(image.width) * size_t(image.planes), nullptr),
              ZELVO_OK);
    zelvo_palette palette{};
    run.paletteStatus = zelvo_result_palette(result, &palette, nullptr);
    // Indices are asked for only when there is a palette to number; otherwise the list stays empty
    // and paletteStatus tells why.
    if (run.paletteStatus == ZELVO_OK) {
        run.palette.assign(palette.entries, palette.entries + palette.count);
        run.indices.resize(size_t(image.width) * size_t(image.height));
        EXPECT_EQ(zelvo_result_write_indices(result, run.indices.data(), size_t(image.width),
                                             nullptr),
                  ZELVO_OK);
    }
    zelvo_result_destroy(result);
    return run;
}

}  // namespace library_testing
