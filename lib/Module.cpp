// The module is opened as zelvocolor opens it and then kept mapped for the
// life of the process (RTLD_NODELETE): the state and parameter blocks it hands
// a host are freed through the module's own memory calls. The library is
// linked with -z nodelete for the same reason: the module's message sink,
// which is one for the whole process, points into it. The sink finds the run
// it belongs to through the thread it is called on, as a run's message boxes
// come on the thread that called the module.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "lib/Internal.h"
#include "platform/MessageSink.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

namespace zelvo_library {

namespace {

constexpr const char* moduleFileName = "ZelvoColor.so";
constexpr int answerYes = 6;  // IDYES: the reminder bits stay as they are

thread_local RunMessages* currentMessages = nullptr;

// The reminders are questions for a person at a dialog: answered, not shown;
// the fewer-colours one tells the census from a stop of another kind.
int messageSink(const char* text, const char* caption, unsigned, void*) {
    RunMessages* run = currentMessages;
    if (run == nullptr) return answerYes;
    if (text != nullptr && std::strcmp(text, resourceString(IDS_FEWER_COLORS)) == 0) {
        run->sawFewerColorsReminder = true;
        return answerYes;
    }
    if (run->callback == nullptr ||
        (text != nullptr && std::strcmp(text, resourceString(IDS_STILL_RGB)) == 0))
        return answerYes;
    if (text != nullptr && text[0] != '\0') {
        run->callback(text, run->user);
        return answerYes;
    }
    try {
        const std::string named = std::string("a message box without text") +
                                  (caption != nullptr ? std::string(" (") + caption + ")" : "");
        run->callback(named.c_str(), run->user);
    } catch (const std::bad_alloc&) {
        run->callback("a message box without text", run->user);
    }
    return answerYes;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Beside the library, else where the package puts the module relative to the
// library's folder.
std::string defaultModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zelvo_module_load), &info) == 0 ||
        info.dli_fname == nullptr)
        return moduleFileName;
    const std::string directory = directoryOf(info.dli_fname);
    const std::string beside = directory + "/" + moduleFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    const std::string installed =
        directory + "/" ZELVO_MODULE_FROM_LIBRARY "/" + moduleFileName;
    if (access(installed.c_str(), F_OK) == 0) return installed;
    return beside;
}

}  // namespace

CurrentMessages::CurrentMessages(RunMessages* messages) : previous_(currentMessages) {
    currentMessages = messages;
}

CurrentMessages::~CurrentMessages() { currentMessages = previous_; }

}  // namespace zelvo_library

using namespace zelvo_library;

extern "C" zelvo_status zelvo_module_load(const char* path, zelvo_module** module,
                                          zelvo_error* error) {
    if (module == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "module is NULL");
    try {
        std::unique_ptr<zelvo_module> loaded(new zelvo_module());
        loaded->path = path != nullptr ? std::string(path) : defaultModulePath();
        if (loaded->path.empty())
            return fail(error, ZELVO_INVALID_ARGUMENT, "the module path is empty");
        std::string why;
        loaded->plugin = host::PluginModule::load(loaded->path, &why);
        if (!loaded->plugin)
            return fail(error, ZELVO_MODULE_UNAVAILABLE,
                        "cannot load the module " + loaded->path + ": " + why);
        dlopen(loaded->path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        if (loaded->plugin->globalMemory().free == nullptr)
            return fail(error, ZELVO_MODULE_UNAVAILABLE,
                        loaded->path + " is not the native Zelvo Color module (it lacks "
                        PLATFORM_GLOBAL_FREE_NAME ")");
        auto setSink = reinterpret_cast<PlatformSetMessageSinkProc>(
            loaded->plugin->symbol(PLATFORM_SET_MESSAGE_SINK_NAME));
        if (setSink != nullptr) setSink(&messageSink, nullptr);
        *module = loaded.release();
        return succeed(error);
    } catch (const std::bad_alloc&) {
        return fail(error, ZELVO_OUT_OF_MEMORY, "out of memory while loading the module");
    }
}

extern "C" const char* zelvo_module_path(const zelvo_module* module) {
    return module != nullptr ? module->path.c_str() : "";
}

extern "C" void zelvo_module_destroy(zelvo_module* module) { delete module; }
