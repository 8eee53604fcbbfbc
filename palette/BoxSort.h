// The one sort of the palette code, shared by the splitting rounds and the
// final ordering: a quicksort whose pivot is the first box of each part. The
// order it leaves tied boxes in is part of the palette, so it must not be
// replaced by a library sort.
#pragma once

#include "palette/BoxStatistics.h"

// Returns +1 when x belongs before y, −1 when after, 0 for a tie.
using BoxComparator = int (*)(const ColorBox& x, const ColorBox& y);

void sortBoxes(int boxCount, ColorBox* boxes, BoxComparator comparator);
