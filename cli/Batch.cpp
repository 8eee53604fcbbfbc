/*
 * Reduces many files at once in threads of one process and returns the worst status among them.
 * Output names are first derived from the inputs and checked for clashes; then runBatch keeps up
 * to the allowed number of workers going, each reducing one file. A worker does not touch the
 * shared console: it writes its messages and progress as lines into its own pipe, and the calling
 * thread polls the pipes, prints what arrives and draws one common bar. The end of a pipe is the
 * sign that a worker has stored its status and can be joined.
 */
#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Console.h"
#include "cli/OutputFile.h"
#include "host/ImageMemory.h"

namespace cli {

namespace {

// Also the status a worker holds until its reduction has returned one. As the batch returns the
// highest status, this one outranks running out of memory.
constexpr int failedStatus = 4;        // a worker that could not start
constexpr int outOfMemoryStatus = 3;
constexpr size_t shownNameLength = 28;
// Descriptors a worker holds at most: its report pipe (both ends), the input
// while it is read, the output's temporary file, and one to spare.
constexpr int descriptorsPerWorker = 5;

// Workers whose descriptors fit the process's limit beside those already
// open: the workers share one table, and a worker that cannot open its files
// would fail a file that a later start could have reduced.
int workersForDescriptors(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    // The count includes the descriptor of the listing itself, which is closed again, so the
    // estimate errs by one on the low side. With a limit of 1024 and 14 counted, (1024 - 14) / 5
    // leaves room for 202 workers.
    int open = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') ++open;
        closedir(listing);
    } else {
        // Without /proc the three standard streams are assumed to be open.
        open = 3;
    }
    const long room = (long(limit.rlim_cur) - open) / descriptorsPerWorker;
    // One worker is tried even when there seems to be no room, so that the batch always goes
    // forward; the room can be negative here.
    if (room < 1) return 1;
    return room < wanted ? int(room) : wanted;
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One running thread and the reading side of its pipe. Workers are moved into and within a vector,
// so the thread must hold no pointer to the Worker itself.
struct Worker {
    std::thread thread;
    int descriptor = -1;  // the read end of the worker's reports
    size_t file = 0;
    // On the heap because an atomic cannot be moved, and because the thread keeps its address
    // while the Worker moves.
    std::unique_ptr<std::atomic<int>> status;  // the file's status, once the thread ends
    std::string pending;  // bytes of an incomplete record
    bool reportedError = false;
};

// The calling thread's side of the batch: it turns the workers' records into console output and
// the state of the bar. It needs no lock, since only that thread uses it. It keeps references to
// the files and the console, which must outlive it.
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
        // A record is a letter, one separator and the text. Shorter lines and unknown letters are
        // ignored.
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
            // Progress comes in thousandths followed by a label: "p 500 pass 1" for photo.png sets
            // the fraction to 0.5 and the label to "photo.png: pass 1".
            fractions_[worker.file] = std::atoi(text.c_str()) / 1000.0;
            std::string name = nameOf(files_[worker.file].input);
            // The end of a long name is kept, with its extension: "..." and the last 25 characters
            // make up the 28 allowed.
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
        // One read per call is enough: poll reports the pipe again while bytes remain, so a
        // talkative worker cannot hold up the others.
        ssize_t got = ::read(worker.descriptor, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        // Zero means that the write end is closed, which the worker does last; any other error is
        // taken as the end too.
        if (got <= 0) return false;
        worker.pending.append(chunk, size_t(got));
        size_t end;
        // A read may stop inside a record or bring several. Complete lines are handled and the
        // rest stays in `pending`: "p 500 pa" waits until "ss 1" and the newline arrive.
        while ((end = worker.pending.find('\n')) != std::string::npos) {
            record(worker, worker.pending.substr(0, end));
            worker.pending.erase(0, end + 1);
        }
        return true;
    }

    int finish(Worker& worker) {
        // To be called once, after read() has returned false. The join comes before the status is
        // loaded, so the value is the thread's final one.
        close(worker.descriptor);
        worker.thread.join();
        const int status = worker.status->load();
        // A worker that failed without a message of its own still gets one, so no file fails
        // silently.
        if (status != 0 && !worker.reportedError)
            console_.error(aboutFile(worker.file, "failed with status " + std::to_string(status)));
        // A failed file counts as done as well, so the bar can reach its end.
        fractions_[worker.file] = 1.0;
        ++finished_;
        return status;
    }

