// The services of one run over its plug-in state: work memory from the
// memory service, progress on the run's scale, the host's rows through the
// row loop, and the workers. The palette stage and the passes see only their
// own interfaces of it.
#pragma once

#include "palette/PaletteServices.h"
#include "passes/PassServices.h"
#include "plugin/Progress.h"

struct PluginState;
class WorkerPool;

class RunServices final : public PaletteServices, public PassServices {
public:
    // `workers`: the run's pool, or none for the caller's thread alone.
    RunServices(PluginState* state, ProgressScale* progress, WorkerPool* workers = nullptr)
        : state_(state), progress_(progress), workers_(workers) {}

    void* allocateBuffer(uint32_t size) override;
    void* allocateClearedBuffer(uint32_t size) override;
    void* allocateClearedArray(uint32_t count, uint32_t elementSize) override;
    void releaseBuffer(void* buffer) override;
    void preparePages(void* buffer, uint32_t size) override;

    void progressSpan(int32_t percent, int32_t count, int32_t divisor) override;
    void progressTick(int32_t item) override;
    void progressSpanEnd() override;

    int16_t walkRows(RowPass& pass) override;
    int workerCount() const override;
    void runTasks(int workers, int32_t tasks, TaskFunction task, void* context) override;
    void waitUntilAtLeast(const std::atomic<int32_t>& value, int32_t least) override;

private:
    PluginState* state_;
    ProgressScale* progress_;
    WorkerPool* workers_;
};
