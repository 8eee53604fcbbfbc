// zelvocolor: reduces a PNG, JPEG or PPM image to at most N colours through the
// native Zelvo Color module, run through the library (lib/zelvocolor.h),
// which loads it and drives it with a host of its own exactly as a host
// drives the filter: the Parameters selector for the defaults (or a saved
// block), the command line's values written into the block with the dialog
// not pending, then Prepare, Start, Continue while a rectangle is requested,
// and Finish. The plug-in's message boxes reach us through the library and
// become notices on standard error; its output rows reach the PNG encoder
// while the run goes on.
//
// With --out-dir it reduces several files at once, each on a worker thread,
// every run a reduction of its own over the one loaded module (cli/Batch.h).
//
// Each stage has a file of its own, in the order of the run: the command
// line (cli/Options.h), the parameter block (cli/Settings.h), the module and
// the filter's run (cli/PluginRun.h), the batch form (cli/BatchRun.h), the
// input (cli/Input.h) and the files written (cli/Output.h). A stage returns
// exitSuccess to go on, or the status to end with; the command line, which
// can also end the run successfully (the help), says "go on" with
// continueRun.
//
// Exit statuses (cli/ExitStatus.h): 0 success (also when the image already
// had no more colours than requested and is written unchanged); 1 bad usage
// or a value out of its range; 2 unreadable, corrupt or unsupported input, or
// unwritable output; 3 out of memory; 4 any other result of the plug-in or
// the host.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include <unistd.h>

#include "cli/BatchRun.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Input.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/OutputFile.h"
#include "cli/PluginRun.h"
#include "cli/PpmStream.h"
#include "cli/RowEncoder.h"
#include "cli/RunFiles.h"
#include "cli/RunProgress.h"
#include "cli/Settings.h"
#include "parameters/FilterParameters.h"

namespace {

// --verbose: what was read, and what was written from it.
std::string describeInput(const std::string& name, const cli::InputImage& input) {
    const host::Image& image = input.image;
    const Rect16 whole{0, 0, int16_t(image.height), int16_t(image.width)};
    const int colors = cli::countColors(image, whole, 1 << 24);
    return name + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) + " " +
           input.kind + ", " + std::to_string(colors) + (colors == 1 ? " colour" : " colours");
}

std::string describeOutput(const cli::CommandLine& line, const cli::OutputTargets& targets,
                           const zelvo_image& image, const cli::ParameterBlock& block,
                           std::chrono::steady_clock::time_point start) {
    const Rect16 whole{0, 0, int16_t(image.height), int16_t(image.width)};
    const int colors = cli::countColors(image, whole, 1 << 24);
    const int requested = cli::blockField(block, offsetof(FilterParameters, numberOfColors));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    const std::string name = line.output == "-" ? "standard output" : line.output;
    return "wrote " + name + ": " + targets.written + ", " + std::to_string(targets.writtenBytes) +
           " bytes; " + std::to_string(colors) + (colors == 1 ? " colour (" : " colours (") +
           std::to_string(requested) + " requested); " + time + " in all";
}

// One file, as the single-file form does it and as each worker of a batch
// does its own: the targets, the input, the filter's run on `plugin`'s
// module, the files written.
int reduceFile(const cli::CommandLine& line, const cli::ParameterBlock& block,
               const cli::Plugin& plugin, cli::Console& console) {
    const auto start = std::chrono::steady_clock::now();
    cli::OutputTargets targets;
    int status = cli::prepareOutput(line, console, &targets);
    if (status != cli::exitSuccess) return status;

    cli::RunProgress progress;
    const std::function<void()> showProgress = [&]() {
        console.progress(progress.fraction(), cli::stageName(progress.stage()));
    };
    showProgress();
    cli::InputImage input;
    Rect16 rect{0, 0, 0, 0};
    if ((status = cli::readInput(line, console, &input, &rect)) != cli::exitSuccess) return status;
    if (line.verbose) console.notice(describeInput(cli::inputName(line.input), input));

    // A PNG is compressed in bands on the encoder pool as the rows come, and
    // a PPM file written as they come; both read the result's rows, so they
    // go before the result.
    cli::Result result;
    std::unique_ptr<cli::RowEncoder> encoder;
    std::unique_ptr<cli::PpmStream> stream;
    cli::RowSink* rows = nullptr;
    if (targets.png) {
        encoder.reset(new cli::RowEncoder(input.image.width, input.image.height,
                                          input.image.planes, line.indexed));
        rows = encoder.get();
    } else if (targets.image) {
        stream.reset(new cli::PpmStream(targets.image.get(), input.image.width,
                                        input.image.height, input.image.planes));
        rows = stream.get();
    }
    status = cli::runFilter(line, block, plugin, console, std::move(input), rect, progress,
                            showProgress, rows, &result);
    if (status != cli::exitSuccess) return status;

    zelvo_image output{};
    zelvo_result_image(result.get(), &output, nullptr);
    progress.startWriting();
    showProgress();
    status = cli::writeOutput(line, console, block, output, &encoder, &stream, &targets);
    if (status != cli::exitSuccess) return status;
    progress.finish();
    showProgress();
    if (line.verbose) console.notice(describeOutput(line, targets, output, block, start));
    return cli::exitSuccess;
}

int run(int argc, char** argv) {
    cli::CommandLine line;
    int status = cli::parseCommandLine(argc, argv, &line);
    if (status != cli::continueRun) return status;
    const bool terminal = cli::terminalTakesEscapes(STDERR_FILENO);
    cli::Console console(line.quiet, terminal);
    if ((status = cli::checkUsage(&line, console)) != cli::exitSuccess) return status;

    cli::ParameterBlock block{};
    if ((status = cli::readSavedBlock(line, console, &block)) != cli::exitSuccess) return status;
    cli::Plugin plugin;
    if ((status = cli::loadPlugin(line.modulePath, console, &plugin)) != cli::exitSuccess)
        return status;
    if ((status = cli::completeBlock(line, console, plugin.module, &block)) != cli::exitSuccess)
        return status;

    if (!line.batchForm()) return reduceFile(line, block, plugin, console);
    // Every worker reduces its file over the one module, each run with a
    // host of its own.
    const cli::ReduceFile reduce = [&](const cli::BatchFile& file, cli::Console& own) {
        cli::CommandLine one = line;
        one.input = file.input;
        one.output = file.output;
        one.saveParamsFile.clear();  // the batch writes it once, at the end
        return reduceFile(one, block, plugin, own);
    };
    return cli::runBatchForm(line, block, console, terminal && !line.quiet, reduce);
}

}  // namespace

int main(int argc, char** argv) {
    cli::removePendingFilesOnSignals();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelvocolor: out of memory\n");
        return cli::exitOutOfMemory;
    }
}
