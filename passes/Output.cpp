// The pass over the host's rows, and where the work of each row is done:
// without diffusion and with the planes, a band of rows' colours at a time
// on the workers, each row then copied out; with diffusion over the colour
// numbers in the planes, the wavefront (NumberedDiffusion.h), or its single
// loop on one worker; with diffusion over the host's rows, here, row by row
// as they come, each pixel after its left neighbour.
#include "passes/Output.h"

#include <cmath>
#include <cstring>

#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "passes/Adjustment.h"
#include "passes/ColorIndex.h"
#include "passes/ConditioningCache.h"
#include "passes/NearestEntry.h"
#include "passes/NumberedDiffusion.h"
#include "passes/PassContext.h"
#include "passes/PixelCells.h"

namespace {

constexpr double percent = 0.01f;
constexpr int ringRows = 2;

// Without diffusion: rows of colours made at a time, on the workers.
constexpr int32_t colorBandRowsPerWorker = 8;
constexpr int32_t smallestColorBandRows = 32;
constexpr int64_t largestColorBandPixels = int64_t(1) << 18;  // 768 KB of colours

// A band of rows' colours from the cells in the planes: a row per task.
struct ColorBandJob {
    const uint8_t* planes[3];  // at the band's first row
    const uint8_t* map;
    const Palette* palette;
    int32_t width;
    uint8_t* colors;  // R, G, B of every pixel of the band

    static void run(void* context, int32_t row, int) {
        auto* job = static_cast<ColorBandJob*>(context);
        const size_t first = size_t(row) * size_t(job->width);
        const uint8_t *L = job->planes[0] + first, *a = job->planes[1] + first, *b = job->planes[2] + first;
        const Palette& palette = *job->palette;
        uint8_t* out = job->colors + 3 * first;
        for (int32_t x = 0; x < job->width; ++x) {
            const int chosen = job->map[flatCellIndex(L[x], a[x], b[x])];
            out[3 * x] = palette.R[chosen];
            out[3 * x + 1] = palette.G[chosen];
            out[3 * x + 2] = palette.B[chosen];
        }
    }
};

class OutputPass : public RowPass {
public:
    OutputPass(PassContext& run, PaletteAdjustment* adjustment)
        : run_(run), adjustment_(adjustment), cellOfValue_(run.model.labRange) {}

    bool start() override {
        const RunBuffers& buffers = run_.buffers;
        pass_ = OutputPassState{};
        for (int p = 0; p < 3; ++p) pass_.planeCursors[p] = buffers.cellPlanes[p];
        pass_.ringCount = ringRows;
        pass_.rowWidth = run_.area.columns;
        diffusion_ = run_.model.settings.diffusion != 0;
        strength_ = run_.model.settings.diffusionStrength;
        numbered_ = pass_.planeCursors[0] != nullptr && buffers.colorIndex != nullptr &&
                    buffers.colorIndex->numbersInPlanes;
        needsInput_ = pass_.planeCursors[0] == nullptr || (diffusion_ && !numbered_);
        if (!diffusion_) {
            if (!needsInput_) startColorBands();
            return true;
        }
        if (!setUpDiffusion()) return false;
        if (numbered_) startNumbered();
        // The planes' passes make no cache with the colour index; rows that
        // come from the host again are conditioned through one if it can be had.
        RunBuffers& kept = run_.buffers;
        if (needsInput_ && kept.conditioningCache == nullptr)
            kept.conditioningCache =
                createConditioningCache(run_.services, run_.model.settings, uint64_t(run_.area.pixels));
        return true;
    }

    bool readsInput() const override { return needsInput_; }
    bool writesOutput() const override { return true; }

    void processRow(int32_t row, int32_t columns, const RowPixels& pixels) override {
        const int32_t bottom = run_.area.top + run_.area.rows;
        if (row + pass_.ringCount >= bottom) pass_.ringCount = int16_t(bottom - row);
        writeRow(row - run_.area.top, columns, pixels);
        pass_.ringIndex = int16_t((pass_.ringIndex + 1) % pass_.ringCount);
    }

