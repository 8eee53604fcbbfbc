// The options live in CLI11's App only while it parses; what the later
// stages need (the texts, and whether an option was given at all) is copied
// into the CommandLine, so nothing after parsing depends on CLI11. The checks
// come in a fixed order, which decides the message when several fail: the
// form, the files, the rectangle, the pixel limit, then the values in the
// order of the help.
#include "cli/Options.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/ArgumentCheck.h"
#include "cli/BlockSettings.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/ImageFiles.h"
#include "cli/PaletteFile.h"
#include "cli/PluginRun.h"
#include "cli/RunFiles.h"
#include "cli/Usage.h"
#include "parameters/FilterParameters.h"
#include "resources/ResourceIds.h"

namespace cli {

namespace {

// Every option of the tool, in the order of the help. `valueSlots` gets the
// option of each valueOptions() entry.
void defineOptions(CLI::App& app, CommandLine* line, std::vector<CLI::Option*>* valueSlots) {
    // Called without a name, set_help_flag removes CLI11's own help option. The plain flag added
    // next keeps -h and --help known to the parser and to knownOptions, while parseCommandLine
    // prints the text itself.
    app.set_help_flag();  // the help is ours (cli/Usage.h)
    app.add_flag("-h,--help", "Print the help and exit");
    app.set_version_flag("--version", "zelvocolor " ZELVO_VERSION_SHORT, "Print the version and exit");
    app.add_option("INPUT", line->files, "INPUT OUTPUT, or with --out-dir every INPUT");
    addBatchOptions(app, &line->batch);  // --out-dir, --suffix, -j/--jobs (cli/Batch.cpp)

    const auto& options = valueOptions();
    // The texts get their final size before any option is bound, because add_option keeps a
    // reference to each element. Growing the vector inside the loop could move the strings and
    // leave CLI11 writing to freed memory.
    line->valueTexts.resize(options.size());
    for (size_t index = 0; index < options.size(); ++index) {
        const ValueOption& option = options[index];
        std::string names = option.name;
        if (names == "--colors") names = "-n,--colors,--colours";
        // A range that depends on the luma levels is not fixed while the options are being
        // defined, so the help text of such an option carries none.
        std::string range = option.dependsOnLuma
                                ? std::string()
                                : " (" + describeRange(option.minimum, option.maximum,
                                                       option.decimals) + ")";
        // The slots are pushed in the order of valueOptions(), so slot i, text i and option i
        // belong together. The loop over the slots in parseCommandLine and the one in checkValues
        // rely on that shared index.
        valueSlots->push_back(app.add_option(names, line->valueTexts[index],
                                             std::string(option.help) + range)
                                  ->type_name(option.valueName)
                                  ->allow_extra_args(false));
    }
    // IsMember makes the parse fail on any other word, so later stages meet one of these three
    // spellings or the text the field held before parsing.
    app.add_option("--shading", line->shading, "Banding compensation")
        ->type_name("high|medium|low")
        ->check(CLI::IsMember({"high", "medium", "low"}));
    app.add_option("--sort", line->sort, "Palette sort order")
        ->type_name("hsv|lab|alb|none")
        ->check(CLI::IsMember({"hsv", "lab", "alb", "none"}));
    app.add_flag("--standard-cie", line->standardCie, "Standard CIE transform variant");
    app.add_flag("--no-dark-linear", line->noDarkLinear, "No linear dark-region handling");
    app.add_flag("--no-compensate", line->noCompensate, "No colour compensation");
    app.add_option("--rect", line->rectText, "Filter only this rectangle (default whole image)")
        ->type_name("TOP,LEFT,BOTTOM,RIGHT");
    app.add_option("--params", line->paramsFile,
                   "Start from a saved 38-byte parameter block; options override it")
        ->type_name("FILE");
    app.add_option("--save-params", line->saveParamsFile,
                   "Write the parameter block that was used")
        ->type_name("FILE");
    // This flag records that --indexed was typed, not the final choice. checkUsage needs the
    // difference to refuse --indexed with --rgb and still default to a palette PNG when neither is
    // given.
    app.add_flag("--indexed", line->indexedGiven,
                 "Write a palette PNG holding exactly the colours of the result (the default)");
    app.add_flag("--rgb", line->rgb,
                 "Write an RGB (or RGBA) PNG instead of a palette PNG");
    app.add_option("--palette", line->paletteFile,
                   "Write the colours of the result to this file: GIMP .gpl, JASC .pal, "
                   "Adobe .act or a .png strip of swatches")
        ->type_name("FILE");
    app.add_option("--format", line->format,
                   "Format of OUTPUT (png or ppm): needed for - (standard output); default "
                   "OUTPUT's extension")
        ->type_name("png|ppm")
        ->check(CLI::IsMember({"png", "ppm"}));
    app.add_flag("--force", line->force,
                 "Let OUTPUT be INPUT, which is then replaced (single-file form only)");
    // The limit is taken as text so that parsePixelLimit can judge it and checkUsage can word the
    // message. Its default is set there as well.
    app.add_option("--max-pixels", line->maxPixelsText,
                   "Refuse larger input images (default " +
                       std::to_string(defaultMaximumPixels) + ")")
        ->type_name("N");
    app.add_flag("-q,--quiet", line->quiet, "No progress bar, no notices");
    app.add_flag("-v,--verbose", line->verbose, "Say what was done");
    app.add_option("--plugin", line->plugin,
                   "Module to load (default: ZelvoColor.so beside the executable, in its "
                   "parent directory, or in ../" ZELVO_MODULE_INSTALL_DIR ")")
        ->type_name("PATH");
}

// Every option the parser knows, for the checks of cli/ArgumentCheck.h.
std::vector<KnownOption> knownOptions(const CLI::App& app) {
    // Builds one entry for each spelling of an option. Long names are collected first, so
    // names.front() is the long form wherever one exists: "-n,--colors,--colours" is looked up as
    // --colors, and its entry is then stored under --colors, --colours and -n.
    std::vector<KnownOption> known;
    for (const CLI::Option* option : app.get_options()) {
        std::vector<std::string> names;
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        if (names.empty()) continue;  // INPUT
        const ValueOption* value = findValueOption(names.front().c_str());
        // The value's name without the markers CLI11 adds for its checks.
        const std::string typeName = option->get_type_name();
        // A flag expects no values, so its minimum of 0 marks it as taking none. CLI11 appends a
        // check's description after a colon, which the cut at ':' drops: "png|ppm:{png,ppm}"
        // becomes "png|ppm". Without a colon, find returns npos and substr keeps the whole name.
        KnownOption entry{"", option->get_expected_min() > 0, value != nullptr,
                          typeName.substr(0, typeName.find(':'))};
        // The hint gets the fixed range where there is one. For the luma-dependent options the
        // field's offset in the parameter block tells the dark set point, bounded from above by
        // the luma lower value, from the others, bounded from below by the luma upper value.
        if (value != nullptr && !value->dependsOnLuma)
            entry.valueHint +=
                ", " + describeRange(value->minimum, value->maximum, value->decimals);
        else if (value != nullptr)
            entry.valueHint += value->offset == offsetof(FilterParameters, darkSetPoint)
                                   ? ", 0 to the luma lower value"
                                   : ", the luma upper value to 255";
        // These two take numbers but are not entries of valueOptions(), so the lookup above leaves
        // them non-numeric. Their flag and range are filled in by hand, and the --max-pixels range
        // has to agree with the one parsePixelLimit enforces.
        if (names.front() == "--jobs" || names.front() == "--max-pixels") {
            entry.numeric = true;
            entry.valueHint += names.front() == "--jobs"
                                   ? ", 1 to 256"
                                   : ", 1 to " + std::to_string(uint64_t(maximumImageSide) *
                                                                maximumImageSide);
        }
        for (const std::string& name : names) {
            entry.name = name;
            known.push_back(entry);
        }
    }
    return known;
}

// Four comma-separated decimal integers.
bool parseRect(const std::string& text, Rect16* rect) {
    // The values go to a local array first, so `rect` keeps its old content unless all four are
    // good. For "0,0,100,200" each pass reads one number and steps over the comma behind it, and
    // the last pass ends on the terminator.
    long values[4];
    const char* at = text.c_str();
    for (int index = 0; index < 4; ++index) {
        // strtol would skip leading blanks by itself, so they are refused here: "0, 0,10,10" fails
        // at the second number. A sign is still accepted. The cast matters because isspace is
        // undefined for a negative char.
        if (*at == '\0' || std::isspace(static_cast<unsigned char>(*at))) return false;
        char* end = nullptr;
        // strtol does not clear errno on success, so an ERANGE left by an earlier call would
        // otherwise reject a good number.
        errno = 0;
        values[index] = std::strtol(at, &end, 10);
        // The bounds are those of int16_t, the type the values are cast to below, so that the cast
        // cannot change a value.
        if (end == at || errno == ERANGE || values[index] < -32768 || values[index] > 32767)
            return false;
        at = end;
        if (index < 3) {
            // Too few numbers end here: in "10,20,110" the third is followed by the terminator
            // instead of a comma.
            if (*at != ',') return false;
            ++at;
        }
    }
    // Anything after the fourth number fails the text, such as a fifth value in "0,0,10,20,30" or
    // a unit in "0,0,10,20px".
    if (*at != '\0') return false;
    *rect = {int16_t(values[0]), int16_t(values[1]), int16_t(values[2]), int16_t(values[3])};
    return true;
}

// Decimal digits only, 1 to the largest image the host's rectangles hold.
bool parsePixelLimit(const std::string& text, uint64_t* limit) {
    const uint64_t largest = uint64_t(maximumImageSide) * maximumImageSide;
    // Twelve digits keep the value below 10^12, far from overflowing 64 bits, so the loop needs no
    // overflow test. Leading zeros count towards the length.
    if (text.empty() || text.size() > 12) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Shifts the digits read so far one decimal place and adds the next: "4096" runs through
        // 4, 40, 409 and 4096.
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < 1 || value > largest) return false;
    *limit = value;
    return true;
}

// Standard input and output ("-"): only as INPUT and OUTPUT of the
// single-file form, and never a terminal.
int checkStandardStreams(const CommandLine& line, Console& console) {
    // These files must be named in both forms, so they are checked before the forms part ways. The
    // first offending option in this order gives the message.
    const std::pair<const char*, const std::string*> files[] = {
        {"--params", &line.paramsFile},
        {"--save-params", &line.saveParamsFile},
        {"--palette", &line.paletteFile}};
    for (const auto& file : files)
        if (isStandardStream(*file.second)) {
            console.error(std::string(file.first) + " needs a file name: - stands for standard "
                          "input or output only as INPUT or OUTPUT (write ./- for a file named -)");
            return exitUsage;
        }
    if (line.batchForm()) {
        for (const std::string& file : line.files)
            if (isStandardStream(file)) {
                console.error("- (standard input) belongs to the single-file form: a batch reads "
                              "named files");
                return exitUsage;
            }
        if (isStandardStream(line.batch.outDir)) {
            console.error("--out-dir needs a directory: - (standard output) belongs to the "
                          "single-file form");
            return exitUsage;
        }
        // Returning here skips the checks of line.input and line.output, which checkForm fills for
        // the single-file form alone.
        return exitSuccess;
    }
    if (isStandardStream(line.input) && isatty(STDIN_FILENO) == 1) {
        console.error("INPUT is - but standard input is a terminal: pipe an image into it, or "
                      "name INPUT");
        return exitUsage;
    }
    if (isStandardStream(line.output)) {
        // "-" has no extension to choose a format from, so --format must be given.
        if (line.format.empty()) {
            console.error("OUTPUT - (standard output) needs --format png or --format ppm");
            return exitUsage;
        }
        if (isatty(STDOUT_FILENO) == 1) {
            console.error("OUTPUT is - but standard output is a terminal: redirect it to a file "
                          "or a pipe, or name OUTPUT");
            return exitUsage;
        }
    }
    return exitSuccess;
}

// Single-file or batch form, with the files each one names.
int checkForm(CommandLine* line, Console& console) {
    std::string error;
    if (line->batchForm()) {
        if (line->files.empty()) {
            console.error("--out-dir " + line->batch.outDir +
                          ": give the INPUT files to reduce into it (see zelvocolor --help)");
            return exitUsage;
        }
        // Pairs each INPUT with its output path in line->batchFiles, which checkFiles reads next.
        // On failure the reason is in `error`.
        if (!batchFiles(line->files, line->batch, line->format, &line->batchFiles, &error)) {
            console.error(error);
            return exitUsage;
        }
        if (line->force) {
            console.error("--force belongs to the single-file form (INPUT OUTPUT): a batch never "
                          "replaces its inputs");
            return exitUsage;
        }
        if (!line->paletteFile.empty()) {
            console.error("--palette belongs to the single-file form (INPUT OUTPUT): each file "
                          "of a batch has a palette of its own");
            return exitUsage;
        }
    } else if (!line->batch.suffix.empty() || line->jobsGiven) {
        // Reached without --out-dir. jobsGiven comes from the option's count, so a typed --jobs is
        // noticed whatever number it was given.
        console.error("--suffix and --jobs belong to a batch run: give --out-dir DIR");
        return exitUsage;
    } else if (line->files.size() != 2) {
        console.error("expected INPUT OUTPUT, or --out-dir DIR INPUT... (see zelvocolor --help)");
        return exitUsage;
    } else {
        // Both positional words arrive in one list, and their order alone decides which is read
        // and which is written.
        line->input = line->files[0];
        line->output = line->files[1];
    }
    // Comes last because it reads line->input and line->output, which were set just above.
    return checkStandardStreams(*line, console);
}

// No file the run writes may be another one, or a file it reads.
int checkFiles(CommandLine* line, Console& console) {
    // The path is settled here and kept in the line, because run() later loads the module from it.
    // checkUsage therefore has to succeed before the module is loaded.
    line->modulePath = line->plugin.empty() ? defaultModulePath() : line->plugin;
    // Collects every path of the run with its role and the name a message calls it by. The fourth
    // field is filled for batch outputs, with the input each one is made from, and is empty for
    // the rest.
    std::vector<NamedFile> runFiles;
    if (line->batchForm())
        for (const BatchFile& file : line->batchFiles)
            runFiles.push_back({FileRole::input, "INPUT", file.input, ""});
    else
        runFiles.push_back({FileRole::input, "INPUT", line->input, ""});
    if (!line->paramsFile.empty())
        runFiles.push_back({FileRole::params, "--params", line->paramsFile, ""});
    // The module is listed too, since it is a file the run reads and an output must not land on
    // it.
    runFiles.push_back({FileRole::module, line->plugin.empty() ? "the plug-in module" : "--plugin",
                        line->modulePath, ""});
    if (line->batchForm())
        for (const BatchFile& file : line->batchFiles)
            runFiles.push_back({FileRole::batchOutput, "the output", file.output, file.input});
    else
        runFiles.push_back({FileRole::output, "OUTPUT", line->output, ""});
    if (!line->saveParamsFile.empty())
        runFiles.push_back({FileRole::saveParams, "--save-params", line->saveParamsFile, ""});
    if (!line->paletteFile.empty())
        runFiles.push_back({FileRole::palette, "--palette", line->paletteFile, ""});
    // An empty answer means no clash; otherwise the text is the message to print. --force is
    // passed on because it permits one overlap, OUTPUT being INPUT.
    const std::string clash = clashingFiles(runFiles, line->force);
    if (!clash.empty()) {
        console.error(clash);
        return exitUsage;
    }
    return exitSuccess;
}

// Each given value: plain decimal digits, converted as the dialog converts
// typed text, inside its option's range (the set points only inside the
// bounds of any level: their ranges follow the final block, cli/Settings.h).
int checkValues(CommandLine* line, Console& console) {
    const auto& options = valueOptions();
    // Options that were not given keep 0 here, which may also be a typed value. valueGiven, not
    // the number, tells the two apart.
    line->values.assign(options.size(), 0);
    for (size_t index = 0; index < options.size(); ++index) {
        if (!line->valueGiven[index]) continue;
        const ValueOption& option = options[index];
        const std::string& text = line->valueTexts[index];
        // The form is judged before scaledValue converts the text, so words and exponent notation
        // get messages of their own instead of a range error.
        const ValueForm form = valueForm(text);
        if (form == ValueForm::exponent) {
            console.error(std::string(option.name) + ": exponent notation is not accepted: " + text +
                          " (write the number in plain digits)");
            return exitUsage;
        }
        if (form != ValueForm::decimal) {
            console.error(std::string(option.name) + ": not a number: " + text);
            return exitUsage;
        }
        const int32_t scaled = scaledValue(text, option.decimals);
        // Both sides of the comparison are in the option's scaled integer units. Luma-dependent
        // options skip this test and meet the wider bounds below.
        if (!option.dependsOnLuma && (scaled < option.minimum || scaled > option.maximum)) {
            console.error(std::string(option.name) + " " + text + " is out of range: " +
                          describeRange(option.minimum, option.maximum, option.decimals));
            return exitUsage;
        }
        // Keeps the value within 16 bits. For a set point, a scaled 300 goes on to the later check
        // against the final block, while a scaled 40000 is refused here.
        if (scaled < -32768 || scaled > 32767) {  // a set point far outside any level
            console.error(std::string(option.name) + " " + text + " is out of range: " +
                          option.help);
            return exitUsage;
        }
        line->values[index] = int(scaled);
    }
    return exitSuccess;
}

}  // namespace

