#include "passes/Output.h"

#include <cmath>

#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "passes/Adjustment.h"
#include "passes/ColorIndex.h"
#include "passes/ConditioningCache.h"
#include "passes/NearestEntry.h"
#include "passes/PassContext.h"
#include "passes/PixelCells.h"

namespace {

constexpr double percent = 0.01f;
constexpr int ringRows = 2;

struct ErrorElement {
    float L, a, b;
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
        planeEnd_ = pass_.planeCursors[0] + (numbered_ ? run_.area.pixels : 0);
        needsInput_ = pass_.planeCursors[0] == nullptr || (diffusion_ && !numbered_);
        if (!diffusion_) return true;
        if (!setUpDiffusion()) return false;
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
        writeRow(columns, pixels);
        pass_.ringIndex = int16_t((pass_.ringIndex + 1) % pass_.ringCount);
    }

    void release() {
        PassServices& services = run_.services;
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

    void writeRow(int32_t columns, const RowPixels& pixels) {
        if (numbered_) {
            diffuseNumberedRow(columns, pixels.out);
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

    // Diffusion over the planes' color numbers, each pixel's Lab value and
    // cell the index's, as pass 1 conditioned them. Each pixel waits for its
    // left neighbour's error, so that wait is cut short: what diffuse keeps in
    // memory (the error carried right, the sums below that are still growing)
    // is held in locals, and the sixteenths are single exact products. Every
    // value is rounded as in diffuse, in the same order.
    void diffuseNumberedRow(int32_t columns, uint8_t* out) {
        constexpr size_t distance = 24;  // pixels ahead, across rows
        uint8_t* map = cellsOf(run_.buffers.paletteMap);
        const Palette& palette = run_.buffers.palette;
        const DiffusionValues* values = run_.buffers.colorIndex->diffusionValues;
        const uint8_t* fixed = adjustment_->fixed;
        const float *PL = pass_.paletteLab[0], *Pa = pass_.paletteLab[1], *Pb = pass_.paletteLab[2];
        const uint8_t* const planes[3] = {pass_.planeCursors[0], pass_.planeCursors[1],
                                          pass_.planeCursors[2]};
        const size_t left = size_t(planeEnd_ - planes[0]);
        const size_t ahead = left > size_t(columns) + distance ? size_t(columns)
                             : left > distance                  ? left - distance
                                                                : 0;
        auto* current = reinterpret_cast<ErrorElement*>(pass_.errorRowTable[pass_.ringIndex]);
        auto* below = reinterpret_cast<ErrorElement*>(pass_.errorRowTable[pass_.ringIndex + 1]);
        const bool spreadsBelow = pass_.ringCount > 1;
        const double strength = strength_;
        // The error carried into this pixel, and the sums below the last
        // pixel and this one, each as diffuse leaves it.
        ErrorElement carried = current[0];
        ErrorElement belowLeft = {0, 0, 0}, belowHere = below[0];
        for (int32_t x = 0; x < columns; ++x) {
            if (size_t(x) < ahead) {
                __builtin_prefetch(&values[numberInPlanes(planes, size_t(x) + distance)]);
            }
            const DiffusionValues& kept = values[numberInPlanes(planes, size_t(x))];
            const int mapped = map[kept.cell];
            float L = kept.L, a = kept.a, b = kept.b;
            if (fixed[mapped] != 0) L = PL[mapped], a = Pa[mapped], b = Pb[mapped];
            const double sumL = double(L) + carried.L, sumA = double(a) + carried.a,
                         sumB = double(b) + carried.b;
            L = float(sumL);
            a = float(sumA);
            b = float(sumB);
            current[x] = {0.0f, 0.0f, 0.0f};

            const int chosen = entryOfCell(map, cellOfValue_(L, a, b), L, a, b);
            const double eL = float((double(L) - PL[chosen]) * strength * percent);
            const double eA = float((double(a) - Pa[chosen]) * strength * percent);
            const double eB = float((double(b) - Pb[chosen]) * strength * percent);
            // weight × e / 16 is exact: e has 24 significant bits, the weight 3.
            auto share = [](float sum, double e, double sixteenths) { return float(sum + e * sixteenths); };
            const bool right = x + 1 < columns;
            if (right) {
                const ErrorElement& next = current[x + 1];
                carried = {share(next.L, eL, 7.0 / 16), share(next.a, eA, 7.0 / 16),
                           share(next.b, eB, 7.0 / 16)};
            }
            if (spreadsBelow) {
                if (x >= 1) {
                    below[x - 1] = {share(belowLeft.L, eL, 3.0 / 16), share(belowLeft.a, eA, 3.0 / 16),
                                    share(belowLeft.b, eB, 3.0 / 16)};
                }
                if (right) {
                    const ErrorElement& next = below[x + 1];
                    belowLeft = {share(belowHere.L, eL, 5.0 / 16), share(belowHere.a, eA, 5.0 / 16),
                                 share(belowHere.b, eB, 5.0 / 16)};
                    belowHere = {share(next.L, eL, 1.0 / 16), share(next.a, eA, 1.0 / 16),
                                 share(next.b, eB, 1.0 / 16)};
                } else {
                    below[x] = {share(belowHere.L, eL, 5.0 / 16), share(belowHere.a, eA, 5.0 / 16),
                                share(belowHere.b, eB, 5.0 / 16)};
                }
            }
            out[0] = palette.R[chosen];
            out[1] = palette.G[chosen];
            out[2] = palette.B[chosen];
            out += 3;
        }
        for (uint8_t*& cursor : pass_.planeCursors) cursor += columns;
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
    const uint8_t* planeEnd_ = nullptr;  // of plane 0, when numbered
    int32_t strength_ = 0;
    int entries_ = 0;
    PaletteOrder order_{};
};

}  // namespace

int16_t writeOutput(PassContext& run, PaletteAdjustment* adjustment) {
    OutputPass pass(run, adjustment);
    int16_t result = run.services.walkRows(pass);
    pass.release();
    return result;
}
