// The temporary file's directory is taken from the target as the user wrote
// it (the part before the last '/', or "." without one); nothing else goes
// into the path. rename() replaces the target's directory entry, so a target
// that is a symbolic link is replaced by the new file rather than followed.
#include "cli/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr int pendingSlots = 4;
constexpr size_t pathCapacity = 4096;
// Paths of pending temporary files, for the signal handler (no allocation there).
char pendingPaths[pendingSlots][pathCapacity];
volatile sig_atomic_t pendingUsed[pendingSlots];

int claimSlot(const std::string& path) {
    if (path.size() >= pathCapacity) return -1;
    for (int slot = 0; slot < pendingSlots; ++slot)
        if (!pendingUsed[slot]) {
            std::memcpy(pendingPaths[slot], path.c_str(), path.size() + 1);
            pendingUsed[slot] = 1;
            return slot;
        }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

extern "C" void removePendingAndExit(int signalNumber) {
    for (int slot = 0; slot < pendingSlots; ++slot)
        if (pendingUsed[slot]) unlink(pendingPaths[slot]);
    signal(signalNumber, SIG_DFL);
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

}  // namespace

void removePendingFilesOnSignals() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) signal(signalNumber, removePendingAndExit);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

bool OutputFile::write(const std::vector<uint8_t>& bytes, std::string* error) {
    discard();
    std::string pattern = directoryOf(target_) + "/." + nameOf(target_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Block the signals while the name is not yet in the handler's table.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    int descriptor = mkstemp(name.data());
    const int createErrno = errno;
    if (descriptor >= 0) {
        temporary_ = name.data();
        slot_ = claimSlot(temporary_);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (descriptor < 0) {
        *error = "cannot write " + target_ + ": " + std::strerror(createErrno);
        return false;
    }
    // mkstemp makes the file 0600; give it the mode a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    const uint8_t* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(descriptor, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            *error = "cannot write " + target_ + ": " + std::strerror(errno);
            close(descriptor);
            discard();
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    if (fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS) {
        *error = "cannot write " + target_ + ": " + std::strerror(errno);
        close(descriptor);
        discard();
        return false;
    }
    if (close(descriptor) != 0) {
        *error = "cannot write " + target_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing to write to " + target_;
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = "cannot replace " + target_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

}  // namespace cli
