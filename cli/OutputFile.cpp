// The temporary file's directory is taken from the target as the user wrote
// it (the part before the last '/', or "." without one); nothing else goes
// into the path. rename() replaces the target's directory entry, so a target
// that is a symbolic link is replaced by the new file rather than followed.
// While commitAll runs, each replaced target stays under a hidden name beside
// it, which is how a later failure (or a signal) puts it back. The first way
// that works is used: the new file and the old target exchange names in one
// step (renameat2), so the target is never missing; where the file system
// cannot exchange names, a hard link keeps the old file; where there are no
// hard links either (another owner's file under fs.protected_hardlinks, or a
// file system without them), the old target is renamed away first and the
// target is missing for that instant.
#include "cli/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <pthread.h>
#include <unistd.h>

namespace cli {

namespace {

// A run holds at most four files at once (two targets, each with its kept old
// file); a batch's workers two each, up to 256 workers.
constexpr int pendingSlots = 4 + 2 * 256;
constexpr size_t pathCapacity = 4096;
constexpr long defaultNameLimit = 255;
constexpr size_t randomPartLength = 6;  // mkstemp's "XXXXXX"

// Files for the signal handler (no allocation there): a pending temporary file
// is removed; a kept previous target is renamed back over `restoreTo`. Batch
// workers claim slots on several threads at once, and the signal may come on
// any thread: a slot is taken by one atomic exchange, filled, and only then
// marked in use for the handler.
constexpr int slotFree = 0, slotFilling = 1, slotUsed = 2;

struct PendingFile {
    char path[pathCapacity];
    char restoreTo[pathCapacity];
    std::atomic<int> state;
    bool restore;
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
PendingFile pending[pendingSlots];

int claimSlot(const std::string& path, const std::string& restoreTo) {
    if (path.size() >= pathCapacity || restoreTo.size() >= pathCapacity) return -1;
    for (int slot = 0; slot < pendingSlots; ++slot) {
        int expected = slotFree;
        if (!pending[slot].state.compare_exchange_strong(expected, slotFilling)) continue;
        std::memcpy(pending[slot].path, path.c_str(), path.size() + 1);
        std::memcpy(pending[slot].restoreTo, restoreTo.c_str(), restoreTo.size() + 1);
        pending[slot].restore = !restoreTo.empty();
        pending[slot].state.store(slotUsed);
        return slot;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) pending[slot].state.store(slotFree);
}

// Runs `step` with every signal blocked, so that the handler never sees the
// table and the file system disagree.
template <typename Step>
auto withSignalsBlocked(Step step) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    auto result = step();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

struct sigaction previousActions[_NSIG];

extern "C" void removePendingAndResignal(int signalNumber) {
    for (PendingFile& file : pending)
        if (file.state.load() == slotUsed && !file.restore) unlink(file.path);
    // A kept hard link renamed onto its own file changes nothing: it is
    // removed after.
    for (PendingFile& file : pending)
        if (file.state.load() == slotUsed && file.restore) {
            rename(file.path, file.restoreTo);
            unlink(file.path);
        }
    // Hand the signal on to what was there before (the default action ends
    // the process once this handler returns).
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    raise(signalNumber);
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "DIRECTORY/.NAME.XXXXXX" with NAME cut (not inside a UTF-8 sequence) so
// that the whole name fits the directory's limit.
std::string temporaryPattern(const std::string& target) {
    const std::string directory = directoryOf(target);
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = defaultNameLimit;
    const size_t room = size_t(limit) - 2 - randomPartLength;
    std::string name = nameOf(target);
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return directory + "/." + name + "." + std::string(randomPartLength, 'X');
}

std::string failure(const std::string& what, const std::string& target, int code) {
    return what + " " + target + ": " + std::strerror(code);
}

}  // namespace

void removePendingFilesOnSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A size limit becomes EFBIG from write(), handled like any write error.
    signal(SIGXFSZ, SIG_IGN);
    for (int signalNumber = 1; signalNumber < _NSIG; ++signalNumber) {
        switch (signalNumber) {
        case SIGKILL: case SIGSTOP: case SIGXFSZ:
        case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:   // ignored by default
        case SIGTSTP: case SIGTTIN: case SIGTTOU:                 // stop, then go on
            continue;
        default: break;
        }
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) != 0) continue;  // reserved numbers
        if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
        struct sigaction ours {};
        ours.sa_handler = removePendingAndResignal;
        sigfillset(&ours.sa_mask);
        previousActions[signalNumber] = current;
        sigaction(signalNumber, &ours, nullptr);
    }
}

