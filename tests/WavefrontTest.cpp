// The wavefront of the diffusion over colour numbers against its single loop,
// the straightforward form, which runs the rows one after the other: the
// same entry for every pixel and the same palette map at the end, on any
// number of workers. The cases are the edges of a band of rows (one row, one
// column, two columns, fewer rows than workers, bands after bands), both
// signs of the strength, entries fixed to a grey, a palette with repeated
// entries (ties in the nearest-entry search), and a picture made so that a
// row below takes a cell before the row above it has reached the pixel that
// takes it first, which the wavefront must find and do again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/LabRange.h"
#include "palette/CellTable.h"
#include "palette/Palette.h"
#include "passes/NumberedDiffusion.h"
#include "plugin/Workers.h"

namespace {

// Work memory from the C heap, uncleared memory filled with a pattern (as
// our host's buffers are), and a pool of workers.
class PoolServices final : public PassServices {
public:
    explicit PoolServices(int workers) : pool_(workers) {}
    ~PoolServices() { EXPECT_EQ(live_, 0) << "work memory left"; }

    int16_t walkRows(RowPass&) override { return 0; }
    void* allocateBuffer(uint32_t size) override {
        void* block = std::malloc(size > 0 ? size : 1);
        std::memset(block, 0xCD, size);
        ++live_;
        return block;
    }
    void* allocateClearedBuffer(uint32_t size) override {
        ++live_;
        return std::calloc(1, size > 0 ? size : 1);
    }
    void* allocateClearedArray(uint32_t count, uint32_t elementSize) override {
        return allocateClearedBuffer(count * elementSize);
    }
    void releaseBuffer(void* buffer) override {
        if (buffer != nullptr) --live_;
        std::free(buffer);
    }
    void preparePages(void* buffer, uint32_t size) override { ::preparePages(pool_, buffer, size); }
    int workerCount() const override { return pool_.count(); }
    void runTasks(int workers, int32_t tasks, TaskFunction task, void* context) override {
        pool_.runTasks(workers, tasks, task, context);
    }
    void waitUntilAtLeast(const std::atomic<int32_t>& value, int32_t least) override {
        ::waitUntilAtLeast(value, least);
    }
    bool threadsStarted() const { return pool_.started() > 0; }

private:
    WorkerPool pool_;
    int live_ = 0;
};

uint32_t nextRandom(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

// A picture of colour numbers with its colours, palette and map.
struct Scene {
    int32_t width = 0, rows = 0;
    LabRange range{};
    std::vector<DiffusionValues> colors;
    std::vector<uint8_t> planes[3];
    std::vector<float> lab[3];  // of the entries
    std::vector<uint8_t> R, G, B;
    std::vector<uint8_t> map;
    uint8_t fixed[256] = {};
    double strength = 100;

    void setNumber(int32_t x, int32_t y, uint32_t number) {
        const size_t k = size_t(y) * size_t(width) + size_t(x);
        planes[0][k] = uint8_t(number);
        planes[1][k] = uint8_t(number >> 8);
        planes[2][k] = uint8_t(number >> 16);
    }
    int addColor(float L, float a, float b) {
        const CellCoordinates cell = cellOf(range, L, a, b);
        colors.push_back({L, a, b, flatCellIndex(cell.Lq, cell.aq, cell.bq)});
        return int(colors.size()) - 1;
    }
    void addEntry(float L, float a, float b) {
        lab[0].push_back(L);
        lab[1].push_back(a);
        lab[2].push_back(b);
        const size_t i = R.size();
        R.push_back(uint8_t(i));
        G.push_back(uint8_t(255 - i));
        B.push_back(uint8_t(i * 7));
    }
    void start(int32_t w, int32_t h) {
        width = w;
        rows = h;
        range = {100, 60, 60, 0, -60, -60, 100, 120, 120};
        for (auto& plane : planes) plane.assign(size_t(w) * size_t(h), 0);
        map.assign(cellCount, 0);
    }
};

// Random colours, entries and a map whose cells are a third empty; `repeats`
// copies some entries (ties in the search).
Scene randomScene(int32_t width, int32_t rows, int entries, uint32_t seed, bool repeats) {
    Scene scene;
    scene.start(width, rows);
    auto uniform = [&seed](double low, double high) { return float(low + (high - low) * (nextRandom(&seed) / 16777216.0)); };
    for (int i = 0; i < entries; ++i) {
        if (repeats && i > 0 && nextRandom(&seed) % 4 == 0) {
            const size_t j = nextRandom(&seed) % size_t(i);
            scene.addEntry(scene.lab[0][j], scene.lab[1][j], scene.lab[2][j]);
        } else {
            scene.addEntry(uniform(5, 95), uniform(-50, 50), uniform(-50, 50));
        }
    }
    for (int c = 0; c < 500; ++c) scene.addColor(uniform(0, 100), uniform(-60, 60), uniform(-60, 60));
    for (uint8_t& cell : scene.map)
        cell = nextRandom(&seed) % 3 == 0 ? 0 : uint8_t(nextRandom(&seed) % uint32_t(entries));
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) scene.setNumber(x, y, nextRandom(&seed) % scene.colors.size());
    return scene;
}

// Rows in pairs: the upper row's last pixel and the lower row's first fall
// into the same empty cell, at L values whose nearest entries differ (entry 1
// below the cell's middle, entry 2 above it); every other pixel falls into a
// cell that holds entry 3. Without diffusion, the single loop gives both
// pixels of a pair the upper one's entry, 1.
Scene racingScene(int32_t width, int32_t rows) {
    Scene scene;
    scene.start(width, rows);
    scene.strength = 0;
    const float middle = 50.0f;  // the middle of L cell 63, which holds 49.61 to 50.39
    scene.addEntry(0, -60, -60);
    scene.addEntry(middle - 0.2f, 0, 0);
    scene.addEntry(middle + 0.2f, 0, 0);
    scene.addEntry(20, 20, 20);
    const int filler = scene.addColor(20, 20, 20);
    scene.map[size_t(scene.colors[size_t(filler)].cell)] = 3;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) scene.setNumber(x, y, uint32_t(filler));
    for (int32_t pair = 0; 2 * pair + 1 < rows; ++pair) {
        // A cell of its own for each pair: a and b step through the grid.
        const float a = -58.0f + float(pair % 29) * 4, b = -58.0f + float(pair / 29 % 29) * 4;
        const int upper = scene.addColor(middle - 0.1f, a, b);
        const int lower = scene.addColor(middle + 0.1f, a, b);
        scene.setNumber(width - 1, 2 * pair, uint32_t(upper));
        scene.setNumber(0, 2 * pair + 1, uint32_t(lower));
    }
    return scene;
}

