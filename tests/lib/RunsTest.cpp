// Runs as a program makes them: cancelled from the progress callback, many at
// once on threads of their own, and held to fewer processors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "LibraryTestSupport.h"

namespace {

using namespace library_testing;

class RunsTest : public LibraryTest {};

struct Cancel {
    int callsBeforeCancel;  // the callback answers "stop" at this call (1 = first)
    int calls = 0;
    int callsAfterCancel = 0;
    unsigned lastTotal = 0;
};

int countAndCancel(unsigned, unsigned total, void* user) {
    auto* cancel = static_cast<Cancel*>(user);
    ++cancel->calls;
    cancel->lastTotal = total;
    if (cancel->calls > cancel->callsBeforeCancel) ++cancel->callsAfterCancel;
    return cancel->calls >= cancel->callsBeforeCancel ? 1 : 0;
}

TEST_F(RunsTest, ACancelFromTheProgressCallbackEndsTheRunWithNoResult) {
    const host::Image image = manyColors(120, 90, 3, 5);
    // The calls of a whole run, to cancel at its start, middle and last call.
    Cancel count{1 << 30};
    zelvo_options options{};
    options.progress = countAndCancel;
    options.progress_user = &count;
    ASSERT_EQ(reduceWith(module, defaults, image, &options).status, ZELVO_OK);
    ASSERT_GT(count.calls, 10);
    EXPECT_GT(count.lastTotal, 0u);
    for (int at : {1, count.calls / 2, count.calls}) {
        SCOPED_TRACE("cancelled at progress call " + std::to_string(at));
        Cancel cancel{at};
        options.progress_user = &cancel;
        const LibraryRun run = reduceWith(module, defaults, image, &options);
        EXPECT_EQ(run.status, ZELVO_CANCELLED);
        EXPECT_EQ(run.error.status, ZELVO_CANCELLED);
        EXPECT_NE(std::string(run.error.message).find("cancelled"), std::string::npos);
        // The module stops at its next row: a few calls at most come after.
        EXPECT_LE(cancel.callsAfterCancel, 4);
    }
}

// Different images and settings on sixteen threads at once, each run twice
// over: every run equals that case run alone, pixels, palette and indices.
TEST_F(RunsTest, RunsOnSixteenThreadsAtOnceEachGiveTheirRunAlone) {
    struct Case {
        host::Image image;
        zelvo_settings settings;
        zelvo_rect rect;
        bool rectGiven;
    };
    std::vector<Case> cases;
    for (int index = 0; index < 16; ++index) {
        Case c{manyColors(100 + 13 * index, 80 + 7 * index, index % 3 == 0 ? 4 : 3, uint32_t(index + 1)),
               defaults, {3, 4, 60, 90}, index % 5 == 2};
        c.settings.numberOfColors = int16_t(4 + 16 * index);
        if (index % 4 == 1) {
            c.settings.errorDiffusion = 1;
            c.settings.diffusionStrength = int16_t(25 * (index % 5));
        }
        if (index % 3 == 1) c.settings.flags = uint16_t(c.settings.flags & ~ZELVO_FLAG_SHADING_MASK);
        cases.push_back(c);
    }
    std::vector<LibraryRun> alone;
    for (const Case& c : cases) {
        zelvo_options options{};
        if (c.rectGiven) options.rect = &c.rect;
        alone.push_back(reduceWith(module, c.settings, c.image, &options));
        ASSERT_EQ(alone.back().status, ZELVO_OK) << alone.back().error.message;
    }
    std::vector<LibraryRun> together(cases.size() * 2);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (size_t slot = 0; slot < together.size(); ++slot)
        threads.emplace_back([&, slot] {
            const Case& c = cases[slot % cases.size()];
            zelvo_options options{};
            if (c.rectGiven) options.rect = &c.rect;
            options.threads = slot % 2 == 0 ? 0u : 1u;
            ++ready;
            while (ready.load() < int(together.size())) std::this_thread::yield();
            together[slot] = reduceWith(module, c.settings, c.image, &options);
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t slot = 0; slot < together.size(); ++slot) {
        SCOPED_TRACE("run " + std::to_string(slot));
        const LibraryRun& one = alone[slot % cases.size()];
        const LibraryRun& run = together[slot];
        ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
        EXPECT_TRUE(run.pixels.pixels == one.pixels.pixels);
        EXPECT_EQ(run.paletteStatus, one.paletteStatus);
        EXPECT_EQ(run.palette.size(), one.palette.size());
        EXPECT_TRUE(run.indices == one.indices);
    }
}

int threadsOfProcess() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// The most threads the process had while one run of `threads` workers ran,
// seen by a watcher thread.
int mostThreadsDuring(const zelvo_module* module, const zelvo_settings& settings,
                      const host::Image& image, unsigned threads, int* before) {
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        while (!done.load()) {
            const int now = threadsOfProcess();
            if (now > most.load()) most = now;
        }
    });
    while (most.load() == 0) std::this_thread::yield();
    *before = threadsOfProcess();
    zelvo_options options{};
    options.threads = threads;
    EXPECT_EQ(reduceWith(module, settings, image, &options).status, ZELVO_OK);
    done = true;
    watcher.join();
    return most.load();
}

