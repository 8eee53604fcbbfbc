// Helpers of the library's tests: a scratch directory, the built zelvocolor
// run as a user runs it (the reference the library must equal), images read
// as the tool reads them, palette PNGs taken apart into palette and indices,
// and the library's own calls wrapped for a test's needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"
#include "zelvocolor.h"

namespace library_testing {

// The tool's output decoded: pixels (3 or 4 planes), or with a palette PNG
// its entries (RGBA, alpha 255 where it has no tRNS entry) and indices.
struct ToolImage {
    host::Image pixels;
    bool indexed = false;
    std::vector<zelvo_color> palette;
    std::vector<uint8_t> indices;
};

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    // Runs zelvocolor -q with the arguments; its exit status (stderr kept in
    // toolErrors).
    int runTool(const std::vector<std::string>& arguments);
    std::string toolErrors;

    zelvo_module* module = nullptr;
    zelvo_settings defaults{};

private:
    std::string directory_;
};

// With the stand-in module too, whose runs follow a script of the test's.
class ScriptedModuleTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        zelvo_error error{};
        ASSERT_EQ(zelvo_module_load(ZELVO_SCRIPTED_MODULE_PATH, &scripted, &error), ZELVO_OK)
            << error.message;
    }
    void TearDown() override {
        zelvo_module_destroy(scripted);
        LibraryTest::TearDown();
    }
    zelvo_module* scripted = nullptr;
};

// An image as zelvocolor reads it (cli/ImageFiles.h); fails the test if not.
host::Image readImage(const std::string& path);
void writePngFile(const std::string& path, const host::Image& image);
std::vector<uint8_t> readBytes(const std::string& path);
// The tool's output PNG: RGB/RGBA, or a palette PNG with its entries.
ToolImage readToolPng(const std::string& path);

// Many colours: gradients and noise; with 4 planes a varied alpha.
host::Image manyColors(int width, int height, int planes, uint32_t seed);

zelvo_image viewOf(const host::Image& image);

// A run of the library, its outputs taken out.
struct LibraryRun {
    zelvo_status status = ZELVO_MODULE_FAILED;
    zelvo_error error{};
    bool unchanged = false;
    host::Image pixels;
    zelvo_status paletteStatus = ZELVO_MODULE_FAILED;
    std::vector<zelvo_color> palette;
    std::vector<uint8_t> indices;
};
LibraryRun reduceWith(const zelvo_module* module, const zelvo_settings& settings,
                      const host::Image& image, const zelvo_options* options = nullptr);

}  // namespace library_testing
