// Every exit after the host checks goes through one release step, which also
// empties the rectangles and unlocks the parameter handle. The caches are
// sized for the filter rectangle, which is what the passes visit, so a host
// whose rectangle reaches outside the image cannot make a pass run past them.
#include "plugin/Run.h"

#include "palette/BoxSplitting.h"
#include "palette/Palette.h"
#include "passes/Adjustment.h"
#include "passes/Analysis.h"
#include "passes/ColorIndex.h"
#include "passes/ConditioningCache.h"
#include "passes/Output.h"
#include "platform/Win32.h"
#include "plugin/Alerts.h"
#include "plugin/Memory.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "plugin/Progress.h"
#include "plugin/RowLoop.h"
#include "plugin/Workers.h"
#include "resources/ResourceIds.h"
#include "ui/OptionsDialog.h"

namespace {

// Rows per task of the analysis passes' workers, at the least: fewer rows
// would cost more in starting workers than they save.
constexpr int32_t smallestRowsPerWorker = 8;

HGLOBAL handleValue(FilterRecord* record) { return static_cast<HGLOBAL>(record->parameters); }

void releasePlanes(PluginState* state) {
    for (uint8_t*& plane : state->buffers.cellPlanes) {
        releaseBuffer(state, plane);
        plane = nullptr;
    }
}

// The workers' own caches serve passes 1 and 2 only.
void releaseWorkerCaches(PassServices& services, RunBuffers& buffers) {
    if (buffers.workerCaches == nullptr) return;
    for (int32_t w = 1; w < buffers.workerCacheCount; ++w) services.releaseBuffer(buffers.workerCaches[w]);
    services.releaseBuffer(buffers.workerCaches);
    buffers.workerCaches = nullptr;
    buffers.workerCacheCount = 0;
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
    FilterRun run(state);

    record->outLoPlane = record->inLoPlane = 0;
    record->outHiPlane = record->inHiPlane = 2;
    record->inRect.left = record->filterRect.left;
    record->inRect.right = record->filterRect.right;
    setEmpty(&record->outRect);

    if (runSetUp(run) != noErr) return;
    PassContext passes = run.passes();
    CensusVerdict census = CensusVerdict::reduce;
    InputMeans inputMeans{};
    if (analyseImage(passes, &census, &inputMeans) != noErr) return;
    if (census == CensusVerdict::fewerColors) {
        // Nothing to gain from reducing: remind and stop without touching the image.
        showReminder(state, IDS_FEWER_COLORS);
        state->result = userCanceledErr;
        return;
    }
    if (countCells(passes, &inputMeans) != noErr) return;
    releaseWorkerCaches(run.services, state->buffers);
    if (buildPaletteStage(run) != noErr) return;
    PaletteAdjustment adjustment;
    if (adjustPalette(passes, inputMeans, &adjustment) != noErr) return;
    if (writeOutput(passes, &adjustment) != noErr) {
        // Hosts that ignore the result would show an untouched image and no
        // word of why: the diffusion buffers' failure is said like the others.
        if (state->result == memFullErr) reportError(state, IDS_OUT_OF_MEMORY);
        return;
    }
    showReminder(state, IDS_STILL_RGB);
}

}  // namespace

FilterRun::FilterRun(PluginState* runState)
    : state(runState), model{}, progress{}, workers(1), services(runState, &progress, &workers) {}

PassContext FilterRun::passes() {
    return {services, state->buffers, model, passAreaOf(filterRecordOf(state)->filterRect)};
}

int16_t runSetUp(FilterRun& run) {
    PluginState* state = run.state;
    RunBuffers& buffers = state->buffers;
    FilterRecord* record = filterRecordOf(state);
    GlobalLock(handleValue(record));
    run.model = colorModelFor(parametersOf(record));
    GlobalUnlock(handleValue(record));
    progressStart(state, &run.progress);

    buffers.histogram = createHistogram(run.services);
    if (buffers.histogram == nullptr) {
        reportError(state, IDS_OUT_OF_MEMORY);
        return state->result;
    }
    const uint32_t pixels = uint32_t(rectanglePixels(record->filterRect));
    bool planesMade = true;
    // Not cleared: pass 1 writes every byte of the planes before anything
    // reads them, and a run whose pass 1 stops reads them no more.
    for (uint8_t*& plane : buffers.cellPlanes) {
        plane = static_cast<uint8_t*>(allocateBuffer(state, pixels));
        planesMade = planesMade && plane != nullptr;
    }
    // Pass 1 makes the colour index, or else the Lab buffer (Analysis.cpp).
    if (!planesMade) releasePlanes(state);
    // Workers only for the planes; without them the passes follow the host's rows,
    // conditioning them through the cache. With the planes, the pass that
    // conditions them makes the caches it needs.
    if (planesMade) {
        run.workers.setCount(workerCountFor(rectangleRows(record->filterRect) / smallestRowsPerWorker));
        // Pass 1 fills the planes row by row on the host's thread; their
        // pages are faulted in here, on all the workers.
        for (uint8_t* plane : buffers.cellPlanes) run.services.preparePages(plane, pixels);
    } else {
        buffers.conditioningCache = createConditioningCache(run.services, run.model.settings, pixels);
    }
    return state->result;
}

int16_t buildPaletteStage(FilterRun& run) {
    PluginState* state = run.state;
    RunBuffers& buffers = state->buffers;
    FilterRecord* record = filterRecordOf(state);
    const int64_t pixels = int64_t(record->imageSize.h) * record->imageSize.v;
    const WorkingSettings& settings = run.model.settings;
    const RealisationModel model = {run.model.labRange, run.model.transforms.inverse,
                                    settings.darkLinear, settings.gammaRatio};
    if (!runPaletteStage(run.services, model, settings.colorCount, settings.initialStep,
                         settings.sortOrder, double(pixels), buffers.histogram, &buffers.paletteMap,
                         &buffers.palette)) {
        reportError(state, IDS_OUT_OF_MEMORY);
        return state->result;
    }
    progressFinish(state);
    return state->result;
}

void releaseRunBuffers(PluginState* state) {
    // Memory only: no progress is reported from here.
    ProgressScale unused{};
    RunServices services(state, &unused);
    RunBuffers& buffers = state->buffers;
    releaseBuffer(state, buffers.labBuffer);
    buffers.labBuffer = nullptr;
    releaseColorIndex(services, buffers.colorIndex);
    buffers.colorIndex = nullptr;
    releaseHistogram(services, buffers.histogram);
    buffers.histogram = nullptr;
    releasePlanes(state);
    releasePaletteMap(services, buffers.paletteMap);
    buffers.paletteMap = nullptr;
    releaseBuffer(state, buffers.palette.R);
    buffers.palette.R = buffers.palette.G = buffers.palette.B = nullptr;
    releaseWorkerCaches(services, buffers);
    releaseBuffer(state, buffers.conditioningCache);
    buffers.conditioningCache = nullptr;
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
