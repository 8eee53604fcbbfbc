#include "cli/Batch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/Console.h"
#include "cli/OutputFile.h"

namespace cli {

namespace {

constexpr int failedStatus = 4;  // a worker that could not start or was killed
constexpr size_t shownNameLength = 28;

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Worker {
    pid_t pid = -1;
    int descriptor = -1;
    size_t file = 0;
    std::string pending;  // bytes of an incomplete record
    bool reportedError = false;
};

class BatchProcess {
public:
    BatchProcess(const std::vector<BatchFile>& files, Console& console, bool drawBar)
        : files_(files), console_(console), drawBar_(drawBar), fractions_(files.size(), 0.0) {}

    // A message of a worker names its file unless it already does.
    std::string aboutFile(size_t file, const std::string& text) const {
        const std::string& input = files_[file].input;
        if (text.find(input) != std::string::npos) return text;
        return input + ": " + text;
    }

    void record(Worker& worker, const std::string& line) {
        if (line.size() < 2) return;
        const std::string text = line.substr(2);
        switch (line[0]) {
        case 'n': console_.notice(aboutFile(worker.file, text)); break;
        case 'e':
            console_.error(aboutFile(worker.file, text));
            worker.reportedError = true;
            break;
        case 'p': {
            const size_t space = text.find(' ');
            fractions_[worker.file] = std::atoi(text.c_str()) / 1000.0;
            std::string name = nameOf(files_[worker.file].input);
            if (name.size() > shownNameLength)
                name = "..." + name.substr(name.size() - (shownNameLength - 3));
            label_ = name + ": " + (space == std::string::npos ? "" : text.substr(space + 1));
            // Drawn now, not after the poll: reports of several workers read
            // in one round would otherwise show only the last one's name.
            draw();
            break;
        }
        }
    }

