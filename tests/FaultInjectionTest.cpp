// Faults at every point of a run. Every allocation that a run makes is found
// by counting them in a clean run, then failed alone: an optional buffer must
// be missed in silence with the same output, a required one must end the run
// with "Out of Memory." and -108 and the image untouched (the output pass's
// diffusion buffers too). A buffer that the host refuses comes from global
// memory instead, with the same output; only when that fails as well is it
// missing. And every row of
// every pass can be the last: an abort or an advanceState error there ends
// the run with its code, and the output rows already written stay written.
// In every case all work memory is released, both rectangles are empty and
// the parameter handle is unlocked.
#include <cstdio>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"

using namespace testing_support;

namespace {

constexpr int width = 13, height = 9;  // 117 pixels: every plane size is unique
constexpr int colors = 12;
constexpr int passes = 4;

struct Configuration {
    bool hostBuffers;      // work memory from the host's buffer procs, or global memory
    bool optionalBuffers;  // the planes and the Lab buffer can be had
    bool diffusion;
    std::string name() const {
        return std::string(hostBuffers ? "host" : "global") +
               (optionalBuffers ? ", with planes" : ", without planes") +
               (diffusion ? ", diffusion" : "");
    }
};

const Configuration configurations[] = {
    {false, true, false}, {false, true, true}, {false, false, false}, {false, false, true},
    {true, true, false},  {true, true, true},  {true, false, false},  {true, false, true},
};

class FaultInjectionTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        original = syntheticImage(width, height);
        host.setImage(original);
        prepareParameters();
        parametersIn(host)->numberOfColors = colors;
        blocksBefore = platform::liveGlobalBlocks();
    }

    void configure(const Configuration& configuration) {
        host.bufferProcs = configuration.hostBuffers ? host::BufferProcsOffer::version2
                                                     : host::BufferProcsOffer::none;
        parametersIn(host)->errorDiffusion = configuration.diffusion ? 1 : 0;
        parametersIn(host)->diffusionStrength = 100;
    }

    // A fresh image and no faults planned but the configuration's own.
    void prepareRun(const Configuration& configuration) {
        platform::resetTestState();
        host.setImage(original);
        host.abortAtCall = host.failAdvanceAtCall = host.failAllocationAtCall = 0;
        host.failAllocationCalls = 0;
        host.failAllocationSizes.clear();
        host.abortCalls = host.advanceCalls = 0;
        if (!configuration.optionalBuffers) {
            // The planes (one byte per pixel) cannot be had, so neither is the Lab buffer asked for.
            // With the host's procs both paths must refuse them, each with its header.
            const int32_t planeBytes = width * height;
            if (configuration.hostBuffers) {
                host.failAllocationSizes.push_back(planeBytes + int32_t(hostRunHeaderBytes));
                platform::failGlobalAllocationsOfSize(size_t(planeBytes) + hostRunHeaderBytes);
            } else {
                platform::failGlobalAllocationsOfSize(size_t(planeBytes));
            }
        }
    }

    void expectCleanEnd() {
        EXPECT_EQ(platform::liveGlobalBlocks(), blocksBefore) << "global work memory left";
        EXPECT_EQ(host.liveHostBuffers(), 0) << "host buffers left";
        const Rect16 empty{0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(&host.record().inRect, &empty, sizeof(empty)), 0);
        EXPECT_EQ(std::memcmp(&host.record().outRect, &empty, sizeof(empty)), 0);
        EXPECT_EQ(platform::lockBalance(host.parameterHandle()), 0) << "handle left locked";
        auto* state =
            static_cast<PluginState*>(reinterpret_cast<BlockHandle*>(host.dataWord())->block);
        EXPECT_EQ(state->buffers.histogram, nullptr);
        EXPECT_EQ(state->buffers.labBuffer, nullptr);
        EXPECT_EQ(state->buffers.paletteMap, nullptr);
        EXPECT_EQ(state->buffers.palette.R, nullptr);
        EXPECT_EQ(state->buffers.conditioningCache, nullptr);
        EXPECT_EQ(state->buffers.workerCaches, nullptr);
        for (uint8_t* plane : state->buffers.cellPlanes) EXPECT_EQ(plane, nullptr);
    }

    host::Image original;
    int blocksBefore = 0;
};

