// Several runs of the module at once in one process, as a host that filters
// several documents side by side makes them: the module is loaded once, and
// each run has its own thread, its own host, filter record and data word.
// Nothing of one run may reach another, so each must give, byte for byte,
// the image, result and parameter block that it gives when it runs alone.
// The cases differ in image, size, planes, selection and every setting that
// shapes a run (colours, shading, gammas, sort order, transforms, diffusion),
// and in where the work memory comes from: the host's buffer procs, global
// memory, or the host's buffers with the planes refused, which the run then
// takes from global memory, so that each run holds buffers of both origins. Module-wide state that a run writes shows as
// a difference or a crash here, and as a race in the thread-sanitizer tree.
// A stateless stand-in module checks the host alone: each host's callbacks
// must reach that host, whatever the other threads do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RecordingHost.h"
#include "host/Host.h"
#include "parameters/FilterParameters.h"
#include "plugin/FilterRecord.h"
#include "plugin/Memory.h"

namespace {

// Rounds of all runs at once; one under the thread sanitizer, where a run
// costs tens of times more and one round shows every race it can see.
#if defined(__SANITIZE_THREAD__)
constexpr int rounds = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int rounds = 1;
#else
constexpr int rounds = 3;
#endif
#else
constexpr int rounds = 3;
#endif

enum class Memory {
    hostBuffers,    // the host's buffer procs, version 2
    global,         // no buffer procs: global memory
    hostRefusesPlanes,  // the host's buffers, but a plane's size is refused
};

uint8_t level(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// Deterministic images: a gradient with noise (`noise` 0: smooth), a few flat
// colours in blocks, or noise alone; with 4 planes the fourth is x ^ y.
enum class Picture { gradient, flat, noise };

host::Image makeImage(Picture picture, int width, int height, int planes, int noise,
                      uint32_t seed) {
    host::Image image(width, height, planes);
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    static const uint32_t flat[9] = {0x000000, 0xFFFFFF, 0x808080, 0xC02010, 0x10C020,
                                     0x2010C0, 0xF0E0D0, 0x7F3F1F, 0x1FBF7F};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.at(y, x);
            if (picture == Picture::noise) {
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(next() >> 24);
            } else if (picture == Picture::flat) {
                const uint32_t c = flat[(x / 7 + (y / 5) * 4) % 9];
                p[0] = uint8_t(c >> 16);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c);
            } else {
                const int n = noise > 0 ? int(next() % uint32_t(2 * noise + 1)) - noise : 0;
                p[0] = level(x * 255 / (width - 1) + n);
                p[1] = level(y * 255 / (height - 1) - n / 2);
                p[2] = level((x * 3 + y * 5) % 256 + n / 3);
            }
            if (planes == 4) p[3] = uint8_t(x ^ y);
        }
    return image;
}

struct Case {
    const char* name;
    Picture picture;
    int width, height, planes, noise;
    Memory memory;
    int16_t colors;
    uint16_t shading;        // 0 High, 1 Medium, 2 Low
    int16_t diffusion;       // strength in percent, 0: no diffusion
    int16_t inputGamma100;   // hundredths
    int16_t emphasis100;     // hundredths
    bool standardCie;
    int sortOrder;           // 0 to 3
    Rect16 selection;        // all zero: the whole image
};

