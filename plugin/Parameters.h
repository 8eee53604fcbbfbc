// The block behind the host's parameter handle, and the Parameters selector
// that makes it.
#pragma once

#include "parameters/FilterParameters.h"
#include "plugin/FilterRecord.h"

struct PluginState;

// The block behind the record's handle, or none.
FilterParameters* parametersOf(FilterRecord* record);

// The Parameters selector: makes the block when the host has none (defaults),
// then marks the dialog pending. Result -108 when the block cannot be had.
void parametersSelector(PluginState* state);
