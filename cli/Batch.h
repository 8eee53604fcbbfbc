// Batch runs: `zelvocolor [OPTIONS] --out-dir DIR INPUT...` reduces every
// INPUT into DIR with the same settings, several files at once.
//
// Each file runs in a worker process of its own, forked once the options are
// checked and the parameter block is built: the plug-in keeps module-wide
// state and our host reaches its callbacks through one process-wide active
// host, so two runs must never share a process. A worker reports to the batch
// process through a pipe (see Console::reportTo); the batch process prints one
// line per failed file, draws the one progress bar of the whole batch and
// ends with the worst (highest) status of all files.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

class Console;

struct BatchOptions {
    std::string outDir;
    std::string suffix;
    int jobs = 0;  // 0: the number of cores this process may use
};

// Registers --out-dir, --suffix and -j/--jobs.
void addBatchOptions(CLI::App& app, BatchOptions* options);

struct BatchFile {
    std::string input;
    std::string output;
};

// DIR/NAME for every INPUT, or DIR/STEM SUFFIX EXT with a suffix ("a.png",
// "-16" gives "a-16.png"). With a `format` ("png" or "ppm") every output
// takes its extension instead of its input's; without one, a JPEG input's
// (.jpg, .jpeg, any case) becomes .png, the tool writing no JPEG. Fails when
// two inputs would write one name, or the suffix holds a '/'. (Whether an
// output is an input is cli/RunFiles.h's check, over all the files of the
// run.)
bool batchFiles(const std::vector<std::string>& inputs, const BatchOptions& options,
                const std::string& format, std::vector<BatchFile>* files, std::string* error);

// Runs the files on up to `jobs` workers. In the batch process it returns the
// worst status once every worker has ended. In a worker it returns -1 with
// `*mine` set to the worker's file and `console` reporting to the batch
// process; the worker then does its file as a single-file run would and exits
// with that run's status.
int runBatch(const std::vector<BatchFile>& files, int jobs, Console& console, bool drawBar,
             const BatchFile** mine);

// Makes the output directory when it does not exist.
bool makeDirectory(const std::string& path, std::string* error);

// Whether a file could be written at this path (a regular file or none, in a
// directory we may write to): --save-params of a batch is written only at
// its end, after every output.
bool canCreateFile(const std::string& path, std::string* error);

// Cores this process may run on (at least 1).
int availableCores();

}  // namespace cli