TEST_F(FaultInjectionTest, EveryAllocationFailsInTurnWithTheDocumentedResult) {
    int points = 0;
    for (const Configuration& configuration : configurations) {
        SCOPED_TRACE(configuration.name());
        configure(configuration);
        prepareRun(configuration);
        const int globalBefore = platform::globalAllocationCount();
        const int hostBefore = host.allocationCalls();
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        const int globalCount = platform::globalAllocationCount() - globalBefore;
        const int hostCount = host.allocationCalls() - hostBefore;
        const host::Image reference = host.image;
        std::vector<std::string> referenceBoxes;  // the reminder of a successful run
        for (const auto& box : platform::shownMessageBoxes()) referenceBoxes.push_back(box.text);
        expectCleanEnd();
        // The configuration takes its work memory from where it says.
        EXPECT_GT(configuration.hostBuffers ? hostCount : globalCount, 0);
        if (configuration.hostBuffers) {
            // Global memory only for the planes, which it refuses too.
            EXPECT_EQ(globalCount, configuration.optionalBuffers ? 0 : 3);
        }

        int optional = 0, required = 0, diffusionBuffers = 0, fallbacks = 0;
        // globalToo: on the host path, global memory refuses the buffer as well.
        auto failOne = [&](bool onHost, int failing, bool globalToo) {
            prepareRun(configuration);
            if (onHost) {
                host.failAllocationAtCall = host.allocationCalls() + failing;
                host.failAllocationCalls = 1;
                if (globalToo) platform::failGlobalAllocation(1, 1 << 30);
            } else {
                platform::failGlobalAllocation(failing);
            }
            const int16_t result = host.call(filterSelectorStart);
            expectCleanEnd();
            const auto& boxes = platform::shownMessageBoxes();
            std::vector<std::string> texts;
            for (const auto& box : boxes) texts.push_back(box.text);
            if (onHost && !globalToo) {
                // Taken from global memory: the run goes on as if nothing happened.
                ++fallbacks;
                EXPECT_EQ(result, noErr);
                if (configuration.optionalBuffers) {
                    EXPECT_EQ(platform::globalAllocationCount(), 1) << "the refused buffer alone";
                }
                EXPECT_EQ(texts, referenceBoxes);
                EXPECT_EQ(host.image.pixels, reference.pixels) << "run with a global buffer differs";
            } else if (result == noErr) {
                ++optional;
                EXPECT_EQ(texts, referenceBoxes) << "a degraded run says nothing more";
                EXPECT_EQ(host.image.pixels, reference.pixels) << "degraded run differs";
            } else {
                ++required;
                EXPECT_EQ(result, memFullErr);
                EXPECT_EQ(host.image.pixels, original.pixels) << "image changed by a failed run";
                // The output pass's diffusion buffers (a run that got that
                // far has asked for the rows of three passes) say "Out of
                // Memory." like every other required buffer.
                if (configuration.diffusion && host.advanceCalls == (passes - 1) * height) ++diffusionBuffers;
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, "Out of Memory.");
            }
        };
        for (int failing = 1; !configuration.hostBuffers && failing <= globalCount; ++failing) {
            SCOPED_TRACE("global allocation " + std::to_string(failing) + " of " +
                         std::to_string(globalCount));
            failOne(false, failing, true);
        }
        for (int failing = 1; failing <= hostCount; ++failing)
            for (bool globalToo : {false, true}) {
                SCOPED_TRACE("host allocation " + std::to_string(failing) + " of " +
                             std::to_string(hostCount) + (globalToo ? ", global memory too" : ""));
                failOne(true, failing, globalToo);
            }
        points += globalCount + hostCount;
        std::printf("[ figures  ] %s: %d allocations (%d global, %d host), %d optional, %d "
                    "required (%d of them the diffusion buffers), %d taken from global memory "
                    "when the host refused\n",
                    configuration.name().c_str(), globalCount + hostCount, globalCount, hostCount,
                    optional, required, diffusionBuffers, fallbacks);
        EXPECT_EQ(fallbacks, hostCount);
        if (configuration.diffusion) {
            EXPECT_GT(diffusionBuffers, 0);
        }
        // Each configuration has required memory; with the planes available
        // some of it is optional (the planes, the Lab buffer).
        EXPECT_GT(required, 0);
        if (configuration.optionalBuffers) {
            EXPECT_GT(optional, 0);
        }
    }
    std::printf("[ figures  ] %d allocation points failed in all\n", points);
}

TEST_F(FaultInjectionTest, EveryRowOfEveryPassCanBeTheLast) {
    int rowsStopped = 0;
    for (bool hostBuffers : {false, true}) {
        const Configuration configuration{hostBuffers, true, hostBuffers};
        SCOPED_TRACE(configuration.name());
        configure(configuration);
        prepareRun(configuration);
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        ASSERT_EQ(host.advanceCalls, passes * height) << "one advanceState call per row and pass";
        const host::Image full = host.image;
        for (int pass = 1; pass <= passes; ++pass)
            for (int row = 0; row < height; ++row)
                for (bool abort : {true, false}) {
                    SCOPED_TRACE(std::string(abort ? "abort" : "advanceState error") + " at row " +
                                 std::to_string(row) + " of pass " + std::to_string(pass));
                    prepareRun(configuration);
                    const int call = (pass - 1) * height + row + 1;
                    if (abort) host.abortAtCall = call;
                    else host.failAdvanceAtCall = call;
                    host.advanceFailure = -4321;
                    EXPECT_EQ(host.call(filterSelectorStart), abort ? userCanceledErr : -4321);
                    expectCleanEnd();
                    EXPECT_TRUE(platform::shownMessageBoxes().empty()) << "no message, no reminder";
                    // Stopped before its advanceState, or by it: the row is not processed.
                    EXPECT_EQ(host.advanceCalls, call - (abort ? 1 : 0));
                    for (int y = 0; y < height; ++y) {
                        const bool written = pass == passes && y < row;
                        EXPECT_EQ(std::memcmp(host.image.at(y, 0),
                                              (written ? full : original).at(y, 0),
                                              size_t(width) * 3),
                                  0)
                            << "row " << y;
                    }
                    ++rowsStopped;
                }
    }
    std::printf("[ figures  ] %d runs stopped at a row (%d passes x %d rows x abort and "
                "advanceState error x 2 memory paths)\n",
                rowsStopped, passes, height);
}

}  // namespace
