// Divides the occupied cell space into at most `colorCount` boxes: a regular
// initial partition, then rounds of sorting by priority and splitting the
// leading boxes where the two parts' means are best separated, until
// `colorCount` boxes exist or ten rounds in a row add none. Also the palette
// build as a whole and the sort that the ordering reuses. The order of tied
// boxes follows from the sort scheme, so it is part of the result.
#pragma once

#include <cstdint>

#include "palette/BoxStatistics.h"

struct PluginState;
struct Palette;

// 1/N as a 32-bit float, set by the run before a build.
extern float inversePixelCount;

// Returns +1 when x belongs before y, −1 when after, 0 for a tie.
using BoxComparator = int (*)(const ColorBox& x, const ColorBox& y);

void sortBoxes(int n, ColorBox* boxes, BoxComparator comparator);
int comparePriority(const ColorBox& x, const ColorBox& y);

// Most boxes one round may add: 32 from 128 colours, 16 from 64, else 4.
int batchSize(int colorCount);

// One round over boxes sorted by descending priority; returns the new count.
int splitBatch(const CellStatistics& stats, int colorCount, int n, int K, double N,
               ColorBox* boxes);
// The cut along `axis` (cell index) that best separates the parts' means.
uint8_t splitPosition(const CellStatistics& stats, int axis, const CellRange& range);

// Boxes of the initial partition (L-major, then a, then b); returns their number.
int initialPartition(const CellStatistics& stats, int initialStep, double N, ColorBox* boxes);

// Splits until done; returns the number of boxes. Reports progress on the
// 300-step scale.
int splitBoxes(PluginState* state, const CellStatistics& stats, int colorCount, int initialStep,
               double N, ColorBox* boxes);

enum class StatisticsForm { cumulative, walk };

// The whole build: boxes, ordering, realisation. Returns the palette map, or
// none when memory ran out. `form` chooses how statistics are read (the
// results are identical); the cumulative form falls back to walking the
// cells when its tables cannot be had.
PaletteMap buildPalette(PluginState* state, int colorCount, int initialStep, int sortOrder,
                        double N, ColorHistogram histogram, ColorBox* boxes, Palette* palette,
                        StatisticsForm form = StatisticsForm::cumulative);