    void release() {
        PassServices& services = run_.services;
        if (wavefront_ != nullptr) wavefront_->release(services);
        wavefront_ = nullptr;
        services.releaseBuffer(bandColors_);
        bandColors_ = nullptr;
        services.releaseBuffer(pass_.paletteLab[0]);
        if (pass_.errorRowTable != nullptr) services.releaseBuffer(pass_.errorRowTable[0]);
        services.releaseBuffer(pass_.errorRowTable);
        pass_ = OutputPassState{};
    }

private:
    bool setUpDiffusion() {
        PassServices& services = run_.services;
        pass_.errorRowTable =
            static_cast<float**>(services.allocateClearedArray(2 * ringRows - 1, sizeof(float*)));
        if (pass_.errorRowTable == nullptr) return false;
        auto* rows = static_cast<float*>(
            services.allocateClearedArray(uint32_t(ringRows * pass_.rowWidth), sizeof(ErrorElement)));
        if (rows == nullptr) return false;
        pass_.errorRowTable[0] = rows;
        pass_.errorRowTable[1] = rows + 3 * pass_.rowWidth;
        pass_.errorRowTable[2] = rows;
        pass_.ringIndex = 0;
        // The palette has colorCount entries, whatever count a foreign block stores.
        entries_ = run_.model.settings.colorCount;
        auto* lab = static_cast<float*>(services.allocateClearedArray(uint32_t(entries_), 3 * sizeof(float)));
        if (lab == nullptr) return false;
        pass_.paletteLab[0] = lab;
        pass_.paletteLab[1] = lab + entries_;
        pass_.paletteLab[2] = lab + 2 * entries_;
        const Palette& palette = run_.buffers.palette;
        for (int i = 0; i < entries_; ++i) {
            LabColor color = labFromPaletteColor(palette.R[i], palette.G[i], palette.B[i]);
            pass_.paletteLab[0][i] = color.L;
            pass_.paletteLab[1][i] = color.a;
            pass_.paletteLab[2][i] = color.b;
        }
        orderPalette(pass_.paletteLab, entries_, &order_);
        return true;
    }

