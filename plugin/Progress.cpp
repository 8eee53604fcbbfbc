// The scale's values are held as 32-bit floats; the tick position is formed
// in double from them and truncated.
#include "plugin/Progress.h"

#include <cmath>

#include "plugin/PluginState.h"

namespace {

constexpr float percentToFraction = 0.01f;

float progressBase = 0.0f;
float progressSpanSize = 0.0f;
float progressPerItem = 0.0f;
int32_t progressStep = 0;

}  // namespace

void reportProgress(PluginState* state, int32_t done, int32_t total) {
    FilterRecord* record = filterRecordOf(state);
    if (record->progressProc != nullptr) record->progressProc(done, total);
}

void progressStart(PluginState* state) {
    progressBase = 1.0f;
    reportProgress(state, 1, progressScale);
}

void progressSpan(int32_t percent, int32_t count, int32_t divisor) {
    progressStep = divisor != 0 ? count / divisor : 0;
    progressSpanSize = float(double(percent) * progressScale * double(percentToFraction));
    progressPerItem = count != 0 ? float(double(progressSpanSize) / count) : 0.0f;
}

void progressTick(PluginState* state, int32_t item) {
    if (progressStep > 1 && item % progressStep != 0) return;
    double position = double(item) * double(progressPerItem) + double(progressBase);
    reportProgress(state, int32_t(std::trunc(position)), progressScale);
}

void progressSpanEnd() { progressBase = float(double(progressBase) + double(progressSpanSize)); }

void progressFinish(PluginState* state) { reportProgress(state, progressScale, progressScale); }

float progressBaseValue() { return progressBase; }
