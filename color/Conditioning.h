// The gate through which every image pixel enters Lab: luma and colour
// differences clamped to the user's thresholds, near-black and near-white
// forced to fixed greys, whole levels, the run's gamma, then the run's
// forward transform. It reads the run's settings and transform and writes
// nothing: a pass that wants the levels' sums adds them up itself.
#pragma once

#include <cstdint>

#include "color/ColorModel.h"

// The whole levels of a conditioned pixel, never negative.
struct ConditionedLevels {
    int32_t R, G, B;
};

struct ConditionedPixel {
    ConditionedLevels levels;  // what pass 1 sums for the colour compensation
    LabColor lab;
};

// R, G, B: levels 0–255 as floats.
ConditionedPixel conditionPixel(const ColorModel& model, float R, float G, float B);

// The steps of conditionPixel, for callers that keep results per colour or
// per level: the whole levels, the linearised level with the run's gamma,
// and the run's transform of three linearised levels.
ConditionedLevels conditionedLevels(const WorkingSettings& settings, float R, float G, float B);
float linearisedLevel(const WorkingSettings& settings, int32_t level);
LabColor labOfLinearised(ForwardTransform forward, float r, float g, float b);
