// Divides the occupied cell space into at most `colorCount` boxes: a regular
// initial partition, then rounds of sorting by priority and splitting the
// leading boxes where the two parts' means are best separated, until
// `colorCount` boxes exist or ten rounds in a row add none. The order of tied
// boxes follows from the sort scheme (BoxSort.h), so it is part of the result.
#pragma once

#include <cstdint>

#include "palette/BoxSort.h"
#include "palette/BoxStatistics.h"

class PaletteServices;

int comparePriority(const ColorBox& x, const ColorBox& y);

// Most boxes one round may add: 32 from 128 colours, 16 from 64, else 4.
int batchSize(int colorCount);

// One round over boxes sorted by descending priority; returns the new count.
int splitBatch(const CellStatistics& stats, int colorCount, int n, int K, double N,
               ColorBox* boxes);
// The cut along `axis` (cell index) that best separates the parts' means;
// the separation is weighed with 1/N held as a float.
uint8_t splitPosition(const CellStatistics& stats, int axis, const CellRange& range, double N);

// Boxes of the initial partition (L-major, then a, then b); returns their number.
int initialPartition(const CellStatistics& stats, int initialStep, double N, ColorBox* boxes);

// Splits until done; returns the number of boxes. Reports progress on the
// 300-step scale.
int splitBoxes(PaletteServices& services, const CellStatistics& stats, int colorCount, int initialStep,
               double N, ColorBox* boxes);