    // Row y of the rectangle (0 for its first).
    void writeRow(int32_t y, int32_t columns, const RowPixels& pixels) {
        if (numbered_) {
            writeNumberedRow(y, pixels.out);
            return;
        }
        if (bandColors_ != nullptr) {
            if (y >= bandFirst_ + bandRows_) makeColorBand(y);
            std::memcpy(pixels.out, bandColors_ + 3 * size_t(y - bandFirst_) * size_t(columns),
                        3 * size_t(columns));
            return;
        }
        const uint8_t* in = pixels.in;
        uint8_t* out = pixels.out;
        uint8_t* map = cellsOf(run_.buffers.paletteMap);
        const Palette& palette = run_.buffers.palette;
        for (int32_t x = 0; x < columns; ++x) {
            int chosen;
            if (!needsInput_) {
                chosen = map[flatCellIndex(*pass_.planeCursors[0]++, *pass_.planeCursors[1]++,
                                      *pass_.planeCursors[2]++)];
            } else {
                LabColor lab;
                const CellCoordinates cell =
                    cellOfImagePixel(run_.model, run_.buffers.conditioningCache, in[0], in[1], in[2], &lab);
                in += 3;
                const int mapped = map[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
                chosen = diffusion_ ? diffuse(map, lab, mapped, x) : mapped;
            }
            out[0] = palette.R[chosen];
            out[1] = palette.G[chosen];
            out[2] = palette.B[chosen];
            out += 3;
        }
        if (needsInput_ && pass_.planeCursors[0] != nullptr)
            for (uint8_t*& cursor : pass_.planeCursors) cursor += columns;
    }

    // The colours of a band of rows from row y on, made on the workers; the
    // planes' cells are read once.
    void startColorBands() {
        const int workers = run_.workers();
        if (workers < 2 || run_.area.rows < 2) return;
        int64_t rows = int64_t(colorBandRowsPerWorker) * workers;
        if (rows < smallestColorBandRows) rows = smallestColorBandRows;
        const int64_t width = run_.area.columns;
        if (rows * width > largestColorBandPixels) rows = largestColorBandPixels / width;
        if (rows < 1) rows = 1;
        if (rows > run_.area.rows) rows = run_.area.rows;
        // Not cleared: a band's rows are made before any of them is copied out.
        bandColors_ = static_cast<uint8_t*>(run_.services.allocateBuffer(uint32_t(3 * rows * width)));
        largestBandRows_ = int32_t(rows);
        bandFirst_ = bandRows_ = 0;
    }

    void makeColorBand(int32_t y) {
        const size_t first = size_t(y) * size_t(run_.area.columns);
        const RunBuffers& buffers = run_.buffers;
        ColorBandJob job{{buffers.cellPlanes[0] + first, buffers.cellPlanes[1] + first,
                          buffers.cellPlanes[2] + first},
                         cellsOf(buffers.paletteMap),
                         &buffers.palette,
                         run_.area.columns,
                         bandColors_};
        bandFirst_ = y;
        bandRows_ = run_.area.rows - y < largestBandRows_ ? run_.area.rows - y : largestBandRows_;
        run_.services.runTasks(run_.workers(), bandRows_, ColorBandJob::run, &job);
    }

    void startNumbered() {
        const RunBuffers& buffers = run_.buffers;
        numberedInputs_ = NumberedDiffusionInputs{buffers.colorIndex->diffusionValues,
                                                  {buffers.cellPlanes[0], buffers.cellPlanes[1],
                                                   buffers.cellPlanes[2]},
                                                  cellsOf(buffers.paletteMap),
                                                  adjustment_->fixed,
                                                  {pass_.paletteLab[0], pass_.paletteLab[1], pass_.paletteLab[2]},
                                                  &order_,
                                                  &cellOfValue_,
                                                  double(strength_),
                                                  run_.area.columns,
                                                  run_.area.rows};
        // Without the wavefront's memory, or with one worker, the single loop.
        if (wavefrontSpace_.start(run_.services, numberedInputs_, &buffers.palette, run_.workers()))
            wavefront_ = &wavefrontSpace_;
    }

    void writeNumberedRow(int32_t y, uint8_t* out) {
        if (wavefront_ == nullptr) {
            auto* current = reinterpret_cast<ErrorElement*>(pass_.errorRowTable[pass_.ringIndex]);
            auto* below = reinterpret_cast<ErrorElement*>(pass_.errorRowTable[pass_.ringIndex + 1]);
            diffuseNumberedRow(numberedInputs_, y, current, below, pass_.ringCount > 1, run_.buffers.palette, out);
            return;
        }
        // The band's colours were made by its rows' workers.
        if (!wavefront_->holds(y)) wavefront_->diffuseBand(y);
        std::memcpy(out, wavefront_->colors(y), 3 * size_t(numberedInputs_.width));
    }

    // The entry for a value with the carried error: its cell's, or the nearest
    // when the cell holds entry 0, which an empty cell then keeps; the nearest
    // too for a value outside the table.
    int entryOfCell(uint8_t* map, CellCoordinates cell, float L, float a, float b) const {
        if (!insideCellTable(cell)) return nearestEntryInOrder(order_, L, a, b);
        uint8_t& entry = map[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        if (entry != 0) return entry;
        const int nearest = nearestEntryInOrder(order_, L, a, b);
        entry = uint8_t(nearest);
        return nearest;
    }

    // Finds the entry for a column with the carried error and spreads the new error.
    int diffuse(uint8_t* map, LabColor lab, int mapped, int32_t column) {
        float* const* lab3 = pass_.paletteLab;
        if (adjustment_->fixed[mapped] != 0) lab = {lab3[0][mapped], lab3[1][mapped], lab3[2][mapped]};
        auto* current = reinterpret_cast<ErrorElement*>(pass_.errorRowTable[pass_.ringIndex]);
        ErrorElement& carried = current[column];
        lab.L = float(double(lab.L) + carried.L);
        lab.a = float(double(lab.a) + carried.a);
        lab.b = float(double(lab.b) + carried.b);
        carried = {0.0f, 0.0f, 0.0f};

        const int chosen =
            entryOfCell(map, cellOf(run_.model.labRange, lab.L, lab.a, lab.b), lab.L, lab.a, lab.b);

        // E and every share are rounded to float here; the build switches the
        // vectoriser off because GCC's drops these roundings (CMakeLists.txt).
        const double strength = strength_;
        const ErrorElement error = {float((double(lab.L) - lab3[0][chosen]) * strength * percent),
                                    float((double(lab.a) - lab3[1][chosen]) * strength * percent),
                                    float((double(lab.b) - lab3[2][chosen]) * strength * percent)};
        const int32_t width = pass_.rowWidth;
        const bool below = pass_.ringCount > 1;
        if (column + 1 < width) spread(error, 0, column + 1, 7);
        if (column >= 1 && below) spread(error, 1, column - 1, 3);
        if (column + 1 < width && below) spread(error, 1, column + 1, 1);
        if (below) spread(error, 1, column, 5);
        return chosen;
    }

    void spread(const ErrorElement& error, int rowOffset, int32_t column, int weight) {
        auto* row = reinterpret_cast<ErrorElement*>(pass_.errorRowTable[pass_.ringIndex + rowOffset]);
        ErrorElement& element = row[column];
        element.L = float(element.L + weight * double(error.L) / 16.0);
        element.a = float(element.a + weight * double(error.a) / 16.0);
        element.b = float(element.b + weight * double(error.b) / 16.0);
    }

    PassContext& run_;
    PaletteAdjustment* adjustment_;
    const CellFinder cellOfValue_;  // the range is closed by now
    OutputPassState pass_{};
    bool diffusion_ = false;
    bool needsInput_ = true;
    bool numbered_ = false;   // the planes hold color numbers
    int32_t strength_ = 0;
    int entries_ = 0;
    PaletteOrder order_{};
    NumberedDiffusionInputs numberedInputs_{};
    DiffusionWavefront wavefrontSpace_;
    DiffusionWavefront* wavefront_ = nullptr;  // when it is used
    uint8_t* bandColors_ = nullptr;            // without diffusion: R, G, B of a band of rows
    int32_t largestBandRows_ = 0, bandFirst_ = 0, bandRows_ = 0;
};

}  // namespace

int16_t writeOutput(PassContext& run, PaletteAdjustment* adjustment) {
    OutputPass pass(run, adjustment);
    int16_t result = run.services.walkRows(pass);
    pass.release();
    return result;
}
