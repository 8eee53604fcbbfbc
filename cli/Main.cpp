// zelvocolor: reduces a PNG or PPM image to at most N colours through the
// native Zelvo Color module, loaded with dlopen and driven by our host exactly
// as a host drives the filter: the Parameters selector for the defaults (or a
// saved block), the command line's values written into the block with the
// dialog not pending, then Prepare, Start, Continue while a rectangle is
// requested, and Finish. The plug-in's message boxes reach us through the
// module's message sink and become notices on standard error.
//
// With --out-dir it reduces several files, each in a worker process of its
// own (cli/Batch.h).
//
// Exit statuses: 0 success (also when the image already had no more colours
// than requested and is written unchanged); 1 bad usage or a value out of its
// range; 2 unreadable, corrupt or unsupported input, or unwritable output;
// 3 out of memory; 4 any other result of the plug-in or the host.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <dlfcn.h>
#include <unistd.h>

#include "cli/Batch.h"
#include "cli/BlockSettings.h"
#include "cli/Console.h"
#include "cli/ImageFiles.h"
#include "cli/MessageTexts.h"
#include "cli/OutputFile.h"
#include "cli/RowEncoder.h"
#include "cli/RunFiles.h"
#include "cli/RunProgress.h"
#include "cli/Usage.h"
#include "host/Host.h"
#include "platform/MessageSink.h"
#include "parameters/FilterParameters.h"
#include "resources/ResourceIds.h"
#include "ui/TypedValues.h"

namespace {

enum ExitStatus {
    exitSuccess = 0,
    exitUsage = 1,
    exitInputOutput = 2,
    exitOutOfMemory = 3,
    exitPluginResult = 4,
};

constexpr const char* moduleFileName = "ZelvoColor.so";

struct Arguments {
    std::vector<std::string> files;  // INPUT OUTPUT, or with --out-dir the inputs
    cli::BatchOptions batch;
    std::string input;
    std::string output;
    std::vector<std::string> valueTexts;  // one per cli::valueOptions() entry
    std::vector<bool> valueGiven;
    std::string shading;
    std::string sort;
    bool standardCie = false;
    bool noDarkLinear = false;
    bool noCompensate = false;
    std::string rect;
    std::string paramsFile;
    std::string saveParamsFile;
    bool indexed = false;
    bool force = false;
    bool quiet = false;
    std::string maxPixels;
    std::string plugin;
};

// What the message sink sees during the run.
struct SinkContext {
    cli::Console* console;
    bool sawFewerColorsReminder = false;
};

int messageSink(const char* text, const char* caption, unsigned, void* context) {
    auto* sink = static_cast<SinkContext*>(context);
    const std::string message = text != nullptr ? text : "";
    if (message == cli::stillRgbReminderText()) return cli::messageBoxAnswerYes;
    if (message == cli::fewerColorsReminderText()) {
        sink->sawFewerColorsReminder = true;  // the tool says it as a statement
        return cli::messageBoxAnswerYes;
    }
    if (!message.empty())
        sink->console->notice(message);
    else
        sink->console->notice(std::string("a message box without text") +
                              (caption != nullptr ? std::string(" (") + caption + ")" : ""));
    return cli::messageBoxAnswerYes;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    if (text.size() < length) return false;
    for (size_t index = 0; index < length; ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + index])) !=
            suffix[index])
            return false;
    return true;
}

// Four comma-separated decimal integers.
bool parseRect(const std::string& text, Rect16* rect) {
    long values[4];
    const char* at = text.c_str();
    for (int index = 0; index < 4; ++index) {
        if (*at == '\0' || std::isspace(static_cast<unsigned char>(*at))) return false;
        char* end = nullptr;
        errno = 0;
        values[index] = std::strtol(at, &end, 10);
        if (end == at || errno == ERANGE || values[index] < -32768 || values[index] > 32767)
            return false;
        at = end;
        if (index < 3) {
            if (*at != ',') return false;
            ++at;
        }
    }
    if (*at != '\0') return false;
    *rect = {int16_t(values[0]), int16_t(values[1]), int16_t(values[2]), int16_t(values[3])};
    return true;
}

