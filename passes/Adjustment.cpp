#include "passes/Adjustment.h"

#include <cmath>

#include "color/Levels.h"
#include "color/Power.h"
#include "color/WorkingSettings.h"
#include "passes/Analysis.h"
#include "passes/PixelCells.h"
#include "passes/PassContext.h"

namespace {

constexpr double darkReach = 0.996f;   // a dark threshold at 99.6 % of the luma is reached
constexpr double lightReach = 1.004f;
constexpr double gammaRounding = 0.05;

// A set-point grey as a byte; a foreign block may hold any 16-bit value.
uint8_t setPointGrey(float setPoint) {
    double grey = std::trunc(double(setPoint) + 0.5);
    if (!(grey > 0)) return 0;
    return grey > 255 ? 255 : uint8_t(grey);
}

uint8_t levelFrom(double value) {
    if (!(value > 0)) return 0;
    return value >= 255 ? 255 : uint8_t(value);
}

class AdjustmentPass : public RowPass {
public:
    AdjustmentPass(PassContext& run, const InputMeans& inputMeans, PaletteAdjustment* adjustment)
        : run_(run), inputMeans_(inputMeans), adjustment_(adjustment) {}

    bool start() override {
        *adjustment_ = PaletteAdjustment{};
        for (int p = 0; p < 3; ++p) planes_[p] = run_.buffers.cellPlanes[p];
        const WorkingSettings& settings = run_.model.settings;
        skipRows_ = settings.skipAdjustmentRows != 0;
        darkGrey_ = setPointGrey(settings.darkPoint);
        lightGrey_ = setPointGrey(settings.lightPoint);
        divisor_ = double(settings.redWeight) + settings.blueWeight + 1.0;
        return true;
    }

    void processRow(int32_t, int32_t columns, const RowPixels& pixels) override {
        if (skipRows_) return;
        const uint8_t* map = cellsOf(run_.buffers.paletteMap);
        const uint8_t* row = pixels.in;
        if (planes_[0] != nullptr) return;  // the planes hold every row: all at the end
        ConditioningCache* cache = run_.buffers.conditioningCache;
        for (int32_t j = 0; j < columns; ++j, row += 3) {
            CellCoordinates cell =
                heldInsideTable(cellOfImagePixel(run_.model, cache, row[0], row[1], row[2]));
            visit(map[flatCellIndex(cell.Lq, cell.aq, cell.bq)], 1);
        }
    }

    void finish() override {
        if (!skipRows_ && planes_[0] != nullptr) visitByCounts();
        finishPaletteAdjustment(run_, inputMeans_, adjustment_);
    }

private:
    // What pixels do to their entry depends on nothing but the entry, so the
    // pixels of each entry may be counted first (whole numbers, in any order)
    // and the entry then visited that many times; a settled entry adds its
    // colour once for each remaining pixel. With planes, pass 2 has counted
    // the very pixels of the planes cell by cell: an entry's count is the sum
    // over the cells it is mapped from.
    void visitByCounts() {
        const int32_t* cells = cellsOf(run_.buffers.histogram);
        const uint8_t* map = cellsOf(run_.buffers.paletteMap);
        uint64_t counts[256] = {};
        for (int32_t cell = 0; cell < cellCount; ++cell) counts[map[cell]] += uint32_t(cells[cell]);
        for (int i = 0; i < 256; ++i)
            if (counts[i] != 0) visit(i, counts[i]);
    }

    // `count` pixels of entry i, one after the other.
    void visit(int i, uint64_t count) {
        const WorkingSettings& settings = run_.model.settings;
        Palette& palette = run_.buffers.palette;
        for (; count > 0; --count) {
            uint8_t R = palette.R[i], G = palette.G[i], B = palette.B[i];
            if (settled_[i]) {
                adjustment_->mappedSums[0] += R * count;
                adjustment_->mappedSums[1] += G * count;
                adjustment_->mappedSums[2] += B * count;
                return;
            }
            adjustment_->mappedSums[0] += R;
            adjustment_->mappedSums[1] += G;
            adjustment_->mappedSums[2] += B;
            const uint8_t before[3] = {R, G, B};
            const uint8_t fixedBefore = adjustment_->fixed[i];
            adjustment_->fixed[i] = 0;
            double numerator = double(settings.redWeight) * R + double(settings.blueWeight) * B + lumaR * R +
                               lumaG * G + lumaB * B;
            double luma = divisor_ != 0 ? numerator / divisor_ : lumaR * R + lumaG * G + lumaB * B;
            if (settings.lumaLow >= darkReach * luma) {
                R = G = B = darkGrey_;
                adjustment_->fixed[i] = 1;
            } else if (settings.lumaHigh <= lightReach * luma) {
                R = G = B = lightGrey_;
                adjustment_->fixed[i] = 1;
            }
            palette.R[i] = R;
            palette.G[i] = G;
            palette.B[i] = B;
            // A test that changes nothing gives the same answer at every later pixel.
            settled_[i] = R == before[0] && G == before[1] && B == before[2] &&
                          adjustment_->fixed[i] == fixedBefore;
        }
    }

    PassContext& run_;
    const InputMeans& inputMeans_;
    PaletteAdjustment* adjustment_;
    uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
    bool settled_[256] = {};
    bool skipRows_ = false;
    uint8_t darkGrey_ = 0, lightGrey_ = 0;
    double divisor_ = 1.0;
};

}  // namespace

void finishPaletteAdjustment(PassContext& run, const InputMeans& inputMeans,
                             PaletteAdjustment* adjustment) {
    const WorkingSettings& settings = run.model.settings;
    Palette& palette = run.buffers.palette;
    uint8_t* channels[3] = {palette.R, palette.G, palette.B};
    const int entries = settings.colorCount;
    if (settings.inputGamma != settings.displayGamma) {
        const double gamma = float(double(settings.inputGamma) / double(settings.displayGamma));
        for (int i = 0; i < entries; ++i)
            for (uint8_t* channel : channels)
                channel[i] = levelFrom(
                    std::trunc(power(channel[i] / 255.0, gamma) * 255.0 + gammaRounding));
    }
    if (!settings.compensate) return;
    const uint64_t pixels = uint64_t(run.area.pixels);
    if (pixels == 0) return;
    for (int c = 0; c < 3; ++c) {
        adjustment->mappedMeans[c] = float(double(adjustment->mappedSums[c]) / double(pixels));
        if (adjustment->mappedMeans[c] == 0) continue;  // nothing to scale against
        const double factor = float(double(inputMeans.levels[c]) / double(adjustment->mappedMeans[c]));
        for (int i = 0; i < entries; ++i)
            if (adjustment->fixed[i] == 0)
                channels[c][i] = levelFrom(std::trunc(channels[c][i] * factor));
    }
}

int16_t adjustPalette(PassContext& run, const InputMeans& inputMeans, PaletteAdjustment* adjustment) {
    AdjustmentPass pass(run, inputMeans, adjustment);
    return run.services.walkRows(pass);
}
