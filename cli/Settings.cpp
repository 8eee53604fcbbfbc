// The command line's values go into the block first and the ranges are
// checked after, against the final block: a set point's range follows the
// luma value, which may come from the command line or from the saved block.
// A luma value given without its set point pulls the set point along, as the
// dialog does when the luma edit box loses the focus.
#include "cli/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/PluginRun.h"
#include "parameters/FilterParameters.h"
#include "ui/TypedValues.h"

namespace cli {

namespace {

// Reads a saved block: status 0, or 2 when it is unreadable or not 38 bytes.
int readParameterFile(const std::string& path, ParameterBlock* block, Console& console) {
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        console.error("--params: cannot open " + path + ": " + std::strerror(errno));
        return exitInputOutput;
    }
    // The buffer is one byte larger than a block, so a file that is too long shows itself: a
    // 50-byte file gives got = 39, where a 38-byte buffer would be filled exactly and the surplus
    // would go unnoticed.
    uint8_t bytes[parameterBlockSize + 1];
    size_t got = std::fread(bytes, 1, sizeof(bytes), stream);
    const bool failed = std::ferror(stream) != 0;
    // Saved before fclose, which may set errno itself and so replace the reason that the message
    // below prints.
    const int readErrno = errno;
    std::fclose(stream);
    if (failed) {
        console.error("--params: cannot read " + path + ": " + std::strerror(readErrno));
        return exitInputOutput;
    }
    // A short file, an empty one included (got = 0), fails here just as a long one does, so no
    // partly filled block goes on to the later steps.
    if (got != parameterBlockSize) {
        console.error("--params: " + path + " is " +
                      (got > parameterBlockSize ? std::string("longer than 38 bytes")
                       : got == 1              ? std::string("1 byte")
                                               : std::to_string(got) + " bytes") +
                      "; a parameter block is exactly 38 bytes (as --save-params writes it)");
        return exitInputOutput;
    }
    // The caller's block is written only at this point; on each failure above it keeps what it
    // held.
    std::copy(bytes, bytes + parameterBlockSize, block->begin());
    return exitSuccess;
}

// Asks the library for the module's default settings and stores them in block form. The block is
// written only on success; a failure prints its message here, so the caller just passes the status
// on.
int defaultBlock(Console& console, const zelvo_module* module, ParameterBlock* block) {
    zelvo_settings defaults{};
    zelvo_error error{};
    const zelvo_status status = zelvo_settings_default(module, &defaults, &error);
    if (status == ZELVO_OUT_OF_MEMORY) {
        // Memory can run out in the plug-in or in the library itself. The module's own result code
        // tells which, and the exit status is the same for both.
        console.error(error.module_result == memFullErr
                          ? "out of memory (the plug-in's Parameters selector returned -108)"
                          : "out of memory");
        return exitOutOfMemory;
    }
    if (status != ZELVO_OK) {
        const int16_t result = int16_t(error.module_result);
        console.error("the plug-in's Parameters selector returned " + std::to_string(result) +
                      resultName(result));
        return exitPluginResult;
    }
    zelvo_settings_to_block(&defaults, block->data(), nullptr);
    return exitSuccess;
}

// Works in a fixed order: numeric values, the diffusion switch, the flag bits, and last the set
// points, because their limits depend on the luma values written by the first loop.
void writeValues(const CommandLine& line, ParameterBlock* block) {
    const auto& options = valueOptions();
    // valueGiven, values and valueTexts run parallel to this table, so one index names the same
    // option in all of them. Reordering the table alone would write values into the wrong fields.
    const std::vector<bool>& given = line.valueGiven;
    (*block)[offsetof(FilterParameters, dialogPending)] = 0;
    for (size_t index = 0; index < options.size(); ++index)
        if (given[index]) setBlockField(block, options[index].offset, int16_t(line.values[index]));
    // The loop above stored only the strength; naming --dither also has to switch error diffusion
    // on. The subtraction turns the pointer into the table into an index, so the option name must
    // exist in the table.
    if (given[size_t(findValueOption("--dither") - options.data())])
        setBlockField(block, offsetof(FilterParameters, errorDiffusion), 1);
    // The flags are changed in a local copy and stored once below, so bits that no option touches
    // keep their value from the saved block or the defaults.
    uint16_t flags = blockFlags(*block);
    if (!line.shading.empty()) {
        // Any word other than high or medium ends as 2, the level for low. The old level is masked
        // out first, since OR alone would mix the two: 1 with 2 would give 3.
        const uint16_t level = line.shading == "high" ? 0 : line.shading == "medium" ? 1 : 2;
        flags = uint16_t((flags & ~flagShadingMask) | level);
    }
    if (!line.sort.empty()) {
        // The sort order sits two bits above the shading level, hence the shift: alb is 2 and is
        // stored as 2 << 2 = 8. Any word not listed ends as 3, the value for none.
        const uint16_t order = line.sort == "hsv" ? 0
                               : line.sort == "lab" ? 1
                               : line.sort == "alb" ? 2
                                                    : 3;
        flags = uint16_t((flags & ~flagSortOrderMask) | (order << 2));
    }
    // These options work in one direction: standard CIE can only be set here, the other two only
    // cleared. Without the option a saved block's own choice stands.
    if (line.standardCie) flags |= flagStandardCie;
    if (line.noDarkLinear) flags = uint16_t(flags & ~flagDarkLinear);
    if (line.noCompensate) flags = uint16_t(flags & ~flagCompensate);
    setBlockFlags(block, flags);

    const size_t darkIndex = size_t(findValueOption("--dark-set-point") - options.data());
    const size_t lightIndex = size_t(findValueOption("--light-set-point") - options.data());
    const size_t lumaLowerIndex = size_t(findValueOption("--luma-lower") - options.data());
    const size_t lumaUpperIndex = size_t(findValueOption("--luma-upper") - options.data());
    // Read back from the block rather than from the command line, so they hold the final luma
    // values whichever source they came from.
    const int16_t lumaLower = blockField(*block, offsetof(FilterParameters, lumaLower));
    const int16_t lumaUpper = blockField(*block, offsetof(FilterParameters, lumaUpper));
    // A set point given together with its luma value is left as typed, and checkRanges judges it:
    // --luma-lower 10 with --dark-set-point 14 is reported, not adjusted.
    if (given[lumaLowerIndex] && !given[darkIndex])
        setBlockField(block, offsetof(FilterParameters, darkSetPoint),
                      darkSetPointWithin(lumaLower, blockField(*block, offsetof(
                                                                   FilterParameters, darkSetPoint))));
    if (given[lumaUpperIndex] && !given[lightIndex])
        setBlockField(block, offsetof(FilterParameters, lightSetPoint),
                      lightSetPointWithin(lumaUpper, blockField(*block, offsetof(
                                                                    FilterParameters, lightSetPoint))));
}

// Every dialog field of the final block lies in its range; what the command
// line did not set comes from the saved block.
int checkRanges(const CommandLine& line, Console& console, const ParameterBlock& block) {
    const auto& options = valueOptions();
    for (size_t index = 0; index < options.size(); ++index) {
        const ValueOption& option = options[index];
        if (option.offset == offsetof(FilterParameters, diffusionStrength) && !line.valueGiven[index])
            continue;  // no dialog range: a saved block may hold any strength
        int minimum = 0, maximum = 0;
        // The range is worked out from the finished block, because the limits of a set point move
        // with the luma values in it.
        rangeOf(option, block, &minimum, &maximum);
        const int value = blockField(block, option.offset);
        if (value >= minimum && value <= maximum) continue;
        const std::string range = describeRange(minimum, maximum, option.decimals);
        // A value from the command line is quoted as the user typed it; otherwise the message
        // names the saved file and the field, since the user never typed that number.
        if (line.valueGiven[index])
            console.error(std::string(option.name) + " " + line.valueTexts[index] +
                          " is out of range: " + range +
                          (option.dependsOnLuma
                               ? (option.offset == offsetof(FilterParameters, darkSetPoint)
                                      ? " (0 to the luma lower value)"
                                      : " (the luma upper value to 255)")
                               : ""));
        else
            console.error("--params: " + line.paramsFile + " holds " + option.fieldName + " = " +
                          std::to_string(value) + ", outside the range of " + option.name + ": " +
                          range);
        // Stops at the first field out of range, in table order, so a block with several bad
        // fields gives one message per run.
        return exitUsage;
    }
    return exitSuccess;
}

}  // namespace

// Call this before completeBlock with the same block. Without --params it succeeds and leaves the
// block alone, and completeBlock then fills it with the defaults.
int readSavedBlock(const CommandLine& line, Console& console, ParameterBlock* block) {
    if (line.paramsFile.empty()) return exitSuccess;
    return readParameterFile(line.paramsFile, block, console);
}

int completeBlock(const CommandLine& line, Console& console, const zelvo_module* module,
                  ParameterBlock* block) {
    if (line.paramsFile.empty()) {
        const int status = defaultBlock(console, module, block);
        if (status != exitSuccess) return status;
    }
    // The base block has to be complete by now: writing the values before the defaults would let
    // the defaults overwrite them.
    writeValues(line, block);
    return checkRanges(line, console, *block);
}

}  // namespace cli
