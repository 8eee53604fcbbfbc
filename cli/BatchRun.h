// The batch form of a run once its settings are known: --save-params is
// checked to be writable and DIR is made, then every file goes to a worker
// of its own (cli/Batch.h), which reduces it as a single-file run would. The
// batch ends with the worst status of all files and writes --save-params only
// when every file succeeded.
#pragma once

#include "cli/Batch.h"
#include "cli/BlockSettings.h"

namespace cli {

class Console;
struct CommandLine;

// The status to end with.
int runBatchForm(const CommandLine& line, const ParameterBlock& block, Console& console,
                 bool drawBar, const ReduceFile& reduce);

}  // namespace cli