NumberedDiffusionInputs inputsOf(Scene& scene, uint8_t* map, const PaletteOrder* order,
                                 const CellFinder* finder) {
    return {scene.colors.data(),
            {scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()},
            map,
            scene.fixed,
            {scene.lab[0].data(), scene.lab[1].data(), scene.lab[2].data()},
            order,
            finder,
            scene.strength,
            scene.width,
            scene.rows};
}

// What both loops read of a scene, `map` the palette map they fill.
struct Prepared {
    PaletteOrder order;
    CellFinder finder;
    NumberedDiffusionInputs inputs;
    Palette palette;

    Prepared(Scene& scene, uint8_t* map)
        : finder(scene.range),
          palette{int32_t(scene.R.size()), scene.R.data(), scene.G.data(), scene.B.data()} {
        float* lab[3] = {scene.lab[0].data(), scene.lab[1].data(), scene.lab[2].data()};
        orderPalette(lab, int(scene.R.size()), &order);
        inputs = inputsOf(scene, map, &order, &finder);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

struct Result {
    std::vector<uint8_t> pixels;  // R, G, B
    std::vector<uint8_t> map;     // at the end
    int32_t extraRounds = 0;
    bool wavefront = false;
};

// The single loop over every row, with a ring of two error rows.
Result singleLoop(Scene& scene) {
    Result result;
    result.map = scene.map;
    const Prepared prepared(scene, result.map.data());
    const NumberedDiffusionInputs& inputs = prepared.inputs;
    const Palette& palette = prepared.palette;
    std::vector<ErrorElement> ring(2 * size_t(scene.width), ErrorElement{0, 0, 0});
    result.pixels.assign(3 * size_t(scene.width) * size_t(scene.rows), 0);
    for (int32_t y = 0; y < scene.rows; ++y) {
        ErrorElement* current = &ring[size_t(y % 2) * size_t(scene.width)];
        ErrorElement* below = &ring[size_t((y + 1) % 2) * size_t(scene.width)];
        diffuseNumberedRow(inputs, y, current, below, y + 1 < scene.rows, palette,
                           &result.pixels[3 * size_t(y) * size_t(scene.width)]);
    }
    return result;
}

Result wavefront(Scene& scene, PoolServices& services) {
    Result result;
    result.map = scene.map;
    const Prepared prepared(scene, result.map.data());
    const NumberedDiffusionInputs& inputs = prepared.inputs;
    const Palette& palette = prepared.palette;
    DiffusionWavefront rows;
    result.wavefront = rows.start(services, inputs, &palette, services.workerCount());
    if (!result.wavefront) return result;
    result.pixels.assign(3 * size_t(scene.width) * size_t(scene.rows), 0);
    for (int32_t y = 0; y < scene.rows; ++y) {
        if (!rows.holds(y)) rows.diffuseBand(y);
        // The colours the rows' workers made, as the single loop writes them.
        std::memcpy(&result.pixels[3 * size_t(y) * size_t(scene.width)], rows.colors(y),
                    3 * size_t(scene.width));
    }
    result.extraRounds = rows.extraRounds();
    rows.release(services);
    return result;
}

TEST(WavefrontTest, GivesTheSingleLoopsEntriesAndMapAtTheEdgesOfABand) {
    struct Case {
        const char* name;
        int32_t width, rows;
        int entries;
        double strength;
        bool repeats, someFixed;
    } cases[] = {
        {"one row", 400, 1, 16, 100, false, false},
        {"one column", 1, 300, 16, 100, false, false},
        {"two columns", 2, 200, 8, 100, false, false},
        {"fewer rows than workers", 150, 3, 64, 100, false, false},
        {"bands after bands", 120, 301, 32, 100, false, false},
        {"full negative strength", 200, 90, 16, -100, false, false},
        {"entries repeated: ties in the search", 180, 70, 40, 90, true, false},
        {"entries fixed to a grey", 160, 80, 24, 100, false, true},
        {"256 entries, least strength", 100, 60, 256, 1, true, false},
    };
    uint32_t seed = 25;
    for (const Case& c : cases) {
        Scene scene = randomScene(c.width, c.rows, c.entries, seed++, c.repeats);
        scene.strength = c.strength;
        if (c.someFixed)
            for (int i = 0; i < c.entries; i += 5) scene.fixed[i] = 1;
        const Result expected = singleLoop(scene);
        EXPECT_NE(expected.map, scene.map) << c.name << ": the loop fills empty cells";
        for (int workers : {2, 3, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
            PoolServices services(workers);
            const Result result = wavefront(scene, services);
            ASSERT_TRUE(result.wavefront);
            EXPECT_EQ(result.pixels, expected.pixels);
            EXPECT_EQ(result.map, expected.map);
        }
    }
}

TEST(WavefrontTest, ARowBelowThatTakesACellFirstIsDoneAgain) {
    // Long rows: the lower row of a pair is under way long before the upper
    // one reaches its last pixel, even when the threads are slow to wake.
    const int32_t width = 30000;
    Scene scene = racingScene(width, 32);
    const Result expected = singleLoop(scene);
    // Worked by hand: the upper pixel of each pair comes first and fills the
    // cell with entry 1, which the lower one then takes.
    for (int32_t y = 1; y < scene.rows; y += 2) EXPECT_EQ(expected.pixels[3 * size_t(y) * width], 1) << "row " << y;
    int32_t extraRounds = 0;
    bool threads = false;
    // The race is the threads', so several tries: at least one must have had
    // to do rows again, and every one must give the loop's bytes.
    for (int attempt = 0; attempt < 8 && extraRounds == 0; ++attempt) {
        PoolServices services(4);
        const Result result = wavefront(scene, services);
        ASSERT_TRUE(result.wavefront);
        EXPECT_EQ(result.pixels, expected.pixels) << "attempt " << attempt;
        EXPECT_EQ(result.map, expected.map) << "attempt " << attempt;
        extraRounds += result.extraRounds;
        threads = threads || services.threadsStarted();
    }
    if (processorsAvailable() > 1 && threads) {
        EXPECT_GT(extraRounds, 0) << "no row was ever done again: the case does not test that";
    }
}

TEST(WavefrontTest, OneWorkerLeavesTheRowsToTheSingleLoop) {
    Scene scene = randomScene(50, 20, 8, 3, false);
    PoolServices services(1);
    EXPECT_FALSE(wavefront(scene, services).wavefront);
}

}  // namespace
