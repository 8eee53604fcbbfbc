// The module stays mapped until the process ends, as a host keeps a plug-in
// loaded: the state and parameter blocks it hands the host live that long
// (and leak checkers can still name where they came from). The library
// answers the plug-in's two reminders itself (they are questions meant for
// a dialog) and tells the census from a real cancel.
#include "cli/PluginRun.h"

#include <new>
#include <string>
#include <utility>

#include <unistd.h>

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/ImageFiles.h"
#include "cli/Options.h"
#include "cli/ResultFile.h"
#include "cli/RowSink.h"
#include "cli/RunFiles.h"
#include "cli/RunProgress.h"
#include "lib/OwnedImage.h"
#include "parameters/FilterParameters.h"

namespace cli {

namespace {

constexpr const char* moduleFileName = "ZelvoColor.so";

// What the run's callbacks reach: the console for the module's boxes, the
// progress and what takes the rows.
struct RunCallbacks {
    Console* console;
    RunProgress* progress;
    const std::function<void()>* showProgress;
    RowSink* rows;
};

// The callbacks are called from within the module: nothing may be thrown
// through it, and a line that cannot be printed for want of memory is lost.
void showMessage(const char* text, void* user) {
    try {
        static_cast<RunCallbacks*>(user)->console->notice(text);
    } catch (const std::bad_alloc&) {
    }
}

int showStage(const zelvo_progress* progress, void* user) {
    auto* run = static_cast<RunCallbacks*>(user);
    run->progress->pluginProgress(*progress);
    try {
        (*run->showProgress)();
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

int handRows(const zelvo_rows* rows, void* user) {
    auto* run = static_cast<RunCallbacks*>(user);
    run->rows->rows(*rows);
    return 0;
}

// What the library says of a module it cannot load, without the words the
// tool puts in front of it.
std::string whyNotLoaded(const std::string& message, const std::string& path) {
    const std::string prefix = "cannot load the module " + path + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size())
                                                          : message;
}

}  // namespace

Plugin::~Plugin() { zelvo_module_destroy(module); }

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
    zelvo_error error{};
    const zelvo_status status = zelvo_module_load(modulePath.c_str(), &plugin->module, &error);
    if (status == ZELVO_OUT_OF_MEMORY) {
        console.error("out of memory");
        return exitOutOfMemory;
    }
    if (status != ZELVO_OK) {
        console.error("cannot load the plug-in module " + modulePath + ": " +
                      whyNotLoaded(error.message, modulePath) +
                      " (name the module with --plugin PATH)");
        return exitPluginResult;
    }
    return exitSuccess;
}

int runFilter(const CommandLine& line, const ParameterBlock& block, const Plugin& plugin,
              Console& console, InputImage&& input, const Rect16& rect, RunProgress& progress,
              const std::function<void()>& showProgress, RowSink* rows, Result* result) {
    RunCallbacks callbacks{&console, &progress, &showProgress, rows};
    zelvo_settings settings{};
    zelvo_settings_from_block(block.data(), &settings, nullptr);
    const zelvo_rect area{rect.top, rect.left, rect.bottom, rect.right};
    zelvo_options options{};
    options.rect = &area;
    options.message = showMessage;
    options.message_user = &callbacks;
    zelvo_hooks hooks{};
    hooks.size = sizeof(hooks);
    hooks.progress = showStage;
    hooks.progress_user = &callbacks;
    // Without a taker of the rows the host writes them in place instead of
    // copying each one out as it is stored.
    if (rows != nullptr) {
        hooks.rows = handRows;
        hooks.rows_user = &callbacks;
    }
    hooks.indices = rows != nullptr && rows->wantsIndices() ? 1 : 0;
    progress.startRun();
    showProgress();
    zelvo_result* made = nullptr;
    zelvo_error error{};
    // The decoded image becomes the run's own: the output overwrites it.
    const zelvo_status status = zelvo_library::reduceOwnedImage(
        plugin.module, &settings, std::move(input.image), &options, &hooks, &made, &error);
    if (status != ZELVO_OK) {
        if (rows != nullptr) rows->stop();
        if (status == ZELVO_OUT_OF_MEMORY) {
            console.error(error.module_result == memFullErr
                              ? std::string("out of memory (the plug-in returned -108)")
                              : std::string("out of memory"));
            return exitOutOfMemory;
        }
        if (status == ZELVO_MODULE_FAILED && error.module_result != 0) {
            const int16_t code = int16_t(error.module_result);
            console.error("the plug-in returned " + std::to_string(code) + resultName(code));
            return exitPluginResult;
        }
        console.error(error.message);
        return exitPluginResult;
    }
    result->reset(made);
    if (zelvo_result_unchanged(made)) {
        zelvo_image output{};
        zelvo_result_image(made, &output, nullptr);
        const int colors = int(blockField(block, offsetof(FilterParameters, numberOfColors)));
        console.notice(unchangedNotice(inputName(line.input), output, rect, colors));
    }
    return exitSuccess;
}

}  // namespace cli
