// The gate through which every image pixel enters Lab: luma and colour
// differences clamped to the user's thresholds, near-black and near-white
// forced to fixed greys, whole levels (optionally summed into `inputSums`),
// the run's gamma, then the run's forward transform.
#pragma once

#include <cstdint>

#include "color/LabTransforms.h"

// R, G, B: levels 0–255 as floats. `accumulate` adds the conditioned whole
// levels to `workingSettings.inputSums` (pass 1 only).
LabColor conditionPixel(float R, float G, float B, bool accumulate);

// The steps of conditionPixel, for callers that keep results per colour or
// per level: the whole levels (never negative), the linearised level with the
// run's gamma, and the transform of three linearised levels.
struct ConditionedLevels {
    int32_t R, G, B;
};
ConditionedLevels conditionedLevels(float R, float G, float B);
float linearisedLevel(int32_t level);
LabColor labOfLinearised(float r, float g, float b);
