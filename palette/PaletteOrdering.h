// Ordering keys of the boxes (hue, saturation and value of the HSV model with
// the L, a and b means standing for red, green and blue) and the comparators
// that put the boxes, and so the palette, in the order `sortOrder` selects.
#pragma once

#include "palette/BoxStatistics.h"

void computeKeys(int boxCount, ColorBox* boxes);

int compareByHsv(const ColorBox& x, const ColorBox& y);
int compareByLab(const ColorBox& x, const ColorBox& y);
int compareByAlb(const ColorBox& x, const ColorBox& y);

// sortOrder 0 HSV, 1 L-a-b, 2 a-L-b, 3 the order the splitting left.
void orderBoxes(int boxCount, ColorBox* boxes, int sortOrder);