// Returns continueRun when there is something to run; any other status ends the program at once,
// with success after the help or version text. Messages go straight to stderr, because run()
// creates its Console after this call, from the parsed quiet flag.
int parseCommandLine(int argc, char** argv, CommandLine* line) {
    CLI::App app{"Reduces an image to at most N colours through the Zelvo Color filter plug-in.",
                 "zelvocolor"};
    setUpUsage(app);
    std::vector<CLI::Option*> valueSlots;
    defineOptions(app, line, &valueSlots);
    // Leaves out the program's name. The test on argc keeps the range valid when argc is 0, where
    // both ends are argv and the list is empty.
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Help is looked for before anything is judged, so it is printed even beside a misspelt option
    // or where another option expects its value. The scan stops at "--", after which -h is an
    // ordinary word.
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "-h" || word == "--help") {
            std::fputs(helpText().c_str(), stdout);
            return exitSuccess;
        }
    }
    // Runs ahead of CLI11, so the faults it finds are reported in the tool's own words. What it
    // lets through can still fail in the parse below.
    const std::string fault = checkArguments(words, knownOptions(app));
    if (!fault.empty()) {
        std::fprintf(stderr, "zelvocolor: %s\n", printableLine(fault).c_str());
        return exitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the text that belongs to the exception and returns its code. A request
        // for the version also arrives as an exception, with code 0; every other CLI11 code is
        // folded into exitUsage.
        return app.exit(error) == 0 ? exitSuccess : exitUsage;
    }
    // The count, not the text, records whether an option was given, so an empty value is still
    // seen by checkValues instead of passing for an absent option.
    for (CLI::Option* slot : valueSlots) line->valueGiven.push_back(slot->count() > 0);
    // An empty argument to --rect counts as given, so parseRect gets to refuse it rather than the
    // whole image being used silently.
    line->rectGiven = !line->rectText.empty() || app.count("--rect") > 0;
    line->maxPixelsGiven = app.count("--max-pixels") > 0;
    line->jobsGiven = app.count("--jobs") > 0;
    return continueRun;
}

