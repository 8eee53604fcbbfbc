// A row call of pass k comes before its row is asked for: k whole passes
// have been served, plus `done` rows of its own. Any other call is the
// palette's scale, which runs while exactly two passes are complete, or the
// set-up before the first row.
#include "lib/Stages.h"

namespace zelvo_library {

namespace {

constexpr int rowPasses = 4;
constexpr zelvo_stage passStages[rowPasses] = {ZELVO_STAGE_ANALYSIS, ZELVO_STAGE_COUNTING,
                                               ZELVO_STAGE_ADJUSTMENT, ZELVO_STAGE_OUTPUT};

}  // namespace

zelvo_progress stageOf(int32_t done, int32_t total, int64_t rowsServed, int32_t rows) {
    zelvo_progress progress{};
    progress.done = unsigned(done < 0 ? 0 : done);
    progress.total = unsigned(total < 0 ? 0 : total);
    progress.stage = ZELVO_STAGE_SETUP;
    if (rows <= 0) return progress;
    const int64_t pass = rowsServed / rows;
    if (total == rows && pass < rowPasses && rowsServed - pass * rows == done) {
        progress.stage = passStages[pass];
        progress.stage_done = unsigned(done);
        progress.stage_total = unsigned(rows);
    } else if (rowsServed == 2 * int64_t(rows)) {
        progress.stage = ZELVO_STAGE_PALETTE;
        progress.stage_done = progress.done;
        progress.stage_total = progress.total;
    } else if (rowsServed > 0) {
        // No row's call: it belongs to the pass being served (or about to be).
        progress.stage = passStages[pass < rowPasses ? pass : rowPasses - 1];
    }
    return progress;
}

}  // namespace zelvo_library