OutputFile::~OutputFile() {
    settle();
    abandon();
}

void OutputFile::discard() {
    if (temporary_.empty()) return;
    withSignalsBlocked([&] {
        unlink(temporary_.c_str());
        releaseSlot(slot_);
        return 0;
    });
    slot_ = -1;
    temporary_.clear();
}

bool OutputFile::check(std::string* error) const {
    struct stat status {};
    if (stat(target_.c_str(), &status) != 0) {
        if (errno == ENOENT) return true;  // a new file (or a dangling link)
        *error = failure("cannot write", target_, errno);
        return false;
    }
    if (S_ISREG(status.st_mode)) return true;
    *error = "cannot write " + target_ + ": " +
             (S_ISDIR(status.st_mode) ? "it is a directory" : "not a regular file");
    return false;
}

bool OutputFile::write(const std::vector<uint8_t>& bytes, std::string* error) {
    return write(bytes, nullptr, 0, error);
}

bool OutputFile::write(const std::vector<uint8_t>& head, const uint8_t* tail, size_t tailSize,
                       std::string* error) {
    const int descriptor = begin(error);
    if (descriptor < 0) return false;
    // Both parts in one call where the system takes them so; a write cut
    // short goes on from where it stopped.
    struct iovec parts[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                             {const_cast<uint8_t*>(tail), tailSize}};
    int first = 0;
    for (;;) {
        while (first < 2 && parts[first].iov_len == 0) ++first;
        if (first == 2) break;
        const ssize_t written = ::writev(descriptor, parts + first, 2 - first);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            *error = failure("cannot write", target_, written == 0 ? ENOSPC : errno);
            abandon();
            return false;
        }
        for (size_t done = size_t(written); done > 0 && first < 2;) {
            const size_t taken = std::min(done, parts[first].iov_len);
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            done -= taken;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return finish(error);
}

int OutputFile::begin(std::string* error) {
    abandon();
    if (!check(error)) return -1;
    std::string pattern = temporaryPattern(target_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int createErrno = 0;
    const int descriptor = withSignalsBlocked([&] {
        int made = mkstemp(name.data());
        createErrno = errno;
        if (made >= 0) {
            temporary_ = name.data();
            slot_ = claimSlot(temporary_, "");
        }
        return made;
    });
    if (descriptor < 0) {
        *error = failure("cannot write", target_, createErrno);
        return -1;
    }
    // mkstemp makes the file 0600: give it the mode of the file it replaces,
    // or the mode a new file would get.
    struct stat existing {};
    if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (geteuid() == 0)
            (void)!fchown(descriptor, existing.st_uid, existing.st_gid);
        else if (geteuid() == existing.st_uid)
            (void)!fchown(descriptor, uid_t(-1), existing.st_gid);
        fchmod(descriptor, existing.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
    descriptor_ = descriptor;
    return descriptor;
}

bool OutputFile::finish(std::string* error) {
    if (descriptor_ < 0) {
        *error = "nothing to write to " + target_;
        return false;
    }
    if (fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) {
        *error = failure("cannot write", target_, errno);
        abandon();
        return false;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) {
        *error = failure("cannot write", target_, errno);
        discard();
        return false;
    }
    return true;
}

void OutputFile::abandon() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    discard();
}

bool OutputFile::commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing to write to " + target_;
        return false;
    }
    if (!check(error)) {
        discard();
        return false;
    }
    struct stat old {};
    int code = 0;
    if (lstat(target_.c_str(), &old) != 0)
        code = create();
    else if ((code = exchange()) != 0 && code != EISDIR && (code = replaceKeepingLink()) < 0)
        code = replaceRenamingAway();
    if (code != 0) {
        *error = code == EISDIR ? "cannot replace " + target_ + ": it is a directory"
                                : failure("cannot replace", target_, code);
        settle();
        discard();
        return false;
    }
    return true;
}

