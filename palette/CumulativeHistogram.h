// Summed-volume table over the histogram: for every corner (L, a, b) the
// number of pixels in all cells below it on every axis, in 64-bit integers.
// Four corners give the count of a box's cells below any plane across one
// axis, so a box's slice counts along that axis cost one step per slice, and
// the counts and index sums of both parts at every cut of a split search
// follow from running sums over those slices: the search costs the same for
// the whole cell space as for a small box. Integer sums are exact, so every
// number is what walking the cells gives.
#pragma once

#include "palette/BoxStatistics.h"

class PaletteServices;

class CumulativeHistogram : public CellStatistics {
public:
    // Builds the table from work memory; `ready` is false when it could not be had.
    CumulativeHistogram(PaletteServices& services, ColorHistogram histogram);
    ~CumulativeHistogram() override;
    CumulativeHistogram(const CumulativeHistogram&) = delete;
    CumulativeHistogram& operator=(const CumulativeHistogram&) = delete;

    bool ready() const { return table_ != nullptr; }

    int64_t count(const CellRange& range) const override;
    int64_t indexSum(int axis, const CellRange& range) const override;
    int64_t sliceCount(int axis, int index, const CellRange& range) const override;
    void sliceCounts(int axis, const CellRange& range, int64_t* slices) const override;
    void candidateSums(int axis, const CellRange& range, PartSums* parts) const override;

private:
    static constexpr int cornersL = cellsL + 1;
    static constexpr int cornersA = cellsA + 1;
    static constexpr int cornersB = cellsB + 1;
    static constexpr int cornerCount = cornersL * cornersA * cornersB;

    // Pixels of the range's cells whose index along `axis` is below `plane`,
    // the range's own bounds on `axis` aside.
    int64_t below(int axis, int plane, const CellRange& range) const;

    // Slice counts along `axis` of the range, from the kept profile when it
    // is the same range.
    const int64_t* profile(int axis, const CellRange& range) const;

    struct Profile {
        bool kept = false;
        CellRange range;
        int64_t slices[cellsL];
    };

    PaletteServices& services_;
    int64_t* table_;
    mutable Profile profiles_[3];
};
