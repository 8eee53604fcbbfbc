// The palette record and the palette stage of a run: the histogram's cells
// are split into boxes (BoxSplitting), the boxes are ordered
// (PaletteOrdering), and each box becomes a palette entry and the map from
// cells to entries (Realisation). Everything comes from the services' work
// memory; on failure nothing of the build stays allocated.
#pragma once

#include <cstdint>

#include "palette/BoxStatistics.h"
#include "palette/CellTable.h"
#include "palette/Realisation.h"

class PaletteServices;

// The palette of a run: `count` entries; R, G and B lie in one block of
// 3 × colorCount bytes (R first), released through R.
struct Palette {
    int32_t count;
    uint8_t* R;
    uint8_t* G;
    uint8_t* B;
};

enum class StatisticsForm { cumulative, walk };

// The build over a box table of `colorCount` entries: boxes, ordering,
// realisation. `pixelCount`: the pixels the statistics divide by. Returns the
// palette map, or none when memory ran out. `form` chooses how statistics are
// read (the results are identical); the cumulative form falls back to walking
// the cells when its tables cannot be had.
PaletteMap buildPalette(PaletteServices& services, const RealisationModel& model, int colorCount,
                        int initialStep, int sortOrder, double pixelCount,
                        ColorHistogram histogram, ColorBox* boxes, Palette* palette,
                        StatisticsForm form = StatisticsForm::cumulative);

// The stage: a box table from work memory around the build, then the
// palette's count. False, with nothing of the build allocated, when memory ran out.
[[nodiscard]] bool runPaletteStage(PaletteServices& services, const RealisationModel& model,
                                   int colorCount, int initialStep, int sortOrder,
                                   double pixelCount, ColorHistogram histogram, PaletteMap* map,
                                   Palette* palette);