// Completes the parsed line as well as judging it: indexed, the file names, modulePath, rect,
// maximumPixels and values are set on the way. They can be relied on only after exitSuccess, since
// the first failure leaves the later ones unset.
int checkUsage(CommandLine* line, Console& console) {
    if (line->indexedGiven && line->rgb) {
        console.error("--indexed and --rgb ask for two kinds of PNG: give one of them");
        return exitUsage;
    }
    line->indexed = !line->rgb;
    if (line->quiet && line->verbose) {
        console.error("--quiet and --verbose ask for opposite things: give one of them");
        return exitUsage;
    }
    // checkForm goes first because it fills the input, output and batch pairs that checkFiles
    // compares.
    int status = checkForm(line, console);
    if (status == exitSuccess) status = checkFiles(line, console);
    if (status != exitSuccess) return status;
    // Used just to test the extension here; the format found is not kept.
    PaletteFormat paletteFormat;
    if (!line->paletteFile.empty() && !paletteFormatOf(line->paletteFile, &paletteFormat)) {
        console.error("--palette must end in .gpl (GIMP), .pal (JASC), .act (Adobe) or .png, "
                      "which chooses its format: " + line->paletteFile);
        return exitUsage;
    }
    // This judges the text alone, as no image has been read yet to compare the rectangle with.
    if (line->rectGiven && !parseRect(line->rectText, &line->rect)) {
        console.error("--rect must be TOP,LEFT,BOTTOM,RIGHT (four integers): " + line->rectText);
        return exitUsage;
    }
    // The default is set first and replaced by a valid --max-pixels; parsePixelLimit does not
    // touch it on failure.
    line->maximumPixels = defaultMaximumPixels;
    if (line->maxPixelsGiven && !parsePixelLimit(line->maxPixelsText, &line->maximumPixels)) {
        console.error("--max-pixels must be a whole number from 1 to " +
                      std::to_string(uint64_t(maximumImageSide) * maximumImageSide) + ": " +
                      line->maxPixelsText);
        return exitUsage;
    }
    return checkValues(line, console);
}

}  // namespace cli
