// The grid of cells that the Lab range is stretched over: 128 cells along L,
// 32 along a and 32 along b. The histogram and the palette map hold one entry
// per cell; cell coordinates run from 0 to one less than the size of the axis.
#pragma once

constexpr int cellsL = 128;
constexpr int cellsA = 32;
constexpr int cellsB = 32;
constexpr int cellCount = cellsL * cellsA * cellsB;