// Decimal digits only, 1 to the largest image the host's rectangles hold.
bool parsePixelLimit(const std::string& text, uint64_t* limit) {
    const uint64_t largest = uint64_t(cli::maximumImageSide) * cli::maximumImageSide;
    if (text.empty() || text.size() > 12) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < 1 || value > largest) return false;
    *limit = value;
    return true;
}

// The module beside the executable (a build tree), in the executable's parent
// directory, or where the package installs it relative to the executable
// (bin/zelvocolor, lib/zelvocolor/ZelvoColor.so), wherever the tree is.
std::string defaultModulePath() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return moduleFileName;
    std::string executable(buffer, size_t(length));
    std::string directory = executable.substr(0, executable.rfind('/'));
    std::string beside = directory + "/" + moduleFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    std::string parent = directory.substr(0, directory.rfind('/'));
    std::string above = (parent.empty() ? std::string() : parent) + "/" + moduleFileName;
    if (!parent.empty() && access(above.c_str(), F_OK) == 0) return above;
    std::string installed = parent + "/" ZELVO_MODULE_INSTALL_DIR "/" + moduleFileName;
    if (access(installed.c_str(), F_OK) == 0) return installed;
    return beside;
}

// Reads a saved block: status 0, or 2 when it is unreadable or not 38 bytes.
int readParameterFile(const std::string& path, cli::ParameterBlock* block, cli::Console& console) {
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        console.error("--params: cannot open " + path + ": " + std::strerror(errno));
        return exitInputOutput;
    }
    uint8_t bytes[cli::parameterBlockSize + 1];
    size_t got = std::fread(bytes, 1, sizeof(bytes), stream);
    const bool failed = std::ferror(stream) != 0;
    const int readErrno = errno;
    std::fclose(stream);
    if (failed) {
        console.error("--params: cannot read " + path + ": " + std::strerror(readErrno));
        return exitInputOutput;
    }
    if (got != cli::parameterBlockSize) {
        console.error("--params: " + path + " is " +
                      (got > cli::parameterBlockSize ? std::string("longer than 38")
                                                     : std::to_string(got)) +
                      " bytes; a parameter block is exactly 38 bytes (as --save-params writes it)");
        return exitInputOutput;
    }
    std::copy(bytes, bytes + cli::parameterBlockSize, block->begin());
    return exitSuccess;
}

std::string resultName(int16_t result) {
    switch (result) {
    case 1: return " (the host lacks advanceState)";
    case 5: return " (floating selection)";
    case -50: return " (a request the host refused)";
    case userCanceledErr: return " (cancelled)";
    case filterBadParameters: return " (unrecognised selector)";
    default: return "";
    }
}