const Case cases[] = {
    {"gradient, defaults", Picture::gradient, 181, 127, 3, 12, Memory::hostBuffers, 256, 2, 0,
     100, 0, false, 1, {0, 0, 0, 0}},
    {"gradient, 16 colours, high, diffusion 100", Picture::gradient, 173, 131, 3, 20,
     Memory::hostBuffers, 16, 0, 100, 100, 0, false, 1, {0, 0, 0, 0}},
    {"smooth gradient, 8 colours, diffusion 75, global memory", Picture::gradient, 167, 119, 3, 0,
     Memory::global, 8, 1, 75, 220, 0, false, 1, {0, 0, 0, 0}},
    {"noise, 64 colours, planes refused by the host", Picture::noise, 97, 89, 3, 0, Memory::hostRefusesPlanes, 64, 2, 0,
     100, 0, false, 0, {0, 0, 0, 0}},
    {"noise, 37 colours, diffusion -60, planes refused by the host", Picture::noise, 103, 83, 3, 0,
     Memory::hostRefusesPlanes, 37, 1, -60, 100, 50, false, 2, {0, 0, 0, 0}},
    {"gradient, standard transforms, 100 colours, global memory", Picture::gradient, 159, 137, 3,
     30, Memory::global, 100, 0, 0, 75, -100, true, 3, {0, 0, 0, 0}},
    {"transparency plane, 32 colours, diffusion 33", Picture::gradient, 149, 113, 4, 16,
     Memory::hostBuffers, 32, 1, 33, 300, 100, false, 1, {0, 0, 0, 0}},
    {"selection, 12 colours, diffusion 50, planes refused by the host", Picture::gradient, 191, 141, 3, 25,
     Memory::hostRefusesPlanes, 12, 0, 50, 100, 0, false, 1, {17, 23, 120, 171}},
    {"flat colours, 6 colours, global memory", Picture::flat, 157, 109, 3, 0, Memory::global, 6,
     2, 0, 100, 0, false, 0, {0, 0, 0, 0}},
    {"flat colours, 5 colours, diffusion 100, planes refused by the host", Picture::flat, 139, 101, 3, 0,
     Memory::hostRefusesPlanes, 5, 0, 100, 150, -50, true, 2, {0, 0, 0, 0}},
};
constexpr size_t caseCount = sizeof(cases) / sizeof(cases[0]);

Rect16 filterRectOf(const Case& c) {
    const Rect16& s = c.selection;
    if (s.top == 0 && s.left == 0 && s.bottom == 0 && s.right == 0)
        return {0, 0, int16_t(c.height), int16_t(c.width)};
    return s;
}

int32_t planeBytes(const Case& c) {
    const Rect16 rect = filterRectOf(c);
    return int32_t(rect.bottom - rect.top) * int32_t(rect.right - rect.left);
}

struct Outcome {
    int16_t result = 12345;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> block;  // the parameter block after the run
    intptr_t dataWord = 0;
    int inputRows = 0;           // rows the run asked the host for
    bool planeGranted = false;   // a host buffer of a plane's size was granted
    int liveHostBuffers = -1;
};

// All threads wait here until the last one arrives, so that the runs overlap.
class StartLine {
public:
    explicit StartLine(int runners) : waiting_(runners) {}
    void arrive() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

class ModuleRun {
public:
    ModuleRun(const host::PluginModule& module, const Case& c) : case_(c), host_(module.entry()) {
        host_.pluginMemory = module.globalMemory();
        host_.setImage(makeImage(c.picture, c.width, c.height, c.planes, c.noise,
                                 uint32_t(c.width) * 7919u + uint32_t(c.height)));
        host_.filterRect = filterRectOf(c);
        host_.bufferProcs = c.memory == Memory::global ? host::BufferProcsOffer::none
                                                       : host::BufferProcsOffer::version2;
        // The planes are one byte per pixel, behind the header a host buffer
        // keeps in front.
        if (c.memory == Memory::hostRefusesPlanes)
            host_.failAllocationSizes.push_back(planeBytes(c) + int32_t(hostRunHeaderBytes));
    }

