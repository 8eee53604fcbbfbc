// Console driver of our host: loads the plug-in module, reads a binary PPM
// (P6, maxval 255) and optionally a 38-byte parameter block, runs the filter
// (Prepare, Start, Continue, Finish) and writes the result as a PPM.
//
//   zelvo-win-host [options] MODULE INPUT.ppm OUTPUT.ppm [PARAMETERS.bin]
//     --parameters-out FILE  write the 38-byte block as the run left it
//     --keep-reminders       leave the reminder flags (bits 7, 8) as given
//     --no-buffer-procs      offer no buffer procs (work memory from global memory)
//     --buffer-space BYTES   the buffer procs hold at most BYTES at once and
//                            refuse what goes beyond (a host that limits them)
//     --filter-rect T,L,B,R  filter only this rectangle (a selection)
//     --alpha                serve a fourth plane (a layer's transparency); the
//                            run fails unless the plug-in leaves it untouched
//   Windows only, a host with a window and a user in front of the dialogs:
//     --dialog SCRIPT        call Parameters first, so the options dialog is
//                            pending as in every host, keep the reminders, and
//                            let the watcher of tests/windows/DialogUser.cpp act
//                            on the dialogs and message boxes by the SCRIPT
//     --about                (with --dialog) call About instead of running
//     --pictures DIRECTORY   where the watcher saves its pictures
//   zelvo-win-host --profiles DIRECTORY MODULE INPUT.ppm
//                            the host profiles of tests/windows/HostProfiles.h:
//                            for each, the options dialog's run (OK at once, the
//                            reminder answered) and a plain run, each written as
//                            DIRECTORY\PROFILE.PATH.ppm with the block it left
//                            (.parameters); prints "profiles: N runs"
//
// Cross-built as zelvo-win-host.exe in each width (LoadLibrary of the
// ZelvoColor.8bf of the same width, run under Wine by the tests); the tests
// also compile this same file natively (tests/windows/native_reduce.cpp)
// against ZelvoColor.so, so that both sides treat the image and the
// parameters in exactly the same way.
//
// Without a parameter file the block comes from the Parameters selector (the
// plug-in's defaults). Either way the dialogPending byte is cleared so that no
// dialog opens, and, unless --keep-reminders is given, the two reminder flags
// are cleared too: a reminder is a modal message box that nobody would answer
// in a headless run. Neither choice touches the pixels. Exit status 0 on
// success, 1 on bad arguments or files, 2 when the filter returns an error,
// 3 when the user's script failed. The result code is printed on standard
// output ("result N").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/Ppm.h"
#include "host/Host.h"
#include "parameters/FilterParameters.h"
#ifdef _WIN32
#include "tests/windows/DialogUser.h"
#include "tests/windows/HostProfiles.h"
#endif

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool writePpm(const std::string& path, const host::Image& image) {
    return writeFile(path, cli::encodePpm(image));
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--parameters-out FILE] [--keep-reminders] [--no-buffer-procs] "
                 "[--buffer-space BYTES] [--filter-rect T,L,B,R] [--alpha] MODULE INPUT.ppm "
                 "OUTPUT.ppm [PARAMETERS.bin]\n",
                 program);
    return 1;
}

bool parseRect(const std::string& text, Rect16* rect) {
    int values[4];
    char end = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &values[0], &values[1], &values[2], &values[3],
                    &end) != 4)
        return false;
    for (int value : values)
        if (value < -32768 || value > 32767) return false;
    *rect = {int16_t(values[0]), int16_t(values[1]), int16_t(values[2]), int16_t(values[3])};
    return true;
}

// The transparency plane served with --alpha: a pattern, so that any write shows.
uint8_t alphaAt(int row, int column) { return uint8_t(row * 7 + column * 13 + 1); }

host::Image withAlpha(const host::Image& rgb) {
    host::Image image(rgb.width, rgb.height, 4);
    for (int row = 0; row < rgb.height; ++row)
        for (int column = 0; column < rgb.width; ++column) {
            std::memcpy(image.at(row, column), rgb.at(row, column), 3);
            image.at(row, column)[3] = alphaAt(row, column);
        }
    return image;
}

