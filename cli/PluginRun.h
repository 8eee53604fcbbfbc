// The plug-in's side of a run, through the library (lib/zelvocolor.h): the
// module loaded once and kept mapped, its message boxes turned into notices
// on the console of the run that shows them (the library finds the run
// through the thread), and one filtering run over the image (Prepare, Start,
// Continue while a rectangle is requested, and Finish, in a host of the
// run's own) and what its result means. A run that the plug-in ends as
// cancelled because the rectangle already has no more colours than requested
// (the census) is a success: the result is the image unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/BlockSettings.h"
#include "lib/zelvocolor.h"
#include "host/Host.h"

namespace cli {

class Console;
class RowSink;
class RunProgress;
struct CommandLine;
struct InputImage;

// The loaded module, for the whole process: a batch's workers run on it at
// once, each run with a host of its own.
struct Plugin {
    Plugin() = default;
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    zelvo_module* module = nullptr;
};

struct ResultFree {
    void operator()(zelvo_result* result) const { zelvo_result_destroy(result); }
};
// A run's result: the output pixels (zelvo_result_image).
using Result = std::unique_ptr<zelvo_result, ResultFree>;

// ZelvoColor.so beside the executable (a build tree), in its parent
// directory, or where the package installs it relative to the executable.
std::string defaultModulePath();

// " (cancelled)" and the like for a result code the tool names; else empty.
std::string resultName(int16_t result);

// Loads the module: exitSuccess, or exitPluginResult when it cannot be loaded.
int loadPlugin(const std::string& modulePath, Console& console, Plugin* plugin);

// The filter's run over `input` within `rect`, the module's boxes shown on
// `console`. The input is handed to the library, whose run's output
// overwrites it. `rows` (may be null) is handed the output rows as the run
// writes them. `showProgress` draws `progress`.
// exitSuccess with the result in `*result`, exitOutOfMemory or
// exitPluginResult.
int runFilter(const CommandLine& line, const ParameterBlock& block, const Plugin& plugin,
              Console& console, InputImage&& input, const Rect16& rect, RunProgress& progress,
              const std::function<void()>& showProgress, RowSink* rows, Result* result);

}  // namespace cli
