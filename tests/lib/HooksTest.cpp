// zelvo_reduce_hooked: the progress told by stage, and the row hook, which
// hands every row of the output over once, in order, as soon as it is final
// (with its palette numbers when asked for), voids the rows it handed when
// the run fails, is cancelled or writes over them, and can stop the run.
// The stages of the module's call sequence are also checked call by call
// (lib/Stages.cpp, built into this test); the rows written in orders the
// real module never uses come from the stand-in module (module/).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "lib/Stages.h"

namespace {

using namespace library_testing;

// Everything the callbacks saw, in order.
struct Event {
    // Decides which members count: stage is filled in by progress calls alone, the members after
    // it by rows calls alone, and the rest keep their defaults.
    bool progress;  // else a rows call
    zelvo_progress stage{};
    unsigned first = 0, count = 0;
    // Kept as an address to compare, not to read: the result it points into is destroyed before a
    // test looks at its events, so the contents to check are in bytes.
    const unsigned char* pixels = nullptr;
    std::vector<uint8_t> bytes;    // the rows' pixels at the call
    bool hadIndices = false;
    std::vector<uint8_t> indices;  // copied at the call
    std::vector<zelvo_color> palette;
};

// Given as the user pointer of both callbacks, so progress and rows calls land in one list and
// their order relative to each other can be checked. rowBytes and width must be set before a run
// with the row hook, because recordRows copies by them; runHooked does this.
struct Recorder {
    std::vector<Event> events;
    size_t rowBytes = 0;
    // 0 stops at no call, as the counter is raised before it is compared and so starts at 1.
    int stopAtRowsCall = 0;  // the row hook asks to stop at this call (1 = first)
    // Output rows count from 0, so -1 matches none of them and lets the run go on.
    int stopAtOutputRow = -1;  // the progress callback stops at this output row
    int rowsCalls = 0;
    size_t width = 0;