TEST_F(RunsTest, ThreadsHoldsTheRunsWorkersAndGivesTheThreadItsProcessorsBack) {
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    const int processors = CPU_COUNT(&own);
    if (processors < 2) GTEST_SKIP() << "one processor: every run has one worker";
    // Large enough for the module to start workers for its analysis.
    const host::Image image = manyColors(1200, 900, 3, 9);
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        int before = 0;
        const int most = mostThreadsDuring(module, defaults, image, threads, &before);
        // The calling thread is the first worker: threads - 1 more at most.
        EXPECT_LE(most, before + int(threads) - 1);
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &own)) << "the thread's processors were not given back";
    }
    // Without a limit the workers do start (so the watcher can see them).
    int before = 0;
    EXPECT_GT(mostThreadsDuring(module, defaults, image, 0, &before), before);
    const LibraryRun limited = [&] {
        zelvo_options options{};
        options.threads = 1;
        return reduceWith(module, defaults, image, &options);
    }();
    EXPECT_TRUE(limited.pixels.pixels == reduceWith(module, defaults, image).pixels.pixels)
        << "the result depends on the number of workers";
}

// The host's copy of a large image is made in bands of rows on several
// threads: with rows padded apart and bands that do not divide the rows,
// every pixel outside the filter rectangle comes back as it went in, and
// every alpha byte too.
TEST_F(RunsTest, ALargeImageWithPaddedRowsIsCopiedWholeInBands) {
    const host::Image packed = manyColors(1601, 2003, 4, 11);  // 12.8 MB: some bands
    const size_t rowBytes = size_t(packed.width) * 4, stride = rowBytes + 13;
    std::vector<uint8_t> padded(stride * size_t(packed.height), 0xEE);
    for (int row = 0; row < packed.height; ++row)
        std::memcpy(&padded[size_t(row) * stride], packed.at(row, 0), rowBytes);
    const zelvo_image view{padded.data(), unsigned(packed.width), unsigned(packed.height), stride, 4};
    const zelvo_rect rect{900, 700, 960, 800};
    zelvo_options options{};
    options.rect = &rect;
    zelvo_result* result = nullptr;
    zelvo_error error{};
    ASSERT_EQ(zelvo_reduce(module, &defaults, &view, &options, &result, &error), ZELVO_OK)
        << error.message;
    std::vector<uint8_t> out(rowBytes * size_t(packed.height));
    EXPECT_EQ(zelvo_result_write_pixels(result, out.data(), rowBytes, nullptr), ZELVO_OK);
    zelvo_result_destroy(result);
    int wrong = 0;
    for (int row = 0; row < packed.height; ++row)
        for (int column = 0; column < packed.width; ++column) {
            const uint8_t* in = packed.at(row, column);
            const uint8_t* got = &out[size_t(row) * rowBytes + size_t(column) * 4];
            const bool inside = row >= rect.top && row < rect.bottom && column >= rect.left &&
                                column < rect.right;
            if (got[3] != in[3] || (!inside && std::memcmp(got, in, 3) != 0)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels not as they went in";
}

}  // namespace
