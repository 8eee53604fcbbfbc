// Boxes of the palette builder and their statistics over the histogram: pixel
// count, mean and variance of the cell index along each axis (0 = L, 1 = a,
// 2 = b), split axis and splitting priority. All in cell-index units.
//
// The statistics are read through `CellStatistics`, which has two forms that
// give identical numbers: walking the histogram's cells (the straightforward
// form, kept for tests and as the fallback), and cumulative tables, which
// answer any box in time that does not grow with its volume. Both forms only
// supply integer counts and index sums; every floating-point step is formed
// here, once, from those integers, so the two agree to the bit.
#pragma once

#include <cstdint>

#include "palette/CellTable.h"

struct AxisBounds {
    uint8_t low;   // inclusive
    uint8_t high;  // exclusive
};

// Half-open block of cells: L 0–128, a and b 0–32 at the most.
struct CellRange {
    AxisBounds axis[3];
};

struct ColorBox {
    float priority;     // count × variance[axis] / pixel count; ≤ 0 is never split
    int32_t axis;       // split axis, the axis of largest variance
    float variance[3];  // index units squared
    float mean[3];      // mean cell index
    float hue;          // ordering key, degrees 0–360, or −1 when all means are 0
    float saturation;   // ordering key 0–1
    float value;        // ordering key
    uint32_t count;     // pixels in the box's cells, never 0 for a box that exists
    CellRange range;
};

// Counts and index sums (Σ index along the search axis × count) of the two
// parts of a range cut at one candidate position.
struct PartSums {
    int64_t lowerCount;
    int64_t lowerSum;
    int64_t upperCount;
    int64_t upperSum;
};

class CellStatistics {
public:
    virtual ~CellStatistics() = default;
    // Pixels in the range (0 for a range without cells).
    virtual int64_t count(const CellRange& range) const = 0;
    // Σ index along `axis` × count over the range.
    virtual int64_t indexSum(int axis, const CellRange& range) const = 0;
    // Pixels of the range whose index along `axis` is `index`.
    virtual int64_t sliceCount(int axis, int index, const CellRange& range) const = 0;
    // slices[i − low] = sliceCount(axis, i) for every index i of the range
    // along `axis`. By default one sliceCount per index.
    virtual void sliceCounts(int axis, const CellRange& range, int64_t* slices) const;
    // parts[i − (low + 1)] for every cut i with low < i < high − 1 along
    // `axis`. By default both parts are counted and summed afresh per cut.
    virtual void candidateSums(int axis, const CellRange& range, PartSums* parts) const;
};

// The straightforward form: every answer walks the range's cells.
class HistogramWalk : public CellStatistics {
public:
    explicit HistogramWalk(ColorHistogram histogram) : histogram_(histogram) {}
    int64_t count(const CellRange& range) const override;
    int64_t indexSum(int axis, const CellRange& range) const override;
    int64_t sliceCount(int axis, int index, const CellRange& range) const override;

private:
    ColorHistogram histogram_;
};

bool rangeIsEmpty(const CellRange& range);
int32_t rangeCount(const CellStatistics& stats, const CellRange& range);
// sum / count in double; 0 when count is 0.
double meanOfSum(int64_t sum, int64_t count);
// Mean index along `axis` of `count` pixels, in double; 0 when count is 0.
double rangeMeanExact(const CellStatistics& stats, int axis, const CellRange& range, int64_t count);
// The same, stored as a 32-bit float.
float rangeMean(const CellStatistics& stats, int axis, const CellRange& range, int64_t count);
// Population variance along `axis` of `count` pixels around the stored mean.
float rangeVariance(const CellStatistics& stats, int axis, const CellRange& range, float storedMean,
                    int64_t count);
// 0, 1 or 2; ties go to the lower axis.
int largestAxis(double x0, double x1, double x2);
// Sets mean, variance, axis and priority from range and count; `divisor` is
// the pixel count the caller chooses (exact, or held as a float).
void refreshBox(const CellStatistics& stats, ColorBox* box, double divisor);
