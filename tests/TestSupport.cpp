/*
 * Builds the images, parameter blocks and plug-in state that tests start from. The image makers
 * are deterministic, so runs can be compared on equal input. The fixture resets the platform and
 * gives its host a 40 × 30 image before each test; prepareParameters then creates the block that
 * parametersIn reaches inside the host. useDefaultSettings overwrites the shared testModel.
 */
#include "TestSupport.h"

#include "platform/DialogTesting.h"

#include <cstring>

#include "TestBytes.h"
#include "cli/ImageFiles.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"

namespace testing_support {

host::Image syntheticImage(int width, int height, int planes, uint32_t seed) {
    host::Image image(width, height, planes);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* pixel = image.at(y, x);
            // The top four bits give noise from -8 to 7. Red adds it and green subtracts it, so
            // both need the clamp: at x = 0, a noise of -8 would wrap to 248.
            int noise = int(state >> 28) - 8;
            pixel[0] = uint8_t(std::min(255, std::max(0, x * 255 / std::max(1, width - 1) + noise)));
            pixel[1] = uint8_t(std::min(255, std::max(0, y * 255 / std::max(1, height - 1) - noise)));
            pixel[2] = uint8_t((x * 7 + y * 13 + int(state >> 24)) & 0xFF);
            if (planes == 4) pixel[3] = uint8_t(x ^ y);
        }
    return image;
}

host::Image paletteImage(int width, int height, const std::vector<uint32_t>& colors, int planes) {
    host::Image image(width, height, planes);
    size_t next = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index runs on across rows: with 3 colours and a width of 4, the second row
            // starts at colour 1. The list must not be empty.
            uint32_t color = colors[next++ % colors.size()];
            uint8_t* pixel = image.at(y, x);
            pixel[0] = uint8_t(color >> 16);
            pixel[1] = uint8_t(color >> 8);
            pixel[2] = uint8_t(color);
            if (planes == 4) pixel[3] = uint8_t(100 + (x & 7) * 20);
        }
    return image;
}

// Decodes a photograph of the samples folder to 8-bit RGB.
host::Image samplePhoto(const char* name) {
    cli::InputImage input;
    std::string error;
    if (!cli::readImageFile(std::string(ZELVO_SOURCE_DIR) + "/samples/" + name, &input, &error) ||
        input.image.planes != 3)
        return host::Image();
    return input.image;
}

std::vector<uint8_t> defaultParameterBytes() {
    const FilterParameters parameters = defaultParameters();
    std::vector<uint8_t> bytes(sizeof(parameters));
    std::memcpy(bytes.data(), &parameters, sizeof(parameters));
    return bytes;
}

FilterParameters* parametersIn(host::Host& host) {
    Handle handle = host.parameterHandle();
    return handle != nullptr ? static_cast<FilterParameters*>(handle->block) : nullptr;
}

void useDefaultSettings() {
    std::vector<uint8_t> bytes = defaultParameterBytes();
    testModel.settings = deriveWorkingSettings(reinterpret_cast<const FilterParameters*>(bytes.data()));
    // Reads the settings just derived, so it has to come second; the model's range is left as it
    // was.
    testModel.transforms = selectTransforms(testModel.settings.standardCie);
}

void bindState(host::Host& host, PluginState* state) {
    host.call(filterSelectorPrepare);
    host.makeCurrent();  // the stages called directly reach the host's callbacks
    // Has to precede the next line, since clearing would wipe the record pointer.
    std::memset(state, 0, sizeof(*state));
    state->hostRecord = &host.record();
}

void PluginTest::SetUp() {
    platform::resetTestState();
    platform::setDialogUser(nullptr);
    host.setImage(syntheticImage(40, 30));
}

void PluginTest::TearDown() {
    platform::setDialogUser(nullptr);
    platform::resetTestState();
}

void PluginTest::prepareParameters() {
    // A failed ASSERT leaves only this method; the calling test goes on.
    ASSERT_EQ(host.call(filterSelectorParameters), 0);
    parametersIn(host)->dialogPending = 0;
}

}  // namespace testing_support
