// The phases of the tool's PNG -> palette PNG run in one process, as the
// tool goes through them: the file read, its decoding, the module's stages
// through the library (the output rows streamed into the tool's PNG encoder
// as they come), the encoding left after the run, and the write with its
// fsync. For each phase: the median wall time of the runs and the threads
// it kept busy (process CPU time over wall time).
//   phases [--runs N] [--colors N] [--dither PERCENT] IMAGE.png [MODULE]
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/ImageFiles.h"
#include "cli/RowEncoder.h"
#include "lib/OwnedImage.h"
#include "lib/zelvocolor.h"

namespace {

// User and system time are summed over all threads of the process, so the difference between two
// calls can exceed the wall time between them; that ratio is the number of busy threads.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The steady clock has an arbitrary zero and does not jump when the system time is set, so only
// differences between two calls mean anything.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The order is the contract: an index here is the number given to Clock::mark, both by the literal
// marks in main and by stageSeen. Adding or moving a name means renumbering those marks and
// firstRunPhase.
const char* const phaseNames[] = {"read the file", "decode",        "run: set-up",
                                  "run: pass 1",   "run: pass 2",   "run: palette",
                                  "run: pass 3",   "run: pass 4",   "encode left after the run",
                                  "write",         "fsync, rename"};
constexpr int phaseCount = int(sizeof phaseNames / sizeof *phaseNames);
constexpr int firstRunPhase = 2;

// Wall and CPU time at each phase's end.
struct Clock {
    // One entry more than there are phases, since phase p lasts from entry p to entry p + 1 and
    // the last one needs an end too.
    double wall[phaseCount + 1] = {};
    double cpu[phaseCount + 1] = {};
    int reached = 0;  // phases begun
    // A phase that was skipped gets the same time as the one that begins now, and so a length of
    // zero: with reached at 3, mark(5) fills entries 3, 4 and 5 alike, and phase 2 takes all the
    // time up to now. A second mark of a phase already begun changes nothing, so the first report
    // of a stage counts.
    void mark(int phase) {  // `phase` begins now; the ones before it end
        const double w = wallSeconds(), c = cpuSeconds();
        while (reached <= phase) {
            wall[reached] = w;
            cpu[reached] = c;
            ++reached;
        }
    }
};

// Stage s of the library begins phase 2 + s, so stage 3 lands on "run: palette". `user` must be
// the Clock of the current run, as set in hooks.progress_user.
int stageSeen(const zelvo_progress* progress, void* user) {
    static_cast<Clock*>(user)->mark(firstRunPhase + int(progress->stage));
    return 0;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "phases: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, colors = 256, dither = 0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--colors") == 0 && i + 1 < argc)
            colors = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--dither") == 0 && i + 1 < argc)
            dither = std::atoi(argv[++i]);
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty() || paths.size() > 2)
        fail("usage: phases [--runs N] [--colors N] [--dither PERCENT] IMAGE.png [MODULE]");
    zelvo_error error;
    zelvo_module* module = nullptr;
    if (zelvo_module_load(paths.size() > 1 ? paths[1].c_str() : ZELVO_MODULE_PATH, &module, &error) !=
        ZELVO_OK)
        fail(error.message);
    zelvo_settings settings;
    if (zelvo_settings_default(module, &settings, &error) != ZELVO_OK) fail(error.message);
    settings.numberOfColors = int16_t(colors);
    // At 0 the diffusion settings stay as the library's defaults gave them; they are not switched
    // off here.
    if (dither != 0) {
        settings.errorDiffusion = 1;
        settings.diffusionStrength = int16_t(dither);
    }
    const std::string target = "/tmp/zelvo-phases-" + std::to_string(getpid()) + ".png";

    std::vector<std::vector<double>> walls(phaseCount), threads(phaseCount);
    for (int run = 0; run < runs; ++run) {
        // Each run has a fresh clock, because mark() only moves forward.
        Clock clock;
        clock.mark(0);
        std::vector<uint8_t> file;
        {
            FILE* in = std::fopen(paths[0].c_str(), "rb");
            if (in == nullptr) fail("cannot open " + paths[0]);
            std::fseek(in, 0, SEEK_END);
            file.resize(size_t(std::ftell(in)));
            std::fseek(in, 0, SEEK_SET);
            if (std::fread(file.data(), 1, file.size(), in) != file.size()) fail("cannot read the file");
            std::fclose(in);
        }
        clock.mark(1);
        cli::InputImage input;
        std::string message;
        if (!cli::decodeImage(file, &input, &message)) fail(message);
        // Swapping with an empty vector gives the file's memory back, where clear() would keep the
        // capacity. It happens before the mark, so its cost belongs to decoding.
        std::vector<uint8_t>().swap(file);
        clock.mark(2);

        // The encoder takes its dimensions here, before the image is moved into the run below.
        // Making and attaching it falls after mark(2), so it counts as set-up.
        cli::RowEncoder encoder(input.image.width, input.image.height, input.image.planes, true);
        zelvo_hooks hooks{};
        hooks.size = sizeof hooks;
        hooks.progress = stageSeen;
        hooks.progress_user = &clock;
        encoder.attach(&hooks);
        zelvo_result* result = nullptr;
        // As the tool does: the decoded image becomes the run's own.
        if (zelvo_library::reduceOwnedImage(module, &settings, std::move(input.image), nullptr,
                                            &hooks, &result, &error) != ZELVO_OK)
            fail(error.message);
        // Ends whatever run phase was the last reported; run phases with no report get zero length
        // here.
        clock.mark(8);
        cli::StreamedPng png;
        if (!encoder.finish(&png)) fail("the rows did not all reach the encoder");
        zelvo_result_destroy(result);
        clock.mark(9);
        const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A write of fewer bytes than asked for counts as a failure; there is no loop to write the
        // rest.
        if (out < 0 || write(out, png.file.data(), png.file.size()) != ssize_t(png.file.size()))
            fail("cannot write " + target);
        clock.mark(10);
        // Without the fsync the data could still be in the page cache, and the phase would leave
        // out the time the disk takes.
        if (fsync(out) != 0 || close(out) != 0) fail("cannot write " + target);
        const std::string renamed = target + ".done";
        if (std::rename(target.c_str(), renamed.c_str()) != 0) fail("cannot rename " + target);
        // Mark 11 begins no phase; it only gives the last one its end. The file is removed after
        // it, outside the measured time.
        clock.mark(11);
        std::remove(renamed.c_str());
        for (int p = 0; p < phaseCount; ++p) {
            const double wall = clock.wall[p + 1] - clock.wall[p];
            walls[size_t(p)].push_back(wall * 1000);
            // A skipped phase has no wall time to divide by and counts as 0 threads. Otherwise 0.6
            // s of CPU time in 0.2 s of wall time gives 3.0.
            threads[size_t(p)].push_back(wall > 0 ? (clock.cpu[p + 1] - clock.cpu[p]) / wall : 0);
        }
    }
    // Takes its values by copy, so sorting leaves the lists in run order. With an even count it
    // returns the upper of the two middle values: index 2 of 4. There is at least one run, so the
    // list is never empty.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    double total = 0;
    std::printf("| %-26s | %8s | %7s |\n|----------------------------|---------:|--------:|\n", "phase",
                "wall ms", "threads");
    for (int p = 0; p < phaseCount; ++p) {
        const double wall = median(walls[size_t(p)]);
        // Each median may come from a different run, so this sum need not equal the time of any
        // single run.
        total += wall;
        std::printf("| %-26s | %8.1f | %7.1f |\n", phaseNames[p], wall, median(threads[size_t(p)]));
    }
    std::printf("| %-26s | %8.1f |         |\n", "all (sum of medians)", total);
    zelvo_module_destroy(module);
    return 0;
}