    // Void calls stay in the list, so a position in it counts them too. The events are copied, and
    // changing the list leaves the recorder alone.
    std::vector<Event> rowsCallsOnly() const {
        std::vector<Event> rows;
        for (const Event& event : events)
            if (!event.progress) rows.push_back(event);
        return rows;
    }
};

// The event is stored before the answer is worked out, so the call that asks for the stop is in
// the list as well. The stage has to be compared along with the row, since each row pass reports
// the same row numbers.
int recordProgress(const zelvo_progress* progress, void* user) {
    auto* recorder = static_cast<Recorder*>(user);
    Event event{};
    event.progress = true;
    event.stage = *progress;
    recorder->events.push_back(event);
    return progress->stage == ZELVO_STAGE_OUTPUT &&
                   int(progress->stage_done) == recorder->stopAtOutputRow
               ? 1
               : 0;
}

// Copies pixels, indices and palette while the call lasts, because the library may write over a
// row later. Comparing these copies with the finished result then shows whether a row really was
// final when it was handed over. The checks in here also hold the void call to null pixels.
int recordRows(const zelvo_rows* rows, void* user) {
    auto* recorder = static_cast<Recorder*>(user);
    Event event{};
    event.progress = false;
    event.first = rows->first;
    event.count = rows->count;
    event.pixels = rows->pixels;
    // Rows lie stride bytes apart while only rowBytes of each are pixels, so they are gathered one
    // by one into a packed copy. A void call has no pixels to copy.
    if (rows->count > 0)
        for (unsigned row = 0; row < rows->count; ++row)
            event.bytes.insert(event.bytes.end(), rows->pixels + row * rows->stride,
                               rows->pixels + row * rows->stride + recorder->rowBytes);
    if (rows->count == 0) {
        EXPECT_EQ(rows->pixels, nullptr);
    }
    event.hadIndices = rows->indices != nullptr;
    if (rows->indices != nullptr) {
        // Indices take one byte a pixel with no gap between rows: 2 rows of an 80 pixel wide image
        // are 160 bytes. The palette is taken as it stands at this call, since later calls may
        // bring a longer one.
        event.indices.assign(rows->indices, rows->indices + recorder->width * rows->count);
        event.palette.assign(rows->palette, rows->palette + rows->palette_count);
    } else {
        EXPECT_EQ(rows->palette, nullptr);
        EXPECT_EQ(rows->palette_count, 0u);
    }
    recorder->events.push_back(event);
    // Void calls raise the counter too, so a test that picks a later call by number has to count
    // them.
    return ++recorder->rowsCalls == recorder->stopAtRowsCall ? 1 : 0;
}

// What a test needs after the result is gone. Both statuses start as a failure, so a step that was
// not reached cannot pass for ZELVO_OK.
struct HookedRun {
    zelvo_status status = ZELVO_MODULE_FAILED;
    zelvo_error error{};
    bool unchanged = false;
    host::Image pixels;           // the result's
    // Only for comparing addresses with those the row hook got; runHooked has destroyed the result
    // by the time a test sees this.
    const unsigned char* resultPixels = nullptr;  // where the result keeps them
    size_t resultStride = 0;
    zelvo_status paletteStatus = ZELVO_MODULE_FAILED;
    std::vector<zelvo_color> palette;
};

// Runs the library with both hooks feeding one recorder, copies all that is wanted out of the
// result and destroys it. When the run fails, it checks that no result was given and returns with
// the other members at their defaults, so callers should look at status before anything else.
HookedRun runHooked(const zelvo_module* module, const zelvo_settings& settings,
                    const host::Image& image, const zelvo_rect* rect, bool indices,
                    Recorder* recorder) {
    HookedRun run;
    // Must come before the run: the row hook can be called before the first progress call, when
    // the image has rows above the rectangle.
    recorder->rowBytes = size_t(image.width) * size_t(image.planes);
    recorder->width = size_t(image.width);
    zelvo_options options{};
    options.rect = rect;
    zelvo_hooks hooks{};
    hooks.size = sizeof(hooks);
    hooks.progress = recordProgress;
    hooks.progress_user = recorder;
    hooks.rows = recordRows;
    hooks.rows_user = recorder;
    hooks.indices = indices ? 1 : 0;
    const zelvo_image view = viewOf(image);
    zelvo_result* result = nullptr;
    run.status = zelvo_reduce_hooked(module, &settings, &view, &options, &hooks, &result, &run.error);
    if (run.status != ZELVO_OK) {
        EXPECT_EQ(result, nullptr);
        return run;
    }
    run.unchanged = zelvo_result_unchanged(result) != 0;
    zelvo_image own{};
    EXPECT_EQ(zelvo_result_image(result, &own, nullptr), ZELVO_OK);
    run.resultPixels = own.pixels;
    run.resultStride = own.stride;
    run.pixels = host::Image(int(own.width), int(own.height), int(own.channels));
    // Copied row by row because the result has a stride of its own, while host::Image keeps its
    // rows packed.
    for (unsigned row = 0; row < own.height; ++row)
        std::memcpy(run.pixels.at(int(row), 0), own.pixels + row * own.stride,
                    size_t(own.width) * own.channels);
    zelvo_palette palette{};
    run.paletteStatus = zelvo_result_palette(result, &palette, nullptr);
    // Having no palette is not an error here, as a result with more than 256 entries has none; the
    // status is kept for the test to judge. The entries belong to the result and must be copied
    // before it is destroyed.
    if (run.paletteStatus == ZELVO_OK) run.palette.assign(palette.entries, palette.entries + palette.count);
    zelvo_result_destroy(result);
    return run;
}

bool sameColor(const zelvo_color& one, const zelvo_color& other) {
    return one.r == other.r && one.g == other.g && one.b == other.b && one.a == other.a;
}

// Pixels are numbered through the whole image, row after row: in an image 80 wide, pixel 85 is row
// 1, column 5. RGB pixels get alpha 255, so that they compare equal to palette entries, which
// carry an alpha in either case.
zelvo_color colorAt(const host::Image& image, size_t pixel) {
    const uint8_t* at = &image.pixels[pixel * size_t(image.planes)];
    return {at[0], at[1], at[2], uint8_t(image.planes == 4 ? at[3] : 255)};
}

// The rows calls after the last void (count 0) call, which must cover the
// image from row 0, each row once, in order.
void expectEveryRowOnceInOrder(const std::vector<Event>& rows, int height) {
    // Stays 0 without a void call, so that all calls are checked. If the last call is a void one,
    // nothing is left to walk, next stays 0 and the closing check fails for any image that has
    // rows.
    size_t start = 0;
    for (size_t index = 0; index < rows.size(); ++index)
        if (rows[index].count == 0) start = index + 1;
    unsigned next = 0;
    for (size_t index = start; index < rows.size(); ++index) {
        // Starting exactly where the call before ended rules out gaps, repeats and wrong order in
        // one check: calls for rows 0 to 4 and then for row 5 take next from 0 to 5 to 6.
        EXPECT_EQ(rows[index].first, next) << "rows call " << index;
        next = rows[index].first + rows[index].count;
    }
    EXPECT_EQ(next, unsigned(height));
}

// Adds nothing to the fixture and gives the suite its name; LibraryTest loads the module and its
// default settings anew for each test.
class HooksTest : public LibraryTest {};

// --- stages, call by call --------------------------------------------------

// The module's calls for a rectangle of `rows` rows: the set-up's, four row
// passes and the palette's scale between the second and the third, each with
// the rows served so far, and the stage each must get.
struct Call {
    int32_t done, total;
    // Rows served in all passes together before this call. It separates calls whose done and total
    // are equal.
    int64_t served;
    zelvo_stage stage;
    unsigned stageDone, stageTotal;
};

// Builds the sequence by hand, independent of the code under test. Only row calls raise served:
// for 2 rows it is 0 and 1 in the analysis, 2 and 3 in the counting, 4 in all the palette's calls,
// 4 and 5 in the adjustment, 6 and 7 in the output.
std::vector<Call> moduleCalls(int32_t rows) {
    const zelvo_stage passes[4] = {ZELVO_STAGE_ANALYSIS, ZELVO_STAGE_COUNTING,
                                   ZELVO_STAGE_ADJUSTMENT, ZELVO_STAGE_OUTPUT};
    std::vector<Call> calls{{1, 300, 0, ZELVO_STAGE_SETUP, 0, 0}};
    int64_t served = 0;
    for (int pass = 0; pass < 4; ++pass) {
        // The palette's calls begin at 1 and may repeat a value, while a row pass begins at 0.
        // With 300 rows, the palette's 1 of 300 comes with 600 rows served and the adjustment's 1
        // of 300 with 601, so served alone tells the two apart.
        if (pass == 2)
            for (int32_t done : {1, 1, 40, 121, 300})
                calls.push_back({done, 300, served, ZELVO_STAGE_PALETTE, unsigned(done), 300});
        // served is stored before it is raised: a call for a row comes when that row has not been
        // served yet, so the first row of the run has served 0.
        for (int32_t row = 0; row < rows; ++row)
            calls.push_back({row, rows, served++, passes[pass], unsigned(row), unsigned(rows)});
    }
    return calls;
}

// Calls stageOf directly, without a run. The sizes cover the shortest rectangles and both sides of
// the 300 steps the palette reports. done and total must come through as the module gave them,
// whatever the stage.
TEST_F(HooksTest, EachOfTheModulesCallsGetsItsStage) {
    // 300 rows: the row passes and the palette's scale have the same total.
    for (int32_t rows : {1, 2, 3, 299, 300, 301, 1000}) {
        for (const Call& call : moduleCalls(rows)) {
            const zelvo_progress progress = zelvo_library::stageOf(call.done, call.total,
                                                                   call.served, rows);
            ASSERT_EQ(progress.stage, call.stage)
                << rows << " rows, call " << call.done << "/" << call.total << " after "
                << call.served;
            EXPECT_EQ(progress.stage_done, call.stageDone);
            EXPECT_EQ(progress.stage_total, call.stageTotal);
            EXPECT_EQ(progress.done, unsigned(call.done));
            EXPECT_EQ(progress.total, unsigned(call.total));
        }
    }
}

// --- stages of real runs -----------------------------------------------------

struct PlainCalls {
    std::vector<std::pair<unsigned, unsigned>> calls;
};

// Always returns 0, so the plain callback lets the run go to its end and its list can be held
// against the hook's.
int recordPlain(unsigned done, unsigned total, void* user) {
    static_cast<PlainCalls*>(user)->calls.push_back({done, total});
    return 0;
}

// Sets the plain callback and the progress hook in one run, so that the two lists come from the
// same module calls and can be compared position by position.
TEST_F(HooksTest, ARunsProgressComesStageByStageWithEachPassRowByRow) {
    const host::Image image = manyColors(70, 45, 3, 3);
    // The order is top, left, bottom, right, with bottom and right left out: rows 5 to 30 make the
    // 26 rows expected of each pass below.
    const zelvo_rect middle{5, 7, 31, 60};
    zelvo_settings dithered = defaults;
    dithered.numberOfColors = 16;
    dithered.errorDiffusion = 1;
    dithered.diffusionStrength = 100;
    const struct {
        const char* name;
        zelvo_settings settings;
        const zelvo_rect* rect;
        int rows;
    } cases[] = {{"whole image", defaults, nullptr, 45},
                 {"a rectangle, diffused", dithered, &middle, 26}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        Recorder recorder;
        PlainCalls plain;
        zelvo_options options{};
        options.rect = item.rect;
        options.progress = recordPlain;
        options.progress_user = &plain;
        zelvo_hooks hooks{};
        hooks.size = sizeof(hooks);
        hooks.progress = recordProgress;
        hooks.progress_user = &recorder;
        const zelvo_image view = viewOf(image);
        zelvo_result* result = nullptr;
        ASSERT_EQ(zelvo_reduce_hooked(module, &item.settings, &view, &options, &hooks, &result,
                                      nullptr),
                  ZELVO_OK);
        zelvo_result_destroy(result);
        // The same calls as the plain callback's, in the same order.
        ASSERT_EQ(recorder.events.size(), plain.calls.size());
        std::vector<zelvo_stage> order;
        std::map<int, std::vector<unsigned>> rowsOfStage;
        for (size_t index = 0; index < plain.calls.size(); ++index) {
            const zelvo_progress& progress = recorder.events[index].stage;
            EXPECT_EQ(progress.done, plain.calls[index].first);
            EXPECT_EQ(progress.total, plain.calls[index].second);
            // Keeps one entry for each unbroken stretch of a stage. A stage that came back later
            // would add another entry and make the order differ from the expected one.
            if (order.empty() || order.back() != progress.stage) order.push_back(progress.stage);
            // Set-up and palette do not count rows, so their totals say nothing about the height
            // of the rectangle.
            if (progress.stage != ZELVO_STAGE_SETUP && progress.stage != ZELVO_STAGE_PALETTE) {
                EXPECT_EQ(progress.stage_total, unsigned(item.rows));
                rowsOfStage[progress.stage].push_back(progress.stage_done);
            }
        }
        const std::vector<zelvo_stage> expected = {ZELVO_STAGE_SETUP,    ZELVO_STAGE_ANALYSIS,
                                                   ZELVO_STAGE_COUNTING, ZELVO_STAGE_PALETTE,
                                                   ZELVO_STAGE_ADJUSTMENT, ZELVO_STAGE_OUTPUT};
        EXPECT_EQ(order, expected);
        // Every row pass reports each of its rows once, in order.
        std::vector<unsigned> eachRow;
        for (int row = 0; row < item.rows; ++row) eachRow.push_back(unsigned(row));
        for (zelvo_stage stage : {ZELVO_STAGE_ANALYSIS, ZELVO_STAGE_COUNTING,
                                  ZELVO_STAGE_ADJUSTMENT, ZELVO_STAGE_OUTPUT})
            EXPECT_EQ(rowsOfStage[stage], eachRow) << "stage " << stage;
    }
}

// --- the row hook with the module ------------------------------------------

TEST_F(HooksTest, EveryRowIsHandedOverOnceInOrderAsSoonAsItIsFinal) {
    // The rectangle is filled in for the whole images too, because the timing checks below read
    // its top and bottom in every case; rectGiven decides whether the run gets it.
    const struct {
        const char* name;
        host::Image image;
        zelvo_rect rect;
        bool rectGiven;
    } cases[] = {
        {"RGB, whole image", manyColors(61, 40, 3, 1), {0, 0, 40, 61}, false},
        {"RGBA, whole image", manyColors(33, 27, 4, 2), {0, 0, 27, 33}, false},
        {"a rectangle in the middle", manyColors(50, 44, 3, 3), {6, 0, 30, 50}, true},
        {"part of the width", manyColors(50, 44, 3, 4), {0, 9, 44, 41}, true},
        {"one row", manyColors(200, 1, 3, 5), {0, 0, 1, 200}, false},
        {"one column", manyColors(1, 90, 4, 6), {0, 0, 90, 1}, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        Recorder recorder;
        zelvo_settings settings = defaults;
        // So few colours that the run should have to change the image; the check on unchanged
        // below makes sure of it, since an image left alone is handed over at another time.
        settings.numberOfColors = 8;
        const HookedRun run = runHooked(module, settings, item.image,
                                        item.rectGiven ? &item.rect : nullptr, false, &recorder);
        ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
        ASSERT_FALSE(run.unchanged);
        const std::vector<Event> rows = recorder.rowsCallsOnly();
        for (const Event& event : rows) ASSERT_GT(event.count, 0u) << "no void call in a good run";
        expectEveryRowOnceInOrder(rows, item.image.height);
        // The rows are the result's own, and already final when handed over.
        for (const Event& event : rows) {
            // Compares addresses: the hook must be given the result's own memory, not a copy, with
            // rows as far apart as the finished result says.
            EXPECT_EQ(event.pixels, run.resultPixels + event.first * run.resultStride);
            const uint8_t* final = run.pixels.at(int(event.first), 0);
            // The left side was copied during the call and the right side after the run, so a row
            // written to in between would differ.
            EXPECT_TRUE(std::equal(event.bytes.begin(), event.bytes.end(), final));
        }
        // When: above the rectangle before the module's first call, each row
        // of it after its output row was reported (it is stored when the next
        // row is asked for, or at the end), below it after the last call.
        int outputCalls = 0, progressCalls = 0;
        const int top = item.rect.top, bottom = item.rect.bottom;
        int totalProgress = 0;
        // Counted ahead of the main walk, because the rows below the rectangle are checked against
        // the full number while the walk is still going on.
        for (const Event& event : recorder.events) totalProgress += event.progress ? 1 : 0;
        for (const Event& event : recorder.events) {
            if (event.progress) {
                ++progressCalls;
                if (event.stage.stage == ZELVO_STAGE_OUTPUT) ++outputCalls;
                continue;
            }
            for (unsigned row = event.first; row < event.first + event.count; ++row) {
                if (int(row) < top) {
                    EXPECT_EQ(progressCalls, 0) << "row " << row;
                } else if (int(row) < bottom) {
                    // With the top at 6, row 8 has its own report as output call 3 and the next
                    // row's as call 4, so it must arrive when 3 or 4 have been seen. Fewer means
                    // it came before it was written, more that it was held back.
                    EXPECT_GE(outputCalls, int(row) - top + 1) << "row " << row;
                    EXPECT_LE(outputCalls, int(row) - top + 2) << "row " << row;
                } else {
                    EXPECT_EQ(progressCalls, totalProgress) << "row " << row;
                }
            }
        }
    }
}

// Works out the palette from the finished pixels with a plain search and holds the library's
// numbering against it, both in the result and in each rows call.
TEST_F(HooksTest, IndexRowsAndThePaletteComeWithTheRowsNumberedByFirstAppearance) {
    zelvo_settings dithered = defaults;
    dithered.numberOfColors = 24;
    dithered.errorDiffusion = 1;
    dithered.diffusionStrength = 100;
    const struct {
        const char* name;
        host::Image image;
        zelvo_settings settings;
    } cases[] = {
        {"RGB", manyColors(80, 60, 3, 7), defaults},
        {"RGB, diffused", manyColors(80, 60, 3, 8), dithered},
        {"RGBA: colour and alpha pairs", manyColors(40, 30, 4, 9), dithered},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        zelvo_settings settings = item.settings;
        // manyColors gives at most 17 alpha values: 255 and the 16 multiples of 16. With alpha
        // left alone, 6 colours make at most 102 pairs, while 24 could make 408, more than the 256
        // that one byte can number.
        if (item.image.planes == 4) settings.numberOfColors = 6;  // few pairs: a palette
        Recorder recorder;
        const HookedRun run = runHooked(module, settings, item.image, nullptr, true, &recorder);
        ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
        ASSERT_EQ(run.paletteStatus, ZELVO_OK);
        // The palette worked out here from the result: entries by first
        // appearance, with the number of the row where each first comes.
        std::vector<zelvo_color> palette;
        for (size_t pixel = 0; pixel < run.pixels.pixels.size() / size_t(run.pixels.planes);
             ++pixel) {
            const zelvo_color color = colorAt(run.pixels, pixel);
            bool known = false;
            for (const zelvo_color& entry : palette) known = known || sameColor(entry, color);
            if (!known) palette.push_back(color);
        }
        ASSERT_EQ(run.palette.size(), palette.size());
        for (size_t entry = 0; entry < palette.size(); ++entry)
            EXPECT_TRUE(sameColor(run.palette[entry], palette[entry])) << entry;
        const std::vector<Event> rows = recorder.rowsCallsOnly();
        expectEveryRowOnceInOrder(rows, item.image.height);
        size_t entriesSoFar = 0;
        for (const Event& event : rows) {
            ASSERT_TRUE(event.hadIndices) << "rows from " << event.first;
            // Entries of earlier calls keep their numbers; new ones come at the end.
            ASSERT_GE(event.palette.size(), entriesSoFar);
            ASSERT_LE(event.palette.size(), palette.size());
            // The palette of each call has to be the beginning of the final one. An index handed
            // over with an early row then still means the same colour under the palette of the
            // last call.
            for (size_t entry = 0; entry < event.palette.size(); ++entry)
                EXPECT_TRUE(sameColor(event.palette[entry], palette[entry])) << entry;
            entriesSoFar = event.palette.size();
            for (size_t pixel = 0; pixel < event.indices.size(); ++pixel) {
                // An assertion rather than an expectation, because the next check looks the index
                // up and must not read past this call's palette.
                ASSERT_LT(event.indices[pixel], event.palette.size());
                const size_t at = size_t(event.first) * size_t(item.image.width) + pixel;
                EXPECT_TRUE(sameColor(event.palette[event.indices[pixel]], colorAt(run.pixels, at)))
                    << "pixel " << at;
            }
        }
        // By the last call the palette must be complete, so a caller who keeps only that one can
        // show all the rows.
        EXPECT_EQ(entriesSoFar, palette.size());
    }
}

TEST_F(HooksTest, MoreThan256EntriesLeaveTheIndicesOutFromTheCallWhereTheyAppear) {
    // Right of the rectangle the input's many colours stay: each row adds
    // some, until the 257th comes in a row of the output pass.
    const host::Image image = manyColors(120, 80, 3, 11);
    // Leaves columns 104 to 119 untouched, so a row adds at most 16 colours to the rectangle's 8.
    // Fifteen rows reach at most 8 + 240 = 248, hence the 257th cannot come before row 15.
    const zelvo_rect rect{0, 0, 80, 104};
    zelvo_settings settings = defaults;
    settings.numberOfColors = 8;
    Recorder recorder;
    const HookedRun run = runHooked(module, settings, image, &rect, true, &recorder);
    ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
    EXPECT_EQ(run.paletteStatus, ZELVO_TOO_MANY_ENTRIES);
    // The row in which the 257th colour first appears, worked out here.
    std::vector<uint32_t> seen;
    int overflowRow = -1;
    // The second condition ends the outer loop once the row is found, since the break below leaves
    // only the inner one.
    for (int row = 0; row < image.height && overflowRow < 0; ++row)
        for (int column = 0; column < image.width; ++column) {
            const uint8_t* pixel = run.pixels.at(row, column);
            // Equal keys mean equal colours: the bytes 1, 2, 3 give 0x010203. The image has no
            // alpha that would have to be part of the key.
            const uint32_t key = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            if (seen.size() == 257) {
                overflowRow = row;
                break;
            }
        }
    // The row must be neither the first nor the last, so that there are rows both before and after
    // it and the check on the calls below meets both outcomes.
    ASSERT_GT(overflowRow, 0);
    ASSERT_LT(overflowRow, image.height - 1);
    const std::vector<Event> rows = recorder.rowsCallsOnly();
    expectEveryRowOnceInOrder(rows, image.height);
    for (const Event& event : rows) {
        // A call loses its indices as a whole if it contains the overflow row. If that is row 20,
        // a call for rows 18 and 19 ends at 20 and has them, while one for rows 19 and 20 ends at
        // 21 and has not.
        const bool before = int(event.first + event.count) <= overflowRow;
        EXPECT_EQ(event.hadIndices, before) << "rows " << event.first << " to "
                                            << event.first + event.count;
    }
}

TEST_F(HooksTest, AnImageLeftUnchangedIsHandedOverAfterTheModulesLastCall) {
    // Four bands of ten columns, each split into an upper and a lower half, give exactly 8
    // colours. That is the palette size expected at the end, and few enough for the run to leave
    // the image alone.
    host::Image few(40, 30, 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* pixel = few.at(y, x);
            pixel[0] = uint8_t((x / 10) * 60);
            pixel[1] = uint8_t(y < 15 ? 20 : 200);
            pixel[2] = 90;
        }
    Recorder recorder;
    const HookedRun run = runHooked(module, defaults, few, nullptr, true, &recorder);
    ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
    EXPECT_TRUE(run.unchanged);
    EXPECT_TRUE(run.pixels.pixels == few.pixels);
    ASSERT_FALSE(recorder.events.empty());
    bool rowsSeen = false;
    for (const Event& event : recorder.events) {
        if (!event.progress) rowsSeen = true;
        if (event.progress) {
            EXPECT_FALSE(rowsSeen) << "progress after the rows";
            // Relies on the stage values rising in the order in which the stages come, so that
            // only set-up and analysis pass.
            EXPECT_LE(event.stage.stage, ZELVO_STAGE_ANALYSIS) << "the census ends the run";
        }
    }
    expectEveryRowOnceInOrder(recorder.rowsCallsOnly(), few.height);
    EXPECT_EQ(run.palette.size(), 8u);
}

// Stops the run at different points, from either hook, and expects the same ending each time: a
// cancelled status, no result, and one void call as the last rows call.
TEST_F(HooksTest, ACancelFromEitherHookVoidsTheRowsAndEndsTheRunWithNoResult) {
    const host::Image image = manyColors(64, 50, 3, 12);
    const zelvo_rect below{10, 0, 50, 64};  // rows 0 to 9 come before the module starts
    Recorder all;
    ASSERT_EQ(runHooked(module, defaults, image, &below, false, &all).status, ZELVO_OK);
    // Counted in a run without a stop, so that the mid-way and last cases follow the way the
    // library groups rows into calls instead of relying on fixed numbers.
    const int rowsCalls = int(all.rowsCallsOnly().size());
    // Makes sure that half of the calls is a point clearly after the first one; otherwise the
    // mid-way case would repeat the first case.
    ASSERT_GT(rowsCalls, 10);
    const struct {
        const char* name;
        int stopAtRowsCall;
        int stopAtOutputRow;
        const char* words;
    } cases[] = {
        {"the row hook's first call (before the module starts)", 1, -1, "row hook"},
        {"the row hook mid-way", rowsCalls / 2, -1, "row hook"},
        {"the row hook's last call", rowsCalls, -1, "row hook"},
        {"progress in the output pass", 0, 20, "progress"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        Recorder recorder;
        recorder.stopAtRowsCall = item.stopAtRowsCall;
        recorder.stopAtOutputRow = item.stopAtOutputRow;
        const HookedRun run = runHooked(module, defaults, image, &below, false, &recorder);
        // This must hold even for a stop at the last rows call, when the whole image has already
        // been handed over.
        EXPECT_EQ(run.status, ZELVO_CANCELLED);
        // The message has to name the hook that asked for the stop, as the status is the same for
        // both.
        EXPECT_NE(std::string(run.error.message).find(item.words), std::string::npos)
            << run.error.message;
        // Rows were handed over, then voided once; nothing after that.
        const std::vector<Event> rows = recorder.rowsCallsOnly();
        // At least one call with rows and the void call; with less, the case would not show that
        // anything was taken back.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.back().count, 0u);
        for (size_t index = 0; index + 1 < rows.size(); ++index) EXPECT_GT(rows[index].count, 0u);
        // The module stopped at its next row: no output pass after a stop in it.
        int outputAfterStop = 0;
        bool stopped = false;
        for (const Event& event : recorder.events) {
            // Tested before stopped is set below, so the stopping call itself is not counted. In
            // the row hook's cases stopAtOutputRow is -1, so stopped stays false and only the
            // progress case counts anything here.
            if (event.progress && stopped && event.stage.stage == ZELVO_STAGE_OUTPUT)
                ++outputAfterStop;
            if (event.progress && int(event.stage.stage_done) == item.stopAtOutputRow &&
                event.stage.stage == ZELVO_STAGE_OUTPUT)
                stopped = true;
        }
        EXPECT_LE(outputAfterStop, 1);
    }
}

// --- the row hook with rows written in other orders (the stand-in module) --

class HooksScriptedTest : public ScriptedModuleTest {};

host::Image xorRows(const host::Image& image, const zelvo_rect& rect, uint8_t mask,
                    uint8_t topMask) {
    host::Image result = image;
    for (int row = rect.top; row < rect.bottom; ++row)
        for (int column = rect.left; column < rect.right; ++column)
            for (int plane = 0; plane < 3; ++plane)
                result.at(row, column)[plane] ^= row == rect.top ? topMask : mask;
    return result;
}

TEST_F(HooksScriptedTest, RowsWrittenAgainAreVoidedBeforeTheyChangeAndComeAgainAtTheEnd) {
    const host::Image image = manyColors(30, 20, 3, 13);
    // Rows 4 to 15 of 20, so that there are rows above the rectangle, which go out early, and rows
    // 16 to 19 below it, which come late.
    const zelvo_rect rect{4, 3, 16, 25};
    zelvo_settings settings = defaults;
    settings.reserved1 = 1;  // every row from the top, then the top row again
    Recorder recorder;
    const HookedRun run = runHooked(scripted, settings, image, &rect, true, &recorder);
    ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
    // The top row has taken both masks, and 0x55 ^ 0xAA is 0xFF, so its colour bytes end up
    // inverted: 0x12 becomes 0xED. The other rows took 0x55 once.
    const host::Image expected = xorRows(image, rect, 0x55, 0x55 ^ 0xAA);
    EXPECT_TRUE(run.pixels.pixels == expected.pixels);
    const std::vector<Event> rows = recorder.rowsCallsOnly();
    // Rows 0 to 15 as they are written (the last one, 15, is stored with the
    // top row's second request), then the void before the top row changes,
    // then every row again, final.
    size_t voidCall = rows.size();
    for (size_t index = 0; index < rows.size(); ++index)
        if (rows[index].count == 0) {
            ASSERT_EQ(voidCall, rows.size()) << "one void call";
            voidCall = index;
        }
    ASSERT_LT(voidCall, rows.size());
    unsigned next = 0;
    for (size_t index = 0; index < voidCall; ++index) {
        EXPECT_EQ(rows[index].first, next);
        next = rows[index].first + rows[index].count;
        // What was handed then was right then: the first write.
        const host::Image firstWrite = xorRows(image, rect, 0x55, 0x55);
        EXPECT_TRUE(std::equal(rows[index].bytes.begin(), rows[index].bytes.end(),
                               firstWrite.at(int(rows[index].first), 0)));
    }
    // The first round ends at the rectangle's bottom, 16: the rows below it have not been handed
    // over when the void call comes.
    EXPECT_EQ(next, unsigned(rect.bottom));
    // The helper starts behind the last void call, so this checks the second round, which must
    // bring all 20 rows again and not just the one that changed.
    expectEveryRowOnceInOrder(rows, image.height);
    for (size_t index = voidCall + 1; index < rows.size(); ++index) {
        EXPECT_TRUE(std::equal(rows[index].bytes.begin(), rows[index].bytes.end(),
                               expected.at(int(rows[index].first), 0)));
    }
}

TEST_F(HooksScriptedTest, RowsWrittenFromTheBottomAreHandedOverInOrderAtTheEnd) {
    const host::Image image = manyColors(25, 18, 4, 14);
    // The run itself gets no rectangle; this one only tells xorRows to cover the whole image.
    const zelvo_rect whole{0, 0, 18, 25};
    zelvo_settings settings = defaults;
    settings.reserved1 = 2;
    Recorder recorder;
    const HookedRun run = runHooked(scripted, settings, image, nullptr, false, &recorder);
    ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
    const host::Image expected = xorRows(image, whole, 0x55, 0x55);
    EXPECT_TRUE(run.pixels.pixels == expected.pixels);
    const std::vector<Event> rows = recorder.rowsCallsOnly();
    for (const Event& event : rows) EXPECT_GT(event.count, 0u) << "nothing to void";
    expectEveryRowOnceInOrder(rows, image.height);
}

TEST_F(HooksScriptedTest, AFailedRunVoidsTheRowsItHandedOver) {
    const host::Image image = manyColors(20, 16, 3, 15);
    // Starts at row 5 so that there is something to void: rows 0 to 4 are handed over before the
    // module runs. With the top at 0, a run that fails would have handed over no rows.
    const zelvo_rect rect{5, 0, 16, 20};
    // The library tells -108 apart as being out of memory, while 5 stands for the codes it reports
    // as a general failure of the module. The rows must be voided in both cases.
    for (int16_t failure : {int16_t(-108), int16_t(5)}) {
        SCOPED_TRACE(failure);
        zelvo_settings settings = defaults;
        settings.reserved2 = failure;
        Recorder recorder;
        const HookedRun run = runHooked(scripted, settings, image, &rect, false, &recorder);
        EXPECT_EQ(run.status, failure == -108 ? ZELVO_OUT_OF_MEMORY : ZELVO_MODULE_FAILED);
        const std::vector<Event> rows = recorder.rowsCallsOnly();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].first, 0u);
        EXPECT_EQ(rows[0].count, 5u);  // the rows above the rectangle
        EXPECT_EQ(rows[1].count, 0u);
    }
}

// --- the record's size, and the result's own pixels ------------------------

int neverCalled(const zelvo_rows*, void*) {
    ADD_FAILURE() << "a hook beyond the record's size was called";
    // Asks for a stop as well, so a wrong call also spoils the ZELVO_OK the test expects.
    return 1;
}

// The size member tells the library how much of the record the caller knows. The row hook is set
// here on purpose but left outside that size, so it must have no effect.
TEST_F(HooksTest, MembersBeyondTheRecordsSizeAreNotRead) {
    const host::Image image = manyColors(30, 20, 3, 16);
    const zelvo_image view = viewOf(image);
    zelvo_hooks hooks{};
    hooks.rows = neverCalled;
    hooks.indices = 1;
    zelvo_result* result = nullptr;
    zelvo_error error{};
    // A record as a program built before the row hook knew it.
    hooks.size = offsetof(zelvo_hooks, rows);
    ASSERT_EQ(zelvo_reduce_hooked(module, &defaults, &view, nullptr, &hooks, &result, &error),
              ZELVO_OK)
        << error.message;
    zelvo_result_destroy(result);
    // Cleared so that the checks for null below speak about the failing calls and not about the
    // address of the destroyed result.
    result = nullptr;
    // Neither size has room for the size member itself: where size_t takes 8 bytes, the second is
    // 7. Such a record must be refused before a run starts.
    for (size_t size : {size_t(0), sizeof(size_t) - 1}) {
        hooks.size = size;
        EXPECT_EQ(zelvo_reduce_hooked(module, &defaults, &view, nullptr, &hooks, &result, &error),
                  ZELVO_INVALID_ARGUMENT);
        EXPECT_NE(std::string(error.message).find("hooks size"), std::string::npos);
        EXPECT_EQ(result, nullptr);
    }
    // No hooks at all is zelvo_reduce.
    ASSERT_EQ(zelvo_reduce_hooked(module, &defaults, &view, nullptr, nullptr, &result, nullptr),
              ZELVO_OK);
    zelvo_image own{};
    EXPECT_EQ(zelvo_result_image(nullptr, &own, &error), ZELVO_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_result_image(result, nullptr, &error), ZELVO_INVALID_ARGUMENT);
    ASSERT_EQ(zelvo_result_image(result, &own, &error), ZELVO_OK);
    EXPECT_EQ(own.width, 30u);
    EXPECT_EQ(own.height, 20u);
    EXPECT_EQ(own.channels, 3u);
    EXPECT_EQ(own.stride, 90u);
    std::vector<uint8_t> written(90 * 20);
    ASSERT_EQ(zelvo_result_write_pixels(result, written.data(), 90, nullptr), ZELVO_OK);
    // One comparison over 90 * 20 = 1800 bytes is enough because the stride is 90, 30 pixels of 3
    // bytes, with no gap between rows.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), own.pixels));
    // Must come after the comparison, as own.pixels points into the result.
    zelvo_result_destroy(result);
}

}  // namespace