    // Every selector of a run, from the Parameters selector's defaults on.
    Outcome operator()(StartLine* start) {
        if (start != nullptr) start->arrive();
        Outcome outcome;
        outcome.result = host_.call(filterSelectorParameters);
        if (outcome.result != noErr || host_.parameterHandle() == nullptr) return outcome;
        auto* block = static_cast<FilterParameters*>(host_.parameterHandle()->block);
        block->dialogPending = 0;
        block->numberOfColors = case_.colors;
        block->inputGamma100 = case_.inputGamma100;
        block->emphasis100 = case_.emphasis100;
        uint16_t flags = uint16_t((block->flags & ~flagShadingMask & ~flagSortOrderMask) |
                                  case_.shading | (case_.sortOrder << 2));
        if (case_.standardCie) flags = uint16_t(flags | flagStandardCie);
        // The reminders would ask for a message box: not the subject here.
        block->flags = uint16_t(flags & ~flagRemindFewColors & ~flagRemindRgbMode);
        block->errorDiffusion = case_.diffusion != 0 ? 1 : 0;
        block->diffusionStrength = case_.diffusion;
        outcome.result = host_.runFilter();
        outcome.pixels = host_.image.pixels;
        outcome.block = host_.parameterBytes();
        outcome.dataWord = host_.dataWord();
        for (const Rect16& rect : host_.inRequests) outcome.inputRows += rect.bottom - rect.top;
        for (const host::BufferEvent& event : host_.bufferEvents)
            if (event.kind == host::BufferEvent::allocate &&
                event.size == planeBytes(case_) + int32_t(hostRunHeaderBytes))
                outcome.planeGranted = true;
        outcome.liveHostBuffers = host_.liveHostBuffers();
        return outcome;
    }

private:
    const Case& case_;
    testing_support::RecordingHost host_;
};

void expectSame(const Outcome& alone, const Outcome& together, const std::string& what) {
    EXPECT_EQ(together.result, alone.result) << what;
    EXPECT_EQ(together.block, alone.block) << what;
    ASSERT_EQ(together.pixels.size(), alone.pixels.size()) << what;
    size_t differing = 0, first = 0;
    for (size_t k = 0; k < alone.pixels.size(); ++k)
        if (together.pixels[k] != alone.pixels[k] && differing++ == 0) first = k;
    EXPECT_EQ(differing, 0u) << what << ": " << differing << " bytes differ, the first at byte "
                             << first;
    EXPECT_EQ(together.liveHostBuffers, 0) << what;
}

TEST(ConcurrentModuleRunsTest, RunsOnTenThreadsAtOnceEachGiveTheBytesOfTheirRunAlone) {
    std::string error;
    // Loaded for the whole process: the handles it leaves with a host live as
    // long as the module.
    static host::PluginModule* module =
        host::PluginModule::load(ZELVO_MODULE_PATH, &error).release();
    ASSERT_NE(module, nullptr) << error;

    std::vector<Outcome> alone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRun run(*module, c);
        alone.push_back(run(nullptr));
        const Outcome& outcome = alone.back();
        ASSERT_EQ(outcome.result, noErr);
        // The run changed the image, and the host granted the planes only
        // where it does not refuse them.
        const host::Image input = makeImage(c.picture, c.width, c.height, c.planes, c.noise,
                                            uint32_t(c.width) * 7919u + uint32_t(c.height));
        EXPECT_NE(outcome.pixels, input.pixels);
        if (c.memory == Memory::hostRefusesPlanes) {
            EXPECT_FALSE(outcome.planeGranted);
        } else if (c.memory == Memory::hostBuffers) {
            EXPECT_TRUE(outcome.planeGranted);
        }
        // Three passes read the host's rows: every run has its planes, the
        // refused ones from global memory.
        const int rows = filterRectOf(c).bottom - filterRectOf(c).top;
        EXPECT_EQ(outcome.inputRows, 3 * rows);
    }

    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<ModuleRun>> runs;
        for (const Case& c : cases) runs.push_back(std::make_unique<ModuleRun>(*module, c));
        std::vector<Outcome> together(caseCount);
        StartLine start{int(caseCount)};
        std::vector<std::thread> threads;
        for (size_t k = 0; k < caseCount; ++k)
            threads.emplace_back([&, k]() { together[k] = (*runs[k])(&start); });
        for (std::thread& thread : threads) thread.join();

        std::set<intptr_t> dataWords;
        for (size_t k = 0; k < caseCount; ++k) {
            const std::string what =
                std::string(cases[k].name) + ", round " + std::to_string(round + 1);
            expectSame(alone[k], together[k], what);
            EXPECT_NE(together[k].dataWord, 0) << what;
            dataWords.insert(together[k].dataWord);
        }
        EXPECT_EQ(dataWords.size(), caseCount) << "each run has a data word of its own";
    }
}

