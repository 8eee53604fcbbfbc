// The palette code's services over a plug-in state: its work memory and its
// progress reports, for the length of one call.
#pragma once

#include "palette/PaletteServices.h"

struct PluginState;

class RunServices final : public PaletteServices {
public:
    explicit RunServices(PluginState* state) : state_(state) {}

    void* allocateClearedArray(uint32_t count, uint32_t elementSize) override;
    void releaseBuffer(void* buffer) override;
    void progressSpan(int32_t percent, int32_t count, int32_t divisor) override;
    void progressTick(int32_t item) override;
    void progressSpanEnd() override;

private:
    PluginState* state_;
};