// The RGB planes of a 4-plane image; false when the fourth plane changed.
bool withoutAlpha(const host::Image& image, host::Image* rgb) {
    *rgb = host::Image(image.width, image.height, 3);
    bool untouched = true;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            std::memcpy(rgb->at(row, column), image.at(row, column), 3);
            untouched = untouched && image.at(row, column)[3] == alphaAt(row, column);
        }
    return untouched;
}

#ifdef _WIN32
// The dialog runs of every profile come first in each profile, so that the
// block is still pending from Parameters when the dialog's run starts.
int runProfiles(const std::string& directory, const std::string& modulePath,
                const host::Image& image) {
    using host_profiles::HostProfile;
    std::vector<std::string> steps;
    for (const HostProfile& profile : host_profiles::profiles) {
        if (profile.aboutFirst) steps.insert(steps.end(), {"page about", "expect-over-host", "click 1"});
        steps.insert(steps.end(), {"page basic", "expect-over-host", "click 1",
                                   "box This image is still in RGB mode yes"});
    }
    std::string error;
    if (!startDialogUserWith(steps, "", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int runs = 0;
    bool failed = false;
    for (const HostProfile& profile : host_profiles::profiles) {
        std::unique_ptr<host::PluginModule> module = host::PluginModule::load(modulePath, &error);
        std::unique_ptr<host::PluginModule> again;
        if (module && profile.loadedTwice) again = host::PluginModule::load(modulePath, &error);
        if (!module || (profile.loadedTwice && !again)) {
            std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
            failed = true;
            break;
        }
        auto makeHost = [&](PluginEntryProc entry) {
            auto made = std::make_unique<host::Host>(entry);
            profile.configure(*made);
            made->hostWindow = dialogUserHostWindow();
            return made;
        };
        // Loaded twice: the dialog's run through the second load, which then
        // goes, and the plain run through the first, by a host of its own.
        std::unique_ptr<host::Host> filterHost =
            makeHost(profile.loadedTwice ? again->entry() : module->entry());
        if (profile.aboutFirst && filterHost->callAbout() != noErr) failed = true;
        for (bool dialog : {true, false}) {
            if (!dialog && profile.loadedTwice) {
                filterHost.reset();
                again.reset();
                filterHost = makeHost(module->entry());
            }
            const std::string name = std::string(profile.name) + (dialog ? ".dialog-ok" : ".plain");
            filterHost->setImage(image);
            int16_t result = host_profiles::prepareRun(*filterHost, profile, dialog);
            if (result == noErr) result = filterHost->runFilter();
            std::printf("%s: result %d\n", name.c_str(), result);
            if (result != noErr) {
                failed = true;
                continue;
            }
            if (!writePpm(directory + "\\" + name + ".ppm", filterHost->image) ||
                !writeFile(directory + "\\" + name + ".parameters", filterHost->parameterBytes())) {
                std::fprintf(stderr, "cannot write %s\n", name.c_str());
                failed = true;
            }
            ++runs;
        }
    }
    if (!finishDialogUser()) return 3;
    std::printf("profiles: %d runs\n", runs);
    return failed ? 2 : 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string parametersOut;
    bool keepReminders = false, bufferProcs = true, alpha = false, selection = false;
    std::string dialogScript, pictures, profilesDirectory;
    [[maybe_unused]] bool about = false;  // read on Windows only
    Rect16 filterRect{0, 0, 0, 0};
    long long bufferSpace = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--parameters-out" && i + 1 < argc) {
            parametersOut = argv[++i];
        } else if (argument == "--keep-reminders") {
            keepReminders = true;
        } else if (argument == "--no-buffer-procs") {
            bufferProcs = false;
        } else if (argument == "--buffer-space" && i + 1 < argc) {
            char* end = nullptr;
            bufferSpace = std::strtoll(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || bufferSpace <= 0) return usage(argv[0]);
        } else if (argument == "--alpha") {
            alpha = true;
#ifdef _WIN32
        } else if (argument == "--dialog" && i + 1 < argc) {
            dialogScript = argv[++i];
        } else if (argument == "--pictures" && i + 1 < argc) {
            pictures = argv[++i];
        } else if (argument == "--about") {
            about = true;
        } else if (argument == "--profiles" && i + 1 < argc) {
            profilesDirectory = argv[++i];
#endif
        } else if (argument == "--filter-rect" && i + 1 < argc) {
            if (!parseRect(argv[++i], &filterRect)) return usage(argv[0]);
            selection = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usage(argv[0]);
        } else {
            positional.push_back(argument);
        }
    }
#ifdef _WIN32
    if (!profilesDirectory.empty()) {
        if (positional.size() != 2) return usage(argv[0]);
        std::string error;
        host::Image image;
        if (!cli::readPpmFile(positional[1], &image, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return runProfiles(profilesDirectory, positional[0], image);
    }
#endif
    if (positional.size() < 3 || positional.size() > 4) return usage(argv[0]);

    std::string error;
    host::Image image;
    if (!cli::readPpmFile(positional[1], &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<host::PluginModule> module = host::PluginModule::load(positional[0], &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    host::Host filterHost(module->entry());
    const bool withUser = !dialogScript.empty();
#ifdef _WIN32
    if (withUser) {
        if (!startDialogUser(dialogScript, pictures, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        filterHost.hostWindow = dialogUserHostWindow();
        if (!interceptHelp(GetModuleHandleA(positional[0].c_str())))
            std::fprintf(stderr, "the module imports no WinHelpA\n");
        if (about) {
            const int16_t result = filterHost.callAbout();
            std::printf("result %d\n", result);
            if (!finishDialogUser()) return 3;
            return result == noErr ? 0 : 2;
        }
    }
#endif
    filterHost.setImage(alpha ? withAlpha(image) : std::move(image));
    if (selection) filterHost.filterRect = filterRect;
    if (!bufferProcs) filterHost.bufferProcs = host::BufferProcsOffer::none;
    filterHost.bufferSpaceLimit = bufferSpace;
    if (positional.size() == 4) {
        std::vector<uint8_t> block;
        if (!readFile(positional[3], &block) || block.size() != sizeof(FilterParameters)) {
            std::fprintf(stderr, "%s: need a %u-byte parameter block\n", positional[3].c_str(),
                         unsigned(sizeof(FilterParameters)));
            return 1;
        }
        filterHost.setParameterBytes(block);
    }
    if (positional.size() != 4 || withUser) {
        int16_t result = filterHost.call(filterSelectorParameters);
        if (result != noErr) {
            std::fprintf(stderr, "Parameters selector failed: %d\n", result);
            return 2;
        }
    }

    auto* parameters = static_cast<FilterParameters*>(filterHost.parameterHandle()->block);
    if (!withUser) parameters->dialogPending = 0;
    if (!keepReminders && !withUser)
        parameters->flags = uint16_t(parameters->flags & ~(flagRemindRgbMode | flagRemindFewColors));

    const int16_t result = filterHost.runFilter();
    if (withUser) std::printf("result %d\n", result);
    if (bufferSpace > 0) {
        std::printf("buffer space %lld: %d of %d requests refused, at most %lld bytes held\n",
                    bufferSpace, filterHost.allocationCalls() - filterHost.grantedAllocations(),
                    filterHost.allocationCalls(), (long long)filterHost.peakHostBufferBytes());
    }
#ifdef _WIN32
    if (withUser && !finishDialogUser()) {
        if (!parametersOut.empty()) writeFile(parametersOut, filterHost.parameterBytes());
        return 3;
    }
#endif
    if (!parametersOut.empty() && !writeFile(parametersOut, filterHost.parameterBytes())) {
        std::fprintf(stderr, "cannot write %s\n", parametersOut.c_str());
        return 1;
    }
    if (result != noErr) {
        std::fprintf(stderr, "filter failed: result %d\n", result);
        // With a user the image is written anyway, to show that a cancelled
        // dialog leaves it untouched.
        if (withUser && !alpha) writePpm(positional[2], filterHost.image);
        return 2;
    }
    host::Image output;
    if (!alpha) {
        output = std::move(filterHost.image);
    } else if (!withoutAlpha(filterHost.image, &output)) {
        std::fprintf(stderr, "the filter changed the transparency plane\n");
        return 2;
    }
    if (!writePpm(positional[2], output)) {
        std::fprintf(stderr, "cannot write %s\n", positional[2].c_str());
        return 1;
    }
    return 0;
}
