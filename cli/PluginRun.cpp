// The module stays mapped until the process ends, as a host keeps a plug-in
// loaded: the state and parameter blocks it hands the host live that long
// (and leak checkers can still name where they came from). The plug-in's two
// reminders are questions meant for a dialog: the sink answers Yes to both
// and prints neither; the "fewer colours" one only tells the census apart
// from a real cancel.
#include "cli/PluginRun.h"

#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/ImageFiles.h"
#include "cli/MessageTexts.h"
#include "cli/Options.h"
#include "cli/RowEncoder.h"
#include "cli/RunFiles.h"
#include "cli/RunProgress.h"
#include "parameters/FilterParameters.h"

namespace cli {

namespace {

constexpr const char* moduleFileName = "ZelvoColor.so";

// The plug-in shows its boxes on the thread that called it: a batch
// worker's run finds its own context here.
thread_local SinkContext* workerSink = nullptr;

int messageSink(const char* text, const char* caption, unsigned, void* context) {
    auto* sink = workerSink != nullptr ? workerSink : static_cast<SinkContext*>(context);
    const std::string message = text != nullptr ? text : "";
    if (message == stillRgbReminderText()) return messageBoxAnswerYes;
    if (message == fewerColorsReminderText()) {
        sink->sawFewerColorsReminder = true;  // the tool says it as a statement
        return messageBoxAnswerYes;
    }
    if (!message.empty())
        sink->console->notice(message);
    else
        sink->console->notice(std::string("a message box without text") +
                              (caption != nullptr ? std::string(" (") + caption + ")" : ""));
    return messageBoxAnswerYes;
}

}  // namespace

Plugin::~Plugin() {
    host.reset();
    if (workerSink == &sink) workerSink = nullptr;
    if (setSink != nullptr) setSink(nullptr, nullptr);
}

void attachWorker(const Plugin& shared, Plugin* worker) {
    worker->host.reset(new host::Host(shared.module->entry()));
    worker->host->pluginMemory = shared.module->globalMemory();
    workerSink = &worker->sink;
}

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

int loadPlugin(const std::string& modulePath, Console& console, Plugin* plugin) {
    std::string loadError;
    plugin->module = host::PluginModule::load(modulePath, &loadError);
    if (!plugin->module) {
        console.error("cannot load the plug-in module " + modulePath + ": " + loadError +
                      " (name the module with --plugin PATH)");
        return exitPluginResult;
    }
    dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    plugin->setSink = reinterpret_cast<PlatformSetMessageSinkProc>(
        plugin->module->symbol(PLATFORM_SET_MESSAGE_SINK_NAME));
    if (plugin->setSink != nullptr) plugin->setSink(&messageSink, &plugin->sink);
    plugin->host.reset(new host::Host(plugin->module->entry()));
    // The state and parameter handles, freed at the end.
    plugin->host->pluginMemory = plugin->module->globalMemory();
    return exitSuccess;
}

int runFilter(const CommandLine& line, const ParameterBlock& block, Plugin& plugin,
              InputImage&& input, const Rect16& rect, bool streamPng, RunProgress& progress,
              const std::function<void()>& showProgress, std::unique_ptr<RowEncoder>* encoder) {
    host::Host& host = *plugin.host;
    Console& console = *plugin.sink.console;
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
    host.setParameterBytes(std::vector<uint8_t>(block.begin(), block.end()));
    // A PNG is compressed on a second thread as the rows are stored; if they
    // do not come in order, it is encoded at the end instead.
    std::unique_ptr<RowEncoder>& rowEncoder = *encoder;
    if (streamPng) {
        rowEncoder.reset(new RowEncoder(host.image, line.indexed));
        if (rowEncoder->start())
            rowEncoder->attach(&host);
        else
            rowEncoder.reset();
    }
    const int16_t result = host.runFilter();
    host.onProgress = nullptr;
    RowEncoder::detach(&host);
    if (rowEncoder && result != noErr) rowEncoder->stop();

    if (result == userCanceledErr) {
        const int colors = int(blockField(block, offsetof(FilterParameters, numberOfColors)));
        const bool census = plugin.sink.sawFewerColorsReminder ||
                            countColors(host.image, rect, colors) <= colors;
        if (!census) {
            console.error("the plug-in returned -128 (cancelled)");
            return exitPluginResult;
        }
        const int found = countColors(host.image, rect, colors);
        console.notice(inputName(line.input) + " already has " + std::to_string(found) +
                       (found == 1 ? " colour (" : " colours (") + std::to_string(colors) +
                       " or fewer requested): written unchanged");
    } else if (result == memFullErr) {
        console.error("out of memory (the plug-in returned -108)");
        return exitOutOfMemory;
    } else if (result != noErr) {
        console.error("the plug-in returned " + std::to_string(result) + resultName(result));
        return exitPluginResult;
    }
    return exitSuccess;
}

}  // namespace cli