    // Reads what is there; false at the end of the worker's reports.
    bool read(Worker& worker) {
        char chunk[4096];
        ssize_t got = ::read(worker.descriptor, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (got <= 0) return false;
        worker.pending.append(chunk, size_t(got));
        size_t end;
        while ((end = worker.pending.find('\n')) != std::string::npos) {
            record(worker, worker.pending.substr(0, end));
            worker.pending.erase(0, end + 1);
        }
        return true;
    }

    int finish(Worker& worker) {
        close(worker.descriptor);
        int wait = 0;
        while (waitpid(worker.pid, &wait, 0) < 0 && errno == EINTR) {
        }
        int status = failedStatus;
        if (WIFEXITED(wait)) {
            status = WEXITSTATUS(wait);
            if (status != 0 && !worker.reportedError)
                console_.error(aboutFile(worker.file, "failed with status " + std::to_string(status)));
        } else if (WIFSIGNALED(wait)) {
            console_.error(aboutFile(worker.file, std::string("ended by signal ") +
                                                      std::to_string(WTERMSIG(wait)) + " (" +
                                                      strsignal(WTERMSIG(wait)) + ")"));
        }
        fractions_[worker.file] = 1.0;
        ++finished_;
        return status;
    }

    void draw() {
        if (!drawBar_) return;
        double sum = 0;
        for (double fraction : fractions_) sum += fraction;
        console_.progress(sum / double(files_.size()), std::to_string(finished_) + "/" +
                                                           std::to_string(files_.size()) + " " +
                                                           label_);
    }

private:
    const std::vector<BatchFile>& files_;
    Console& console_;
    bool drawBar_;
    std::vector<double> fractions_;
    std::string label_;
    size_t finished_ = 0;
};

}  // namespace

void addBatchOptions(CLI::App& app, BatchOptions* options) {
    app.add_option("--out-dir", options->outDir,
                   "Batch run: reduce every INPUT into this directory (made if missing)")
        ->type_name("DIR");
    app.add_option("--suffix", options->suffix,
                   "Batch run: add this to each output name before its extension")
        ->type_name("TEXT");
    app.add_option("-j,--jobs", options->jobs,
                   "Batch run: files reduced at once (1 to 256; default: the number of cores)")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
}

namespace {

bool isJpegName(const std::string& extension) {
    std::string lower;
    for (char c : extension) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".jpg" || lower == ".jpeg";
}

}  // namespace

bool batchFiles(const std::vector<std::string>& inputs, const BatchOptions& options,
                const std::string& format, std::vector<BatchFile>* files, std::string* error) {
    std::string directory = options.outDir;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (options.suffix.find('/') != std::string::npos) {
        *error = "--suffix must not contain '/', which would put outputs outside --out-dir: " +
                 options.suffix;
        return false;
    }
    std::set<std::string> names;
    files->clear();
    for (const std::string& input : inputs) {
        std::string name = nameOf(input);
        if (name.empty() || name == "." || name == "..") {
            *error = "INPUT " + input + " is not a file name";
            return false;
        }
        const size_t dot = name.rfind('.');
        std::string stem = name, extension;
        if (dot != std::string::npos && dot != 0) {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
        if (!format.empty())
            extension = "." + format;
        else if (isJpegName(extension))
            extension = ".png";
        name = stem + options.suffix + extension;
        if (!names.insert(name).second) {
            *error = "two inputs would both be written to " + directory + "/" + name +
                     "; reduce them in separate runs or give them different names";
            return false;
        }
        files->push_back({input, directory + "/" + name});
    }
    return true;
}

int runBatch(const std::vector<BatchFile>& files, int jobs, Console& console, bool drawBar,
             const BatchFile** mine) {
    *mine = nullptr;
    if (jobs < 1) jobs = 1;
    BatchProcess batch(files, console, drawBar);
    std::vector<Worker> running;
    size_t next = 0;
    int worst = 0;
    const pid_t batchPid = getpid();
    while (next < files.size() || !running.empty()) {
        while (running.size() < size_t(jobs) && next < files.size()) {
            const size_t file = next++;
            int ends[2];
            if (pipe(ends) != 0) {
                console.error(batch.aboutFile(file, std::string("cannot start a worker: ") +
                                                         std::strerror(errno)));
                worst = std::max(worst, failedStatus);
                continue;
            }
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid == 0) {
                close(ends[0]);
                for (const Worker& other : running) close(other.descriptor);
                // A worker does not outlive the batch (its temporary file is
                // removed by the signal's handler).
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != batchPid) _exit(failedStatus);
                console.reportTo(ends[1]);
                *mine = &files[file];
                return -1;
            }
            close(ends[1]);
            if (pid < 0) {
                close(ends[0]);
                console.error(batch.aboutFile(file, std::string("cannot start a worker: ") +
                                                         std::strerror(errno)));
                worst = std::max(worst, failedStatus);
                continue;
            }
            Worker worker;
            worker.pid = pid;
            worker.descriptor = ends[0];
            worker.file = file;
            running.push_back(std::move(worker));
        }
        if (running.empty()) break;
        std::vector<pollfd> waiting;
        for (const Worker& worker : running) waiting.push_back({worker.descriptor, POLLIN, 0});
        if (poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) continue;
            console.error(std::string("poll: ") + std::strerror(errno));
            worst = std::max(worst, failedStatus);
            break;
        }
        for (size_t index = running.size(); index-- > 0;) {
            if (waiting[index].revents == 0) continue;
            if (batch.read(running[index])) continue;
            worst = std::max(worst, batch.finish(running[index]));
            running.erase(running.begin() + std::ptrdiff_t(index));
        }
        batch.draw();
    }
    for (Worker& worker : running) worst = std::max(worst, batch.finish(worker));
    console.endProgress();
    return worst;
}

bool makeDirectory(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
        *error = "--out-dir " + path + " is not a directory";
        return false;
    }
    *error = "cannot make the directory " + path + ": " + std::strerror(errno);
    return false;
}

bool canCreateFile(const std::string& path, std::string* error) {
    if (!OutputFile(path).check(error)) return false;
    const size_t slash = path.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(directory.c_str(), W_OK | X_OK) == 0) return true;
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

int availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

}  // namespace cli
