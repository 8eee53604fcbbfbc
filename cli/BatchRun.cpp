// The workers start after the module is loaded and the block is built, so
// that each starts from the same settings without reading them again; the
// checks that can fail for the whole batch come before the first worker.
#include "cli/BatchRun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/OutputFile.h"

namespace cli {

int runBatchForm(const CommandLine& line, const ParameterBlock& block, Console& console,
                 bool drawBar, const ReduceFile& reduce) {
    std::string error;
    if (!line.saveParamsFile.empty() && !canCreateFile(line.saveParamsFile, &error)) {
        console.error("--save-params: " + error);
        return exitInputOutput;
    }
    // With no file to write, --out-dir is not made: each is refused as its
    // turn would have refused it.
    if (std::none_of(line.batchFiles.begin(), line.batchFiles.end(), hasOutputFormat)) {
        for (const BatchFile& file : line.batchFiles)
            console.error("OUTPUT must end in .png or .ppm, which chooses its format (or give "
                          "--format png or ppm): " + file.output);
        return exitUsage;
    }
    if (!makeDirectory(line.batch.outDir, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    const int jobs = line.batch.jobs > 0 ? line.batch.jobs : availableCores();
    const int status = runBatch(line.batchFiles, jobs, console, drawBar, reduce);
    if (status == exitSuccess && !line.saveParamsFile.empty()) {
        OutputFile paramsOutput(line.saveParamsFile);
        if (!paramsOutput.write(std::vector<uint8_t>(block.begin(), block.end()), &error) ||
            !commitAll({&paramsOutput}, &error)) {
            console.error("--save-params: " + error);
            return exitInputOutput;
        }
    }
    return status;
}

}  // namespace cli
