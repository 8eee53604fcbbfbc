// A run as the passes see it: its services, its buffers, its colour model and
// the rectangle it filters. The run makes one for each Start and hands it to
// every pass; nothing of a run lives anywhere else.
#pragma once

#include <cstdint>

#include "color/ColorModel.h"
#include "palette/CellTable.h"
#include "palette/Palette.h"
#include "passes/PassServices.h"

struct ColorIndex;
struct ConditioningCache;

// The run's work buffers, kept in the plug-in state so that Finish can
// release what a run left; every pointer none when nothing is allocated.
struct RunBuffers {
    uint8_t* cellPlanes[3];
    ColorHistogram histogram;
    float* labBuffer;        // only for pictures small enough, see Analysis.cpp
    ColorIndex* colorIndex;  // the distinct colours, conditioned once
    PaletteMap paletteMap;
    Palette palette;
    // Optional: conditioned Lab values of input colours seen before, one table
    // per worker of the analysis passes; the later passes use the first.
    ConditioningCache* conditioningCaches[largestWorkerCount];
    int32_t workerCount;  // workers of the analysis passes, 1 to largestWorkerCount
};

// The filter rectangle's extent: rows from `top`, each of `columns` pixels.
struct PassArea {
    int32_t top;
    int32_t rows;
    int32_t columns;
    int64_t pixels;  // rows × columns, 0 to 65535 × 65535
};

struct PassContext {
    PassServices& services;
    RunBuffers& buffers;
    ColorModel& model;
    PassArea area;

    int workers() const { return buffers.workerCount > 0 ? buffers.workerCount : 1; }
};
