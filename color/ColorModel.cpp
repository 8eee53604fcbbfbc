/*
 * Builds a run's starting model; the settings come first because they choose the transforms.
 */
#include "color/ColorModel.h"

ColorModel colorModelFor(const FilterParameters* parameters) {
    ColorModel model{};
    model.settings = deriveWorkingSettings(parameters);
    model.transforms = selectTransforms(model.settings.standardCie);
    model.labRange = startedLabRange();
    return model;
}
