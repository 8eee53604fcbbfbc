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
    // Optional: conditioned Lab values of input colours seen before, for
    // the passes that condition the host's rows or the planes' raw colours.
    ConditioningCache* conditioningCache;
    // Optional, for pass 1 over the planes without the colour index and for
    // pass 2 after it: a cache per worker, `workerCacheCount` of them, entry
    // 0 the one above (not owned here), the others each worker's own.
    ConditioningCache** workerCaches;
    int32_t workerCacheCount;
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

    int workers() const { return services.workerCount(); }
};
