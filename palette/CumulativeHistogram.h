// Summed-volume tables over the histogram: for every corner (L, a, b) the
// count and the three index sums of all cells below it, in 64-bit integers.
// Any box's count and index sums then follow from eight corners, so a split
// search costs the same for the whole cell space as for a small box, while
// every number stays exactly what walking the cells gives.
#pragma once

#include "palette/BoxStatistics.h"

struct PluginState;

class CumulativeHistogram : public CellStatistics {
public:
    // Builds the tables from work memory; `ready` is false when it could not be had.
    CumulativeHistogram(PluginState* state, ColorHistogram histogram);
    ~CumulativeHistogram() override;
    CumulativeHistogram(const CumulativeHistogram&) = delete;
    CumulativeHistogram& operator=(const CumulativeHistogram&) = delete;

    bool ready() const { return tables_ != nullptr; }

    int64_t count(const CellRange& range) const override;
    int64_t indexSum(int axis, const CellRange& range) const override;
    int64_t sliceCount(int axis, int index, const CellRange& range) const override;

private:
    struct Corner {
        int64_t count;
        int64_t sum[3];  // Σ L × count, Σ a × count, Σ b × count
    };
    static constexpr int cornersL = cellsL + 1;
    static constexpr int cornersA = cellsA + 1;
    static constexpr int cornersB = cellsB + 1;

    const Corner& at(int L, int a, int b) const {
        return tables_[(L * cornersA + a) * cornersB + b];
    }
    template <typename Field>
    int64_t boxTotal(const CellRange& range, Field field) const;

    PluginState* state_;
    Corner* tables_;
};
