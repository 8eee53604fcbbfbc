#include "passes/Analysis.h"

#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "color/WorkingSettings.h"
#include "passes/Census.h"
#include "passes/PixelCells.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/RowLoop.h"

namespace {

struct Cursors {
    float* lab = nullptr;
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};

    void reset(PluginState* state) {
        lab = state->labBuffer;
        for (int p = 0; p < 3; ++p) planes[p] = state->cellPlanes[p];
    }
};

class AnalysisPass : public RowPass {
public:
    void start(PluginState* state) override {
        cursors_.reset(state);
        resetLabRange();
        for (uint64_t& sum : workingSettings.inputSums) sum = 0;
        startCensus(&tree_, workingSettings.colorCount);
        firstRow_ = true;
    }

    void processRow(PluginState* state, int32_t, int32_t n) override {
        const auto* row = static_cast<const uint8_t*>(filterRecordOf(state)->inData);
        censusRow(&tree_, row, n, firstRow_);
        firstRow_ = false;
        for (int32_t j = 0; j < n; ++j, row += 3) {
            LabColor lab = conditionThroughCache(state->conditioningCache, row[0], row[1], row[2], true);
            includeInLabRange(lab.L, lab.a, lab.b);
            if (cursors_.lab != nullptr) {
                *cursors_.lab++ = lab.L;
                *cursors_.lab++ = lab.a;
                *cursors_.lab++ = lab.b;
            }
            if (cursors_.planes[0] != nullptr)
                for (int p = 0; p < 3; ++p) *cursors_.planes[p]++ = row[p];
        }
    }

    void finish(PluginState* state) override {
        const uint64_t pixels = uint64_t(rectanglePixels(filterRecordOf(state)->filterRect));
        if (pixels != 0)
            for (uint64_t& sum : workingSettings.inputSums) sum /= pixels;
        finishLabRange();
    }

    CensusVerdict verdict() const { return censusVerdict(&tree_); }

private:
    Cursors cursors_;
    DistinctColorTree tree_{};
    bool firstRow_ = true;
};

class CellCountingPass : public RowPass {
public:
    void start(PluginState* state) override { cursors_.reset(state); }

    void processRow(PluginState* state, int32_t, int32_t n) override {
        const auto* row = static_cast<const uint8_t*>(filterRecordOf(state)->inData);
        int32_t* histogram = cellsOf(state->histogram);
        for (int32_t j = 0; j < n; ++j, row += 3) {
            CellCoordinates cell;
            if (cursors_.lab != nullptr) {
                cell = cellOf(cursors_.lab[0], cursors_.lab[1], cursors_.lab[2]);
                cursors_.lab += 3;
            } else if (cursors_.planes[0] != nullptr) {
                cell = cellOfImagePixel(state->conditioningCache, *cursors_.planes[0],
                                        *cursors_.planes[1], *cursors_.planes[2]);
            } else {
                cell = cellOfImagePixel(state->conditioningCache, row[0], row[1], row[2]);
            }
            cell = heldInsideTable(cell);
            if (cursors_.planes[0] != nullptr) {
                *cursors_.planes[0]++ = uint8_t(cell.Lq);
                *cursors_.planes[1]++ = uint8_t(cell.aq);
                *cursors_.planes[2]++ = uint8_t(cell.bq);
            }
            ++histogram[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        }
    }

    void finish(PluginState* state) override {
        releaseBuffer(state, state->labBuffer);
        state->labBuffer = nullptr;
    }

private:
    Cursors cursors_;
};

}  // namespace

int16_t analyseImage(PluginState* state, CensusVerdict* census) {
    AnalysisPass pass;
    int16_t result = rowLoop(state, pass);
    *census = pass.verdict();
    return result;
}

int16_t countCells(PluginState* state) {
    CellCountingPass pass;
    return rowLoop(state, pass);
}