    void draw() {
        if (!drawBar_) return;
        // The bar shows the mean over all files, each weighing the same whatever its size: of 4
        // files, one done and one half done give 1.5 / 4 = 0.375.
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

bool hasOutputFormat(const BatchFile& file) {
    const size_t slash = file.output.rfind('/');
    const size_t dot = file.output.rfind('.');
    // The dot must belong to the last path component and not begin it: in "out.d/name" it lies
    // before the slash, and in "out/.png" right after it, so neither has an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot <= slash + 1)) return false;
    std::string lower;
    for (char c : file.output.substr(dot)) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".png" || lower == ".ppm";
}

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
        // The name is empty when the input ends in a slash.
        if (name.empty() || name == "." || name == "..") {
            *error = "INPUT " + input + " is not a file name";
            return false;
        }
        const size_t dot = name.rfind('.');
        std::string stem = name, extension;
        // A leading dot marks a hidden file, not an extension: ".photo" is all stem.
        if (dot != std::string::npos && dot != 0) {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
        // A given format replaces any extension; without one only JPEG names change, to PNG. With
        // the suffix "-8", "in/photo.jpg" becomes "photo-8.png" in the output directory.
        if (!format.empty())
            extension = "." + format;
        else if (isJpegName(extension))
            extension = ".png";
        name = stem + options.suffix + extension;
        // Inputs from different directories, or differing only in an extension that is replaced,
        // can meet here: a.jpg and a.png both give a.png. The second would overwrite the first, so
        // the whole batch is refused before any work starts.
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
             const ReduceFile& reduce) {
    if (jobs < 1) jobs = 1;
    // From here on `jobs` is at least 1, without which the loop below could start nothing.
    jobs = workersForDescriptors(jobs);
    BatchProcess batch(files, console, drawBar);
    std::vector<Worker> running;
    size_t next = 0;
    int worst = 0;
    while (next < files.size() || !running.empty()) {
        // Fills the free places. `next` moves on only when a file has a worker or has failed for
        // good, so a file left by the break below is tried again in the next round.
        while (running.size() < size_t(jobs) && next < files.size()) {
            const size_t file = next;
            std::string failure;
            Worker worker;
            worker.file = file;
            worker.status.reset(new std::atomic<int>(failedStatus));
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                failure = std::strerror(errno);
            } else {
                worker.descriptor = ends[0];
                const int reports = ends[1];
                // Read here, so that the worker's thread has no need of the shared console.
                const bool quiet = console.quiet();
                std::atomic<int>* status = worker.status.get();  // lives as long as the thread
                try {
                    // `reduce` and `files` are captured by reference, which holds because every
                    // started thread is joined before runBatch returns. The rest is copied, since
                    // those variables end with this pass of the loop.
                    worker.thread = std::thread([&reduce, &files, file, reports, quiet, status]() {
                        int result = failedStatus;
                        {
                            // The inner block ends the life of this console before the descriptor
                            // it reports to is closed.
                            Console own(quiet, false);
                            own.reportTo(reports);
                            try {
                                result = reduce(files[file], own);
                            } catch (const std::bad_alloc&) {
                                own.error("out of memory");
                                result = outOfMemoryStatus;
                            }
                        }
                        // The status must be stored before the pipe is closed, as closing it is
                        // what tells the batch to collect the worker.
                        status->store(result);
                        close(reports);  // the batch reads to here, then joins
                    });
                } catch (const std::system_error& error) {
                    failure = error.code().message();
                    // No thread took over the write end, so both ends are closed here.
                    close(ends[0]);
                    close(ends[1]);
                }
            }
            if (!failure.empty()) {
                // No thread for it now: it waits for a running one to end; with
                // none running, no worker can start at all and the file fails.
                if (!running.empty()) break;
                console.error(batch.aboutFile(file, "cannot start a worker: " + failure));
                worst = std::max(worst, failedStatus);
                ++next;
                continue;
            }
            ++next;
            running.push_back(std::move(worker));
        }
        // Reached with nothing running when the last files all failed to start; poll would then
        // wait forever on an empty list.
        if (running.empty()) break;
        std::vector<pollfd> waiting;
        // Rebuilt each round in the order of `running`, so that one index serves both lists.
        for (const Worker& worker : running) waiting.push_back({worker.descriptor, POLLIN, 0});
        if (poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) continue;
            console.error(std::string("poll: ") + std::strerror(errno));
            worst = std::max(worst, failedStatus);
            break;
        }
        // Backwards, because erasing a worker shifts only those after it, which have been handled
        // already; the indices still to come keep matching `waiting`.
        for (size_t index = running.size(); index-- > 0;) {
            // Any event counts, not only POLLIN: a closed write end may show as POLLHUP alone, and
            // the read then finds the end.
            if (waiting[index].revents == 0) continue;
            if (batch.read(running[index])) continue;
            worst = std::max(worst, batch.finish(running[index]));
            // The worker has been joined by finish(). Erasing moves later workers over it, and
            // assigning to a thread that is still joinable would end the process.
            running.erase(running.begin() + std::ptrdiff_t(index));
        }
        batch.draw();
    }
    // After a failed poll: the threads still read the files, so wait for them.
    for (Worker& worker : running) {
        // These reads block until each worker closes its pipe. Another worker whose pipe is full
        // just waits for its turn, so draining them one by one cannot deadlock.
        while (batch.read(worker)) {
        }
        worst = std::max(worst, batch.finish(worker));
    }
    console.endProgress();
    return worst;
}

bool makeDirectory(const std::string& path, std::string* error) {
    // EEXIST also comes for a plain file of that name, hence the stat, which follows a link to a
    // directory. Missing parent directories are not made.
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
    // "photo.png" gives ".", "/photo.png" gives "/" and "out/photo.png" gives "out".
    const std::string directory =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Creating an entry in a directory takes both write and search permission on it. Nothing is
    // created by this test.
    if (access(directory.c_str(), W_OK | X_OK) == 0) return true;
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

int availableCores() { return int(host::processorsOfThread()); }

}  // namespace cli
