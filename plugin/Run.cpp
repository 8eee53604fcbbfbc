// Every exit after the host checks goes through one release step, which also
// empties the rectangles and unlocks the parameter handle. The caches are
// sized for the filter rectangle, which is what the passes visit, so a host
// whose rectangle reaches outside the image cannot make a pass run past them.
#include "plugin/Run.h"

#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "palette/BoxSplitting.h"
#include "palette/Palette.h"
#include "passes/Adjustment.h"
#include "passes/Analysis.h"
#include "passes/ColorIndex.h"
#include "passes/ConditioningCache.h"
#include "passes/Output.h"
#include "platform/Win32.h"
#include "plugin/Alerts.h"
#include "plugin/Parameters.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/Progress.h"
#include "plugin/RowLoop.h"
#include "plugin/RunServices.h"
#include "resources/ResourceIds.h"
#include "ui/OptionsDialog.h"

namespace {

// Rows per task of the analysis passes' workers, at the least: fewer rows
// would cost more in starting workers than they save.
constexpr int32_t smallestRowsPerWorker = 8;

HGLOBAL handleValue(FilterRecord* record) { return static_cast<HGLOBAL>(record->parameters); }

void releasePlanes(PluginState* state) {
    for (uint8_t*& plane : state->cellPlanes) {
        releaseBuffer(state, plane);
        plane = nullptr;
    }
}

// The options dialog when the block asks for it; Cancel stops the run.
int16_t dialogStage(PluginState* state, FilterParameters* parameters) {
    if (parameters->dialogPending) {
        INT_PTR answer =
            runOptionsDialog(moduleInstance, ownerWindow(filterRecordOf(state)->platformData),
                             parameters);
        if (answer == IDCANCEL || answer == -1) state->result = userCanceledErr;
        parameters->dialogPending = 0;
    }
    return state->result;
}

// Steps from the dialog to the reminder; returns at the first failure.
void runStages(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    if (dialogStage(state, parametersOf(record)) != noErr) return;

    record->outLoPlane = record->inLoPlane = 0;
    record->outHiPlane = record->inHiPlane = 2;
    record->inRect.left = record->filterRect.left;
    record->inRect.right = record->filterRect.right;
    setEmpty(&record->outRect);

    if (runSetUp(state) != noErr) return;
    CensusVerdict census = CensusVerdict::reduce;
    InputMeans inputMeans{};
    if (analyseImage(state, &census, &inputMeans) != noErr) return;
    if (census == CensusVerdict::fewerColors) {
        // Nothing to gain from reducing: remind and stop without touching the image.
        showReminder(state, IDS_FEWER_COLORS);
        state->result = userCanceledErr;
        return;
    }
    if (countCells(state, &inputMeans) != noErr) return;
    if (buildPaletteStage(state) != noErr) return;
    PaletteAdjustment adjustment;
    if (adjustPalette(state, inputMeans, &adjustment) != noErr) return;
    if (writeOutput(state, &adjustment) != noErr) {
        // Hosts that ignore the result would show an untouched image and no
        // word of why: the diffusion buffers' failure is said like the others.
        if (state->result == memFullErr) reportError(state, IDS_OUT_OF_MEMORY);
        return;
    }
    showReminder(state, IDS_STILL_RGB);
}

}  // namespace

int16_t runSetUp(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    GlobalLock(handleValue(record));
    deriveWorkingSettings(parametersOf(record));
    GlobalUnlock(handleValue(record));
    selectTransforms(workingSettings.standardCie);
    progressStart(state);

    RunServices services(state);
    state->histogram = createHistogram(services);
    if (state->histogram == nullptr) {
        reportError(state, IDS_OUT_OF_MEMORY);
        return state->result;
    }
    const uint32_t pixels = uint32_t(rectanglePixels(record->filterRect));
    bool planesMade = true;
    for (uint8_t*& plane : state->cellPlanes) {
        plane = static_cast<uint8_t*>(allocateClearedArray(state, pixels, 1));
        planesMade = planesMade && plane != nullptr;
    }
    // Pass 1 makes the colour index, or else the Lab buffer (Analysis.cpp).
    if (!planesMade) releasePlanes(state);
    // Workers only for the planes; without them the passes follow the host's rows.
    const int workers =
        planesMade ? workerCountFor(rectangleRows(record->filterRect) / smallestRowsPerWorker) : 1;
    // The other workers' caches only if the colour index cannot be had (Analysis.cpp).
    state->workerCount = workers;
    state->conditioningCaches[0] = createConditioningCache(state, pixels / uint32_t(workers));
    return state->result;
}

int16_t buildPaletteStage(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    const int64_t pixels = int64_t(record->imageSize.h) * record->imageSize.v;
    const WorkingSettings& settings = workingSettings;
    RunServices services(state);
    const RealisationModel model = {labRange, inverseTransform, settings.darkLinear,
                                    settings.gammaRatio};
    if (!runPaletteStage(services, model, settings.colorCount, settings.initialStep,
                         settings.sortOrder, double(pixels), state->histogram, &state->paletteMap,
                         &state->palette)) {
        reportError(state, IDS_OUT_OF_MEMORY);
        return state->result;
    }
    progressFinish(state);
    return state->result;
}

void releaseRunBuffers(PluginState* state) {
    RunServices services(state);
    releaseBuffer(state, state->labBuffer);
    state->labBuffer = nullptr;
    releaseColorIndex(state, state->colorIndex);
    state->colorIndex = nullptr;
    releaseHistogram(services, state->histogram);
    state->histogram = nullptr;
    releasePlanes(state);
    releasePaletteMap(services, state->paletteMap);
    state->paletteMap = nullptr;
    releaseBuffer(state, state->palette.R);
    state->palette.R = state->palette.G = state->palette.B = nullptr;
    for (ConditioningCache*& cache : state->conditioningCaches) {
        releaseBuffer(state, cache);
        cache = nullptr;
    }
    state->workerCount = 0;
}

void runStart(PluginState* state) {
    FilterRecord* record = filterRecordOf(state);
    if (parametersOf(record) == nullptr) {
        // No Parameters call came first: make the block as it would have.
        parametersSelector(state);
        if (state->result != noErr) return;
    }
    GlobalLock(handleValue(record));
    state->useHostBuffers = hostBuffersUsable(record->bufferProcs);
    if (!advanceStateAvailable(record->advanceState)) {
        state->result = 1;
    } else if (record->isFloating) {
        reportError(state, IDS_FLOATING_SELECTION);
    } else {
        runStages(state);
    }
    releaseRunBuffers(state);
    setEmpty(&record->inRect);
    setEmpty(&record->outRect);
    GlobalUnlock(handleValue(record));
}
