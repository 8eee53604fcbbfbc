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

// `pixelCount` below: the pixels the statistics divide by (the image's).

// One round over `boxCount` boxes sorted by descending priority, splitting at
// most `batch` of them; returns the new count.
int splitBatch(const CellStatistics& stats, int colorCount, int boxCount, int batch,
               double pixelCount, ColorBox* boxes);
// The cut along `axis` (cell index) that best separates the parts' means;
// the separation is weighed with 1/pixelCount held as a float.
uint8_t splitPosition(const CellStatistics& stats, int axis, const CellRange& range,
                      double pixelCount);

// Boxes of the initial partition (L-major, then a, then b); returns their number.
int initialPartition(const CellStatistics& stats, int initialStep, double pixelCount,
                     ColorBox* boxes);

// Splits until done; returns the number of boxes. Reports progress on the
// 300-step scale.
int splitBoxes(PaletteServices& services, const CellStatistics& stats, int colorCount,
               int initialStep, double pixelCount, ColorBox* boxes);
