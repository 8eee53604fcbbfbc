// The batch form of a run once its settings are known: --save-params is
// checked to be writable and DIR is made, then every file goes to a worker
// process of its own (cli/Batch.h). The batch process ends with the worst
// status of all files and writes --save-params only when every file
// succeeded; a worker goes on with its one file as a single-file run would.
#pragma once

#include "cli/BlockSettings.h"

namespace cli {

class Console;
struct CommandLine;

// In the batch process: the status to end with. In a worker: continueRun,
// with `line`'s INPUT and OUTPUT set to the worker's file and --save-params
// left to the batch process.
int runBatchForm(CommandLine* line, const ParameterBlock& block, Console& console, bool drawBar);

}  // namespace cli
