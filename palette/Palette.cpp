/*
 * Drives the palette build from histogram to finished palette, with one box table passed through
 * every step. Splitting fills the boxes, the keys are computed, the boxes are sorted, and
 * realisation turns them into colours and the cell map. The keys must exist before sorting, since
 * the HSV order reads them, and sorting must come before realisation, since a box's position
 * becomes its palette index.
 */
#include "palette/Palette.h"

#include "palette/BoxSplitting.h"
#include "palette/CumulativeHistogram.h"
#include "palette/PaletteOrdering.h"
#include "palette/PaletteServices.h"
#include "palette/Realisation.h"

PaletteMap buildPalette(PaletteServices& services, const RealisationModel& model, int colorCount,
                        int initialStep, int sortOrder, double pixelCount,
                        ColorHistogram histogram, ColorBox* boxes, Palette* palette,
                        StatisticsForm form) {
    HistogramWalk walk(histogram);
    int boxCount;
    if (form == StatisticsForm::cumulative) {
        // Scoped to this block, so the corner table is given back before realisation asks for its
        // own memory.
        CumulativeHistogram tables(services, histogram);
        const CellStatistics& stats =
            tables.ready() ? static_cast<const CellStatistics&>(tables) : walk;
        boxCount = splitBoxes(services, stats, colorCount, initialStep, pixelCount, boxes);
    } else {
        boxCount = splitBoxes(services, walk, colorCount, initialStep, pixelCount, boxes);
    }
    computeKeys(boxCount, boxes);
    orderBoxes(boxCount, boxes, sortOrder);
    return realisePalette(services, model, colorCount, boxCount, boxes, palette);
}

bool runPaletteStage(PaletteServices& services, const RealisationModel& model, int colorCount,
                     int initialStep, int sortOrder, double pixelCount, ColorHistogram histogram,
                     PaletteMap* map, Palette* palette) {
    auto* boxes = static_cast<ColorBox*>(
        services.allocateClearedArray(uint32_t(colorCount), sizeof(ColorBox)));
    if (boxes == nullptr) return false;
    *map = buildPalette(services, model, colorCount, initialStep, sortOrder, pixelCount, histogram,
                        boxes, palette);
    // Released on success and failure alike: the map and the palette block hold no pointers into
    // the boxes.
    services.releaseBuffer(boxes);
    if (*map == nullptr) return false;
    // The count is the requested number of colours, even when splitting produced fewer boxes.
    palette->count = colorCount;
    return true;
}