// A module without state of its own: Start walks the rows through
// advanceState, inverts each one into the output, and around each row
// reports progress, asks whether to stop, and takes and returns a host buffer
// whose size is the row number; the data word counts the rows. Hosts on
// several threads at once must each see exactly their own run's calls.
extern "C" void statelessEntry(int16_t selector, void* target, intptr_t* data, int16_t* result) {
    *result = noErr;
    if (selector != filterSelectorStart) return;
    auto* record = static_cast<FilterRecord*>(target);
    const int rows = record->filterRect.bottom, columns = record->filterRect.right;
    for (int row = 0; row < rows; ++row) {
        record->progressProc(row, rows);
        if (record->abortProc()) {
            *result = userCanceledErr;
            break;
        }
        record->inRect = record->outRect = {int16_t(row), 0, int16_t(row + 1), int16_t(columns)};
        record->inLoPlane = record->outLoPlane = 0;
        record->inHiPlane = record->outHiPlane = 2;
        if ((*result = record->advanceState()) != noErr) break;
        const auto* in = static_cast<const uint8_t*>(record->inData);
        auto* out = static_cast<uint8_t*>(record->outData);
        for (int k = 0; k < columns * 3; ++k) out[k] = uint8_t(255 - in[k]);
        BufferID buffer = nullptr;
        const BufferProcs* procs = record->bufferProcs;
        if (procs->allocateProc(row + 1, &buffer) != noErr) {
            *result = memFullErr;
            break;
        }
        auto* bytes = static_cast<uint8_t*>(procs->lockProc(buffer, 0));
        if (bytes == nullptr) {
            *result = memFullErr;
            break;
        }
        bytes[row] = uint8_t(row);
        procs->unlockProc(buffer);
        procs->freeProc(buffer);
        ++*data;
    }
    record->inRect = record->outRect = {0, 0, 0, 0};
}

TEST(ConcurrentHostsTest, HostsOnEightThreadsEachSeeOnlyTheirOwnRunsCalls) {
    constexpr int runs = 8;
    constexpr int columns = 5;
    struct Expected {
        int rows;
        int abortAt;  // the abort test says yes at this call, 0 never
    };
    std::vector<Expected> expected;
    for (int k = 0; k < runs; ++k) expected.push_back({1500 + 97 * k, k == 5 ? 700 : 0});
    std::vector<std::unique_ptr<testing_support::RecordingHost>> hosts;
    for (int k = 0; k < runs; ++k) {
        auto host = std::make_unique<testing_support::RecordingHost>(&statelessEntry);
        host->pluginMemory = {};  // the data word is a count, not a handle
        host->setImage(makeImage(Picture::noise, columns, expected[k].rows, 3, 0, uint32_t(k + 1)));
        host->abortAtCall = expected[k].abortAt;
        hosts.push_back(std::move(host));
    }
    std::vector<int16_t> results(runs, 12345);
    StartLine start{runs};
    std::vector<std::thread> threads;
    for (int k = 0; k < runs; ++k)
        threads.emplace_back([&, k]() {
            start.arrive();
            results[k] = hosts[k]->runFilter();
        });
    for (std::thread& thread : threads) thread.join();

    for (int k = 0; k < runs; ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        const testing_support::RecordingHost& host = *hosts[k];
        const int done = expected[k].abortAt != 0 ? expected[k].abortAt - 1 : expected[k].rows;
        EXPECT_EQ(results[k], expected[k].abortAt != 0 ? userCanceledErr : noErr);
        EXPECT_EQ(host.dataWord(), done);
        EXPECT_EQ(host.abortCalls, expected[k].abortAt != 0 ? done + 1 : done);
        EXPECT_EQ(host.advanceCalls, done);
        EXPECT_EQ(host.allocationCalls(), done);
        ASSERT_EQ(host.progress.size(), size_t(host.abortCalls));
        for (size_t call = 0; call < host.progress.size(); ++call) {
            EXPECT_EQ(host.progress[call].done, int32_t(call));
            EXPECT_EQ(host.progress[call].total, expected[k].rows);
        }
        EXPECT_EQ(host.bufferEvents.size(), size_t(4 * done));
        EXPECT_EQ(host.liveHostBuffers(), 0);
        const host::Image input =
            makeImage(Picture::noise, columns, expected[k].rows, 3, 0, uint32_t(k + 1));
        size_t wrong = 0;
        for (size_t byte = 0; byte < input.pixels.size(); ++byte) {
            const bool inverted = byte < size_t(done) * columns * 3;
            const uint8_t want = inverted ? uint8_t(255 - input.pixels[byte]) : input.pixels[byte];
            wrong += host.image.pixels[byte] != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