int OutputFile::create() {
    return withSignalsBlocked([&] {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
        releaseSlot(slot_);
        slot_ = -1;
        temporary_.clear();
        previousSlot_ = claimSlot(target_, "");  // undone by removing it
        created_ = true;
        return 0;
    });
}

int OutputFile::exchange() {
    return withSignalsBlocked([&] {
        if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) !=
            0)
            return errno;
        // Unlike rename(), an exchange also takes a directory that has
        // appeared since the check: put it back.
        struct stat swapped {};
        if (lstat(temporary_.c_str(), &swapped) == 0 && S_ISDIR(swapped.st_mode)) {
            renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
            return EISDIR;
        }
        releaseSlot(slot_);
        slot_ = -1;
        previous_ = temporary_;
        temporary_.clear();
        previousSlot_ = claimSlot(previous_, target_);
        return 0;
    });
}

int OutputFile::replaceKeepingLink() {
    const std::string pattern = temporaryPattern(target_);
    for (int attempt = 0; attempt < 8 && previous_.empty(); ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int reserved = mkstemp(name.data());
        if (reserved < 0) break;
        close(reserved);
        unlink(name.data());
        const int linkErrno = withSignalsBlocked([&] {
            if (link(target_.c_str(), name.data()) != 0) return errno;
            previous_ = name.data();
            previousSlot_ = claimSlot(previous_, target_);
            return 0;
        });
        if (linkErrno != 0 && linkErrno != EEXIST) break;
    }
    if (previous_.empty()) return -1;
    return withSignalsBlocked([&] {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
        releaseSlot(slot_);
        slot_ = -1;
        temporary_.clear();
        return 0;
    });
}

int OutputFile::replaceRenamingAway() {
    const std::string pattern = temporaryPattern(target_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return withSignalsBlocked([&] {
        // The reserved name is ours: renaming the old target over it cannot
        // take anyone else's file.
        const int reserved = mkstemp(name.data());
        if (reserved < 0) return errno;
        close(reserved);
        if (std::rename(target_.c_str(), name.data()) != 0) {
            const int code = errno;
            unlink(name.data());
            return code;
        }
        previous_ = name.data();
        previousSlot_ = claimSlot(previous_, target_);
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            const int code = errno;
            std::rename(previous_.c_str(), target_.c_str());
            releaseSlot(previousSlot_);
            previousSlot_ = -1;
            previous_.clear();
            return code;
        }
        releaseSlot(slot_);
        slot_ = -1;
        temporary_.clear();
        return 0;
    });
}

void OutputFile::restore() {
    withSignalsBlocked([&] {
        if (created_)
            unlink(target_.c_str());
        else if (!previous_.empty() && std::rename(previous_.c_str(), target_.c_str()) == 0)
            unlink(previous_.c_str());  // when it was a link to the target itself
        releaseSlot(previousSlot_);
        return 0;
    });
    previousSlot_ = -1;
    previous_.clear();
    created_ = false;
}

void OutputFile::settle() {
    withSignalsBlocked([&] {
        if (!previous_.empty()) unlink(previous_.c_str());
        releaseSlot(previousSlot_);
        return 0;
    });
    previousSlot_ = -1;
    previous_.clear();
    created_ = false;
}

bool commitAll(const std::vector<OutputFile*>& files, std::string* error) {
    for (size_t index = 0; index < files.size(); ++index) {
        if (files[index]->commit(error)) continue;
        for (size_t done = index; done-- > 0;) files[done]->restore();
        return false;
    }
    for (OutputFile* file : files) file->settle();
    return true;
}

}  // namespace cli
