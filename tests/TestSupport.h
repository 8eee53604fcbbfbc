// Shared helpers of the unit tests: the plug-in linked in, driven through our
// host, with the platform's test controls reset for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RecordingHost.h"
#include "TestModel.h"
#include "host/Host.h"
#include "platform/Testing.h"
#include "parameters/FilterParameters.h"
#include "plugin/PluginState.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace testing_support {

// An image of the given size whose pixels come from a small deterministic
// generator (smooth gradients plus noise), so runs see many colours; with 4
// planes the alpha is x ^ y.
host::Image syntheticImage(int width, int height, int planes = 3, uint32_t seed = 1);
// An image made of the given 0xRRGGBB colours repeated in order; with 4
// planes the alpha is 100 + (x & 7) × 20.
host::Image paletteImage(int width, int height, const std::vector<uint32_t>& colors,
                         int planes = 3);
// A photograph from the samples folder as RGB.
host::Image samplePhoto(const char* name);

// Default parameters as the Parameters selector makes them, dialog not pending.
std::vector<uint8_t> defaultParameterBytes();
FilterParameters* parametersIn(host::Host& host);

// The run's working settings and transforms for the default parameters.
void useDefaultSettings();

// A zero state whose host record is the host's, ready for calling stages
// directly; Prepare has filled in the record, and the host is made current on
// this thread for the callbacks of the stages.
void bindState(host::Host& host, PluginState* state);

// A host with the statically linked plug-in, an image and defaults.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Parameters selector, then clears dialogPending.
    void prepareParameters();
    RecordingHost host{ENTRYPOINT};
};

}  // namespace testing_support
