// The workers are forked after the module is loaded and the block is built,
// so that each starts from the same settings without reading them again; the
// checks that can fail for the whole batch come before the first fork.
#include "cli/BatchRun.h"

#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/OutputFile.h"

namespace cli {

int runBatchForm(CommandLine* line, const ParameterBlock& block, Console& console, bool drawBar) {
    std::string error;
    if (!line->saveParamsFile.empty() && !canCreateFile(line->saveParamsFile, &error)) {
        console.error("--save-params: " + error);
        return exitInputOutput;
    }
    if (!makeDirectory(line->batch.outDir, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    const BatchFile* mine = nullptr;
    const int jobs = line->batch.jobs > 0 ? line->batch.jobs : availableCores();
    const int status = runBatch(line->batchFiles, jobs, console, drawBar, &mine);
    if (mine == nullptr) {
        if (status == exitSuccess && !line->saveParamsFile.empty()) {
            OutputFile paramsOutput(line->saveParamsFile);
            if (!paramsOutput.write(std::vector<uint8_t>(block.begin(), block.end()), &error) ||
                !commitAll({&paramsOutput}, &error)) {
                console.error("--save-params: " + error);
                return exitInputOutput;
            }
        }
        return status;
    }
    line->input = mine->input;  // this worker's file, done as a single-file run
    line->output = mine->output;
    line->saveParamsFile.clear();
    return continueRun;
}

}  // namespace cli
