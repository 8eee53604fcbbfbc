// Helpers of the command-line tests: a scratch directory per test, running the
// built tool with captured output, PNG/PPM fixtures written and read with
// libspng, and a reference run of the module through our host in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "host/Host.h"

namespace cli_testing {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A decoded PNG as the test sees it: its header and RGBA8 pixels, and the
// palette (RGB triples) and tRNS alphas when it has them.
struct DecodedPng {
    int width = 0;
    int height = 0;
    int colorType = -1;
    int bitDepth = 0;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> palette;
    bool hasTrns = false;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    // Runs zelvocolor with the arguments; standard error is a file, not a terminal.
    // Standard input is the file `standardInput` (by default /dev/null).
    ToolRun run(const std::vector<std::string>& arguments,
                const std::string& standardInput = "/dev/null");
    // Names in the scratch directory, sorted (hidden temporary files included).
    std::vector<std::string> files() const;

private:
    std::string directory_;
};

// Fixtures.
// Many colours: gradients plus noise (planes 3 or 4; alpha x ^ y).
host::Image manyColors(int width, int height, int planes = 3);
// Cycles through the given 0xRRGGBB colours; with 4 planes alpha 100 + (x & 7) * 20.
host::Image fewColors(int width, int height, const std::vector<uint32_t>& colors,
                       int planes = 3);
// Writes raw samples as a PNG of the given colour type and bit depth.
void writePng(const std::string& path, int width, int height, int colorType, int bitDepth,
              const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette = {},
              const std::vector<uint8_t>& paletteAlpha = {});
void writeRgbPng(const std::string& path, const host::Image& image);  // 3 or 4 planes
void writePpm(const std::string& path, const host::Image& image);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);
bool fileExists(const std::string& path);

// Runs the tool with standard error (and input and output) on a
// pseudo-terminal, as in a user's shell, with TERM set to `term` (none when
// null); what the terminal showed is in `err`.
ToolRun runOnTerminal(const std::vector<std::string>& arguments, const char* term = "xterm");

// Runs the tool in a child with one resource limit (setrlimit), its messages
// dropped; the exit status, or 128 + the signal.
int runLimited(const std::vector<std::string>& arguments, int resource, rlim_t value);

// PNGs built chunk by chunk (hostile and malformed files).
void appendBigEndian(std::vector<uint8_t>* bytes, uint32_t value);
// One chunk: length, type, data, CRC of type and data (damaged unless goodCrc).
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& data,
                           bool goodCrc = true);
std::vector<uint8_t> headerData(uint32_t width, uint32_t height, uint8_t depth,
                                uint8_t colorType);
std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw);
// A PNG from chunks, after the signature.
std::vector<uint8_t> png(const std::vector<std::vector<uint8_t>>& chunks);
// Offset of the first chunk of this type in a PNG, or npos.
size_t chunkOffset(const std::vector<uint8_t>& file, const char* type);

DecodedPng readPng(const std::string& path);
// The RGB (planes 3) or RGBA (planes 4) pixels of a decoded PNG.
host::Image imageOf(const DecodedPng& png, int planes);
host::Image readPpm(const std::string& path);
int distinctColors(const host::Image& image);

// The module's result for the image with the default parameters, N colours.
host::Image referenceRun(const host::Image& image, int colors);

// A parameter block with the defaults and the dialog not pending.
std::vector<uint8_t> defaultBlock();
int16_t field(const std::vector<uint8_t>& block, size_t offset);
void setField(std::vector<uint8_t>* block, size_t offset, int16_t value);

}  // namespace cli_testing
