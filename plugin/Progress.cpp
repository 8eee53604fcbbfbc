/*
 * Turns item counts into positions on the fixed scale. After progressStart, each span is opened by
 * progressSpan, ticked, then closed by progressSpanEnd, which moves the base on so that the next
 * span continues from there.
 */
#include "plugin/Progress.h"

#include <cmath>

#include "plugin/PluginState.h"

namespace {

constexpr float percentToFraction = 0.01f;

}  // namespace

void reportProgress(PluginState* state, int32_t done, int32_t total) {
    FilterRecord* record = filterRecordOf(state);
    if (record->progressProc != nullptr) record->progressProc(done, total);
}

void progressStart(PluginState* state, ProgressScale* scale) {
    *scale = ProgressScale{};
    scale->base = 1.0f;
    reportProgress(state, 1, progressScale);
}

void progressSpan(ProgressScale* scale, int32_t percent, int32_t count, int32_t divisor) {
    // Integer division: 250 items with divisor 100 report at every second item, 60 items give 0
    // and report each time.
    scale->step = divisor != 0 ? count / divisor : 0;
    scale->spanSize = float(double(percent) * progressScale * double(percentToFraction));
    // 40 percent makes a span of 120 steps; over 60 items each is worth 2, so from base 1 item 30
    // reports 61.
    scale->perItem = count != 0 ? float(double(scale->spanSize) / count) : 0.0f;
}

void progressTick(PluginState* state, const ProgressScale& scale, int32_t item) {
    if (scale.step > 1 && item % scale.step != 0) return;
    double position = double(item) * double(scale.perItem) + double(scale.base);
    reportProgress(state, int32_t(std::trunc(position)), progressScale);
}

void progressSpanEnd(ProgressScale* scale) {
    scale->base = float(double(scale->base) + double(scale->spanSize));
}

void progressFinish(PluginState* state) { reportProgress(state, progressScale, progressScale); }
