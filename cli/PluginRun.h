// The plug-in's side of a run: the module loaded with dlopen and kept mapped,
// its message boxes turned into notices on the console through the module's
// message sink, and the host that drives it; then one filtering run over the
// image (Prepare, Start, Continue while a rectangle is requested, Finish) and
// what its result means. A run that the plug-in ends as cancelled because the
// rectangle already has no more colours than requested (the census) is a
// success: the image the host holds is written unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/BlockSettings.h"
#include "host/Host.h"
#include "platform/MessageSink.h"

namespace cli {

class Console;
class RowEncoder;
class RunProgress;
struct CommandLine;
struct InputImage;

// What the message sink sees during the run.
struct SinkContext {
    Console* console;
    bool sawFewerColorsReminder = false;
};

// The loaded module and its host, for the whole run. The sink is taken off
// the module again when the run ends.
struct Plugin {
    explicit Plugin(Console& console) : sink{&console} {}
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    std::unique_ptr<host::PluginModule> module;
    SinkContext sink;
    PlatformSetMessageSinkProc setSink = nullptr;
    std::unique_ptr<host::Host> host;
};

// ZelvoColor.so beside the executable (a build tree), in its parent
// directory, or where the package installs it relative to the executable.
std::string defaultModulePath();

// " (cancelled)" and the like for a result code the tool names; else empty.
std::string resultName(int16_t result);

// Loads the module and sets up its host: exitSuccess, or exitPluginResult
// when it cannot be loaded.
int loadPlugin(const std::string& modulePath, Console& console, Plugin* plugin);

// A worker's plug-in for a batch: a host of its own over `shared`'s module,
// its message boxes shown on its own console (the sink finds the worker's
// context through the thread it is called on).
void attachWorker(const Plugin& shared, Plugin* worker);

// The filter's run over `input` (moved into the host, which keeps the only
// copy) within `rect`. With `streamPng`, a PNG is compressed on a second
// thread while the rows are stored; `*encoder` is then the encoder to finish
// (or empty when the rows did not come in order, or its thread did not
// start). `showProgress` draws `progress`. exitSuccess (the result is
// plugin.host->image), exitOutOfMemory or exitPluginResult.
int runFilter(const CommandLine& line, const ParameterBlock& block, Plugin& plugin,
              InputImage&& input, const Rect16& rect, bool streamPng, RunProgress& progress,
              const std::function<void()>& showProgress, std::unique_ptr<RowEncoder>* encoder);

}  // namespace cli