int run(int argc, char** argv) {
    Arguments arguments;
    CLI::App app{"Reduces an RGB image to at most N colours through the Zelvo Color filter "
                 "plug-in, with the parameters of its options dialog.",
                 "zelvocolor"};
    cli::setUpUsage(app);
    app.set_version_flag("--version", "zelvocolor " ZELVO_VERSION_SHORT, "Print the version and exit");
    app.add_option("INPUT", arguments.files,
                   "PNG or binary PPM (P6, maxval 255) image, then OUTPUT: the result, .png or "
                   ".ppm by its extension; with --out-dir, every INPUT")
        ->required();
    cli::addBatchOptions(app, &arguments.batch);

    const auto& options = cli::valueOptions();
    arguments.valueTexts.resize(options.size());
    std::vector<CLI::Option*> valueSlots;
    for (size_t index = 0; index < options.size(); ++index) {
        const cli::ValueOption& option = options[index];
        std::string names = option.name;
        if (names == "--colors") names = "-n,--colors";
        std::string range = option.dependsOnLuma
                                ? std::string()
                                : " (" + cli::describeRange(option.minimum, option.maximum,
                                                            option.decimals) + ")";
        valueSlots.push_back(app.add_option(names, arguments.valueTexts[index],
                                            std::string(option.help) + range)
                                 ->type_name(option.valueName)
                                 ->allow_extra_args(false));
    }
    app.add_option("--shading", arguments.shading, "Banding compensation (default low)")
        ->check(CLI::IsMember({"high", "medium", "low"}));
    app.add_option("--sort", arguments.sort, "Palette sort order (default lab)")
        ->check(CLI::IsMember({"hsv", "lab", "alb", "none"}));
    app.add_flag("--standard-cie", arguments.standardCie, "Standard CIE transform variant");
    app.add_flag("--no-dark-linear", arguments.noDarkLinear, "No linear dark-region handling");
    app.add_flag("--no-compensate", arguments.noCompensate, "No colour compensation");
    app.add_option("--rect", arguments.rect, "Filter only this rectangle (default whole image)")
        ->type_name("TOP,LEFT,BOTTOM,RIGHT");
    app.add_option("--params", arguments.paramsFile,
                   "Start from a saved 38-byte parameter block; options override it")
        ->type_name("FILE");
    app.add_option("--save-params", arguments.saveParamsFile,
                   "Write the parameter block that was used")
        ->type_name("FILE");
    app.add_flag("--indexed", arguments.indexed,
                 "Write a palette PNG holding exactly the colours of the result");
    app.add_flag("--force", arguments.force,
                 "Let OUTPUT be INPUT, which is then replaced (single-file form only)");
    app.add_option("--max-pixels", arguments.maxPixels,
                   "Refuse larger input images (default " +
                       std::to_string(cli::defaultMaximumPixels) + ")")
        ->type_name("N");
    app.add_flag("-q,--quiet", arguments.quiet, "No progress bar, no notices");
    app.add_option("--plugin", arguments.plugin,
                   "Module to load (default: ZelvoColor.so beside the executable, in its "
                   "parent directory, or in ../" ZELVO_MODULE_INSTALL_DIR ")")
        ->type_name("PATH");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? exitSuccess : exitUsage;
    }
    const bool terminal = isatty(STDERR_FILENO) == 1;
    cli::Console console(arguments.quiet, terminal);

    // --- usage -------------------------------------------------------------
    const bool batch = !arguments.batch.outDir.empty();
    std::vector<cli::BatchFile> batchFiles;
    std::string error;
    if (batch) {
        if (!cli::batchFiles(arguments.files, arguments.batch, &batchFiles, &error)) {
            console.error(error);
            return exitUsage;
        }
        if (arguments.force) {
            console.error("--force belongs to the single-file form (INPUT OUTPUT): a batch never "
                          "replaces its inputs");
            return exitUsage;
        }
    } else if (!arguments.batch.suffix.empty() || app.count("--jobs") > 0) {
        console.error("--suffix and --jobs belong to a batch run: give --out-dir DIR");
        return exitUsage;
    } else if (arguments.files.size() != 2) {
        console.error("expected INPUT OUTPUT, or --out-dir DIR INPUT... (see zelvocolor --help)");
        return exitUsage;
    } else {
        arguments.input = arguments.files[0];
        arguments.output = arguments.files[1];
    }
    // No file the run writes may be another one, or a file it reads.
    const std::string modulePath =
        arguments.plugin.empty() ? defaultModulePath() : arguments.plugin;
    std::vector<cli::NamedFile> runFiles;
    if (batch)
        for (const cli::BatchFile& file : batchFiles)
            runFiles.push_back({cli::FileRole::input, "INPUT", file.input, ""});
    else
        runFiles.push_back({cli::FileRole::input, "INPUT", arguments.input, ""});
    if (!arguments.paramsFile.empty())
        runFiles.push_back({cli::FileRole::params, "--params", arguments.paramsFile, ""});
    runFiles.push_back({cli::FileRole::module,
                        arguments.plugin.empty() ? "the plug-in module" : "--plugin", modulePath,
                        ""});
    if (batch)
        for (const cli::BatchFile& file : batchFiles)
            runFiles.push_back({cli::FileRole::batchOutput, "the output", file.output, file.input});
    else
        runFiles.push_back({cli::FileRole::output, "OUTPUT", arguments.output, ""});
    if (!arguments.saveParamsFile.empty())
        runFiles.push_back({cli::FileRole::saveParams, "--save-params", arguments.saveParamsFile, ""});
    const std::string clash = cli::clashingFiles(runFiles, arguments.force);
    if (!clash.empty()) {
        console.error(clash);
        return exitUsage;
    }
    Rect16 rect{0, 0, 0, 0};
    const bool rectGiven = !arguments.rect.empty() || app.count("--rect") > 0;
    if (rectGiven && !parseRect(arguments.rect, &rect)) {
        console.error("--rect must be TOP,LEFT,BOTTOM,RIGHT (four integers): " + arguments.rect);
        return exitUsage;
    }
    uint64_t maximumPixels = cli::defaultMaximumPixels;
    if (app.count("--max-pixels") > 0 && !parsePixelLimit(arguments.maxPixels, &maximumPixels)) {
        console.error("--max-pixels must be a whole number from 1 to " +
                      std::to_string(uint64_t(cli::maximumImageSide) * cli::maximumImageSide) +
                      ": " + arguments.maxPixels);
        return exitUsage;
    }
    std::vector<int> values(options.size(), 0);
    std::vector<bool> given(options.size(), false);
    for (size_t index = 0; index < options.size(); ++index) {
        if (valueSlots[index]->count() == 0) continue;
        const cli::ValueOption& option = options[index];
        const std::string& text = arguments.valueTexts[index];
        const cli::ValueForm form = cli::valueForm(text);
        if (form == cli::ValueForm::exponent) {
            console.error(std::string(option.name) + ": exponent notation is not accepted: " + text +
                          " (write the number in plain digits)");
            return exitUsage;
        }
        if (form != cli::ValueForm::decimal) {
            console.error(std::string(option.name) + ": not a number: " + text);
            return exitUsage;
        }
        const int32_t scaled = cli::scaledValue(text, option.decimals);
        if (!option.dependsOnLuma && (scaled < option.minimum || scaled > option.maximum)) {
            console.error(std::string(option.name) + " " + text + " is out of range: " +
                          cli::describeRange(option.minimum, option.maximum, option.decimals));
            return exitUsage;
        }
        if (scaled < -32768 || scaled > 32767) {  // a set point far outside any level
            console.error(std::string(option.name) + " " + text + " is out of range: " +
                          option.help);
            return exitUsage;
        }
        values[index] = int(scaled);
        given[index] = true;
    }

    // --- the parameter block ----------------------------------------------
    cli::ParameterBlock block{};
    if (!arguments.paramsFile.empty()) {
        int status = readParameterFile(arguments.paramsFile, &block, console);
        if (status != exitSuccess) return status;
    }
    std::string loadError;
    std::unique_ptr<host::PluginModule> module = host::PluginModule::load(modulePath, &loadError);
    if (!module) {
        console.error("cannot load the plug-in module " + modulePath + ": " + loadError +
                      " (name the module with --plugin PATH)");
        return exitPluginResult;
    }
    // Keep the module mapped until the process ends, as a host keeps a plug-in
    // loaded: the state and parameter blocks it hands the host live that long
    // (and leak checkers can still name where they came from).
    dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    auto setSink = reinterpret_cast<PlatformSetMessageSinkProc>(
        module->symbol(PLATFORM_SET_MESSAGE_SINK_NAME));
    SinkContext sinkContext{&console};
    if (setSink != nullptr) setSink(&messageSink, &sinkContext);
    struct SinkReset {
        PlatformSetMessageSinkProc set;
        ~SinkReset() {
            if (set != nullptr) set(nullptr, nullptr);
        }
    } sinkReset{setSink};

    host::Host host(module->entry());
    host.pluginMemory = module->globalMemory();  // the state and parameter handles, freed at the end
    if (arguments.paramsFile.empty()) {
        int16_t result = host.call(filterSelectorParameters);
        if (result == memFullErr) {
            console.error("out of memory (the plug-in's Parameters selector returned -108)");
            return exitOutOfMemory;
        }
        std::vector<uint8_t> defaults = host.parameterBytes();
        if (result != noErr || defaults.size() != cli::parameterBlockSize) {
            console.error("the plug-in's Parameters selector returned " + std::to_string(result) +
                          resultName(result));
            return exitPluginResult;
        }
        std::copy(defaults.begin(), defaults.end(), block.begin());
    }

    block[offsetof(FilterParameters, dialogPending)] = 0;
    for (size_t index = 0; index < options.size(); ++index)
        if (given[index]) cli::setBlockField(&block, options[index].offset, int16_t(values[index]));
    if (given[size_t(cli::findValueOption("--dither") - options.data())])
        cli::setBlockField(&block, offsetof(FilterParameters, errorDiffusion), 1);
    uint16_t flags = cli::blockFlags(block);
    if (!arguments.shading.empty()) {
        const uint16_t level = arguments.shading == "high" ? 0 : arguments.shading == "medium" ? 1 : 2;
        flags = uint16_t((flags & ~flagShadingMask) | level);
    }
    if (!arguments.sort.empty()) {
        const uint16_t order = arguments.sort == "hsv" ? 0
                               : arguments.sort == "lab" ? 1
                               : arguments.sort == "alb" ? 2
                                                         : 3;
        flags = uint16_t((flags & ~flagSortOrderMask) | (order << 2));
    }
    if (arguments.standardCie) flags |= flagStandardCie;
    if (arguments.noDarkLinear) flags = uint16_t(flags & ~flagDarkLinear);
    if (arguments.noCompensate) flags = uint16_t(flags & ~flagCompensate);
    cli::setBlockFlags(&block, flags);

    // A luma value given without its set point pulls the set point along, as
    // the dialog does when the luma edit box loses the focus.
    const size_t darkIndex = size_t(cli::findValueOption("--dark-set-point") - options.data());
    const size_t lightIndex = size_t(cli::findValueOption("--light-set-point") - options.data());
    const size_t lumaLowerIndex = size_t(cli::findValueOption("--luma-lower") - options.data());
    const size_t lumaUpperIndex = size_t(cli::findValueOption("--luma-upper") - options.data());
    const int16_t lumaLower = cli::blockField(block, offsetof(FilterParameters, lumaLower));
    const int16_t lumaUpper = cli::blockField(block, offsetof(FilterParameters, lumaUpper));
    if (given[lumaLowerIndex] && !given[darkIndex])
        cli::setBlockField(&block, offsetof(FilterParameters, darkSetPoint),
                           darkSetPointWithin(lumaLower, cli::blockField(block, offsetof(
                                                                 FilterParameters, darkSetPoint))));
    if (given[lumaUpperIndex] && !given[lightIndex])
        cli::setBlockField(&block, offsetof(FilterParameters, lightSetPoint),
                           lightSetPointWithin(lumaUpper, cli::blockField(block, offsetof(
                                                                  FilterParameters, lightSetPoint))));

    // Every dialog field of the final block lies in its range; what the
    // command line did not set comes from the saved block.
    for (size_t index = 0; index < options.size(); ++index) {
        const cli::ValueOption& option = options[index];
        if (option.offset == offsetof(FilterParameters, diffusionStrength) && !given[index])
            continue;  // no dialog range: a saved block may hold any strength
        int minimum = 0, maximum = 0;
        cli::rangeOf(option, block, &minimum, &maximum);
        const int value = cli::blockField(block, option.offset);
        if (value >= minimum && value <= maximum) continue;
        const std::string range = cli::describeRange(minimum, maximum, option.decimals);
        if (given[index])
            console.error(std::string(option.name) + " " + arguments.valueTexts[index] +
                          " is out of range: " + range +
                          (option.dependsOnLuma
                               ? (option.offset == offsetof(FilterParameters, darkSetPoint)
                                      ? " (0 to the luma lower value)"
                                      : " (the luma upper value to 255)")
                               : ""));
        else
            console.error("--params: " + arguments.paramsFile + " holds " + option.fieldName +
                          " = " + std::to_string(value) + ", outside the range of " +
                          option.name + ": " + range);
        return exitUsage;
    }

    // --- batch: one worker process per file ----------------------------------
    std::vector<uint8_t> blockBytes(block.begin(), block.end());
    if (batch) {
        if (!arguments.saveParamsFile.empty() &&
            !cli::canCreateFile(arguments.saveParamsFile, &error)) {
            console.error("--save-params: " + error);
            return exitInputOutput;
        }
        if (!cli::makeDirectory(arguments.batch.outDir, &error)) {
            console.error(error);
            return exitInputOutput;
        }
        const cli::BatchFile* mine = nullptr;
        const int jobs = arguments.batch.jobs > 0 ? arguments.batch.jobs : cli::availableCores();
        const int status = cli::runBatch(batchFiles, jobs, console, terminal && !arguments.quiet,
                                         &mine);
        if (mine == nullptr) {
            if (status == exitSuccess && !arguments.saveParamsFile.empty()) {
                cli::OutputFile paramsOutput(arguments.saveParamsFile);
                if (!paramsOutput.write(blockBytes, &error) ||
                    !cli::commitAll({&paramsOutput}, &error)) {
                    console.error("--save-params: " + error);
                    return exitInputOutput;
                }
            }
            return status;
        }
        arguments.input = mine->input;  // this worker's file, done as a single-file run
        arguments.output = mine->output;
        arguments.saveParamsFile.clear();
    }

    const bool toPng = endsWith(arguments.output, ".png");
    const bool toPpm = endsWith(arguments.output, ".ppm");
    if (!toPng && !toPpm) {
        console.error("OUTPUT must end in .png or .ppm, which chooses its format: " +
                      arguments.output);
        return exitUsage;
    }
    if (arguments.indexed && !toPng) {
        console.error("--indexed needs a .png OUTPUT: " + arguments.output);
        return exitUsage;
    }

    // Targets that can never be written are refused before the run.
    cli::OutputFile outputFile(arguments.output);
    std::unique_ptr<cli::OutputFile> paramsOutput;
    if (!arguments.saveParamsFile.empty())
        paramsOutput.reset(new cli::OutputFile(arguments.saveParamsFile));
    if (!outputFile.check(&error) || (paramsOutput && !paramsOutput->check(&error))) {
        console.error(error);
        return exitInputOutput;
    }

    // --- the image --------------------------------------------------------
    cli::RunProgress progress;
    auto showProgress = [&]() { console.progress(progress.fraction(), cli::stageName(progress.stage())); };
    showProgress();
    cli::InputImage input;
    if (!cli::readImageFile(arguments.input, &input, &error, maximumPixels)) {
        console.error(error);
        return exitInputOutput;
    }
    const int width = input.image.width, height = input.image.height;
    if (rectGiven) {
        if (!(rect.top >= 0 && rect.left >= 0 && rect.top < rect.bottom && rect.left < rect.right &&
              rect.bottom <= height && rect.right <= width)) {
            console.error("--rect " + arguments.rect +
                          " must be a non-empty rectangle inside the image (0,0," +
                          std::to_string(height) + "," + std::to_string(width) + ")");
            return exitUsage;
        }
    } else {
        rect = {0, 0, int16_t(height), int16_t(width)};
    }

    // --- the run ----------------------------------------------------------
    const bool hadAlpha = input.image.planes == 4;
    // The host keeps the only copy: a run cancelled by the census leaves it
    // untouched, so it is also the unchanged image to write.
    host.setImage(std::move(input.image));
    host.filterRect = rect;
    progress.startRun(int32_t(rect.bottom) - rect.top);
    showProgress();
    const int firstCall = host.advanceCalls;
    host.onProgress = [&](int32_t done, int32_t total) {
        progress.pluginProgress(done, total, host.advanceCalls - firstCall);
        showProgress();
    };
    host.setParameterBytes(blockBytes);
    // A PNG is compressed on a second thread as the rows are stored; if they
    // do not come in order, it is encoded at the end instead.
    std::unique_ptr<cli::RowEncoder> rowEncoder;
    if (toPng) {
        rowEncoder.reset(new cli::RowEncoder(host.image, arguments.indexed));
        if (rowEncoder->start())
            rowEncoder->attach(&host);
        else
            rowEncoder.reset();
    }
    const int16_t result = host.runFilter();
    host.onProgress = nullptr;
    cli::RowEncoder::detach(&host);
    if (rowEncoder && result != noErr) rowEncoder->stop();

    const host::Image* outputImage = &host.image;
    if (result == userCanceledErr) {
        const int colors = int(cli::blockField(block, offsetof(FilterParameters, numberOfColors)));
        const bool census = sinkContext.sawFewerColorsReminder ||
                            cli::countColors(host.image, rect, colors) <= colors;
        if (!census) {
            console.error("the plug-in returned -128 (cancelled)");
            return exitPluginResult;
        }
        const int found = cli::countColors(host.image, rect, colors);
        console.notice(arguments.input + " already has " + std::to_string(found) +
                       (found == 1 ? " colour (" : " colours (") + std::to_string(colors) +
                       " or fewer requested): written unchanged");
        outputImage = &host.image;
    } else if (result == memFullErr) {
        console.error("out of memory (the plug-in returned -108)");
        return exitOutOfMemory;
    } else if (result != noErr) {
        console.error("the plug-in returned " + std::to_string(result) + resultName(result));
        return exitPluginResult;
    }

    // --- the files --------------------------------------------------------
    progress.startWriting();
    showProgress();
    std::vector<uint8_t> encoded;
    if (toPpm) {
        if (hadAlpha) console.notice("PPM has no alpha: the alpha plane is left out");
        encoded = cli::encodePpm(*outputImage);
    } else {
        bool done = false;
        auto notIndexed = [&](const std::string& why) {
            console.notice("cannot write an indexed PNG (" + why + "); writing " +
                           (hadAlpha ? "RGBA" : "RGB") + " instead");
        };
        cli::StreamedPng streamed;
        if (rowEncoder && rowEncoder->finish(&streamed)) {
            if (!streamed.indexedFailure.empty()) notIndexed(streamed.indexedFailure);
            encoded = std::move(streamed.file);
            done = true;
        }
        rowEncoder.reset();
        if (!done && arguments.indexed) {
            int entries = 0;
            std::string why;
            if (cli::encodeIndexedPng(*outputImage, &encoded, &entries, &why))
                done = true;
            else
                notIndexed(why);
        }
        if (!done && !cli::encodePng(*outputImage, &encoded, &error)) {
            console.error(error);
            return exitInputOutput;
        }
    }
    if (!outputFile.write(encoded, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    std::vector<cli::OutputFile*> written{&outputFile};
    if (paramsOutput) {
        if (!paramsOutput->write(blockBytes, &error)) {
            console.error("--save-params: " + error);
            return exitInputOutput;
        }
        written.push_back(paramsOutput.get());
    }
    if (!cli::commitAll(written, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    progress.finish();
    showProgress();
    return exitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    cli::removePendingFilesOnSignals();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelvocolor: out of memory\n");
        return exitOutOfMemory;
    }
}
