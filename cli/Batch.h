// Batch runs: `zelvocolor [OPTIONS] --out-dir DIR INPUT...` reduces every
// INPUT into DIR with the same settings, several files at once.
//
// Each file runs on a worker thread of its own, with a host of its own over
// the one loaded module (a run keeps all its values in its own records), once
// the options are checked and the parameter block is built. A worker reports
// through a pipe (see Console::reportTo) that the batch's thread reads: it
// prints one line per failed file, draws the one progress bar of the whole
// batch and ends with the worst (highest) status of all files. A file whose
// worker cannot start waits for a running one to end; only when none runs is
// it given up.
#pragma once

#include <functional>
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

// Does one file as a single-file run would, reporting to `console` (the
// worker's own), and returns that run's status. Called on worker threads.
using ReduceFile = std::function<int(const BatchFile& file, Console& console)>;

// Runs the files on up to `jobs` workers and returns the worst status once
// every worker has ended.
int runBatch(const std::vector<BatchFile>& files, int jobs, Console& console, bool drawBar,
             const ReduceFile& reduce);

// Whether the output's name ends in .png or .ppm (any case), which chooses
// its format; a file whose name does not is refused when its turn comes.
bool hasOutputFormat(const BatchFile& file);

// Makes the output directory when it does not exist.
bool makeDirectory(const std::string& path, std::string* error);

// Whether a file could be written at this path (a regular file or none, in a
// directory we may write to): --save-params of a batch is written only at
// its end, after every output.
bool canCreateFile(const std::string& path, std::string* error);

// Cores this process may run on (at least 1).
int availableCores();

}  // namespace cli
