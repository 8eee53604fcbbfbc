// The output file in-process: a pending temporary file is removed whatever
// catchable signal ends the tool, and a commit that fails part-way, or is
// ended by a signal, puts back every target it had already replaced, also on
// file systems that cannot exchange two names or make hard links; a file
// given in two parts is written whole however the writes are cut, or not at
// all.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliTestSupport.h"
#include "cli/OutputFile.h"

using namespace cli_testing;

namespace {

// What the file system under the output files can do. The tool's code is
// linked into this test program, whose own rename, renameat2 and link below
// stand in for the C library's: they refuse what the file system lacks (as a
// network file system refuses an exchange, and fs.protected_hardlinks a link
// to another owner's file) and otherwise go straight to the kernel.
enum class FileSystem { full, noExchange, noExchangeNoLinks };
FileSystem fileSystem = FileSystem::full;
const char* signalAt = nullptr;  // raise SIGTERM when a call touches this path

const char* fileSystemName(FileSystem kind) {
    switch (kind) {
    case FileSystem::full: return "full";
    case FileSystem::noExchange: return "no exchange";
    case FileSystem::noExchangeNoLinks: return "no exchange, no hard links";
    }
    return "?";
}

void signalIfAt(const char* from, const char* to) {
    if (signalAt != nullptr && (std::strcmp(from, signalAt) == 0 || std::strcmp(to, signalAt) == 0))
        raise(SIGTERM);
}

struct FileSystemScope {
    explicit FileSystemScope(FileSystem kind) { fileSystem = kind; }
    ~FileSystemScope() { fileSystem = FileSystem::full; }
};

// How the file's writes go, as writev below makes them: at most `most` bytes
// a call (however the parts lie), the first call interrupted, and the disk
// full once `room` bytes are written (0 at once: a write that takes nothing).
struct Writes {
    size_t most = SIZE_MAX;
    bool interruptFirst = false;
    size_t room = SIZE_MAX;
    bool zeroWhenFull = false;
    int calls = 0;
    size_t written = 0;
};
Writes* writes = nullptr;

struct WritesScope {
    explicit WritesScope(Writes* given) { writes = given; }
    ~WritesScope() { writes = nullptr; }
};

}  // namespace

extern "C" ssize_t writev(int descriptor, const struct iovec* parts, int count) {
    if (writes == nullptr) return syscall(SYS_writev, descriptor, parts, count);
    if (writes->calls++ == 0 && writes->interruptFirst) {
        errno = EINTR;
        return -1;
    }
    size_t budget = std::min(writes->most, writes->room - writes->written);
    if (budget == 0) {
        errno = ENOSPC;
        return writes->zeroWhenFull ? 0 : -1;
    }
    size_t done = 0;
    for (int index = 0; index < count && budget > 0; ++index) {
        const size_t taken = std::min(budget, parts[index].iov_len);
        const ssize_t got = ::write(descriptor, parts[index].iov_base, taken);
        if (got < 0) return done > 0 ? ssize_t(done) : -1;
        done += size_t(got);
        budget -= size_t(got);
        if (size_t(got) < taken) break;
    }
    writes->written += done;
    return ssize_t(done);
}

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned flags) noexcept {
    signalIfAt(from, to);
    if ((flags & RENAME_EXCHANGE) != 0 && fileSystem != FileSystem::full) {
        errno = EINVAL;
        return -1;
    }
    return int(syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    signalIfAt(from, to);
    return int(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int link(const char* from, const char* to) noexcept {
    signalIfAt(from, to);
    if (fileSystem == FileSystem::noExchangeNoLinks) {
        errno = EPERM;
        return -1;
    }
    return int(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace {

const FileSystem everyFileSystem[] = {FileSystem::full, FileSystem::noExchange,
                                      FileSystem::noExchangeNoLinks};

class OutputFileTest : public CliTest {};

TEST_F(OutputFileTest, EveryCatchableSignalRemovesThePendingFileAndStillEndsTheProcess) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGTRAP, SIGSYS,
                           SIGRTMIN, SIGRTMAX};
    for (int number : signals) {
        writeBytes(path("out.png"), {'o', 'l', 'd'});
        pid_t child = fork();
        if (child == 0) {
            // Default actions, whatever the test runner set.
            for (int each : signals) signal(each, SIG_DFL);
            cli::removePendingFilesOnSignals();
            cli::OutputFile file(path("out.png"));
            std::string error;
            if (!file.write({'n', 'e', 'w'}, &error)) _exit(99);
            raise(number);
            _exit(98);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << number << " status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), number);
        }
        EXPECT_EQ(files(), std::vector<std::string>{"out.png"}) << "signal " << number;
        EXPECT_EQ(readBytes(path("out.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

TEST_F(OutputFileTest, ACommitThatFailsPartWayPutsBackWhatItReplaced) {
    for (FileSystem kind : everyFileSystem) {
        const std::string what = fileSystemName(kind);
        std::filesystem::remove_all(path("b.bin"));
        writeBytes(path("a.png"), {'o', 'l', 'd'});
        FileSystemScope scope(kind);
        cli::OutputFile first(path("a.png")), created(path("new.png")), second(path("b.bin"));
        std::string error;
        ASSERT_TRUE(first.write({'n', 'e', 'w'}, &error)) << error;
        ASSERT_TRUE(created.write({'n', 'e', 'w'}, &error)) << error;
        ASSERT_TRUE(second.write({'n', 'e', 'w'}, &error)) << error;
        // The last target turns into a directory after its file was written.
        std::filesystem::create_directory(path("b.bin"));
        EXPECT_FALSE(cli::commitAll({&first, &created, &second}, &error)) << what;
        EXPECT_NE(error.find("b.bin"), std::string::npos) << what << ": " << error;
        EXPECT_EQ(readBytes(path("a.png")), (std::vector<uint8_t>{'o', 'l', 'd'})) << what;
        EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "b.bin"})) << what;
    }
}

// Killed while the targets go into place, the tool leaves them as they were.
TEST_F(OutputFileTest, ASignalDuringTheCommitPutsBackWhatItReplaced) {
    for (FileSystem kind : everyFileSystem) {
        const std::string what = fileSystemName(kind);
        writeBytes(path("a.png"), {'o', 'l', 'd'});
        writeBytes(path("b.bin"), {'k', 'e', 'e', 'p'});
        const std::string second = path("b.bin");
        pid_t child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_DFL);
            cli::removePendingFilesOnSignals();
            fileSystem = kind;
            cli::OutputFile firstFile(path("a.png")), secondFile(second);
            std::string error;
            if (!firstFile.write({'n', 'e', 'w'}, &error) || !secondFile.write({'n'}, &error))
                _exit(99);
            signalAt = second.c_str();  // once the first target is in place
            cli::commitAll({&firstFile, &secondFile}, &error);
            _exit(98);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << what << ": status " << status;
        EXPECT_EQ(readBytes(path("a.png")), (std::vector<uint8_t>{'o', 'l', 'd'})) << what;
        EXPECT_EQ(readBytes(path("b.bin")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'})) << what;
        EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "b.bin"})) << what;
    }
}

// A header and a raster given apart make the same file as one buffer, in
// whatever bits the system takes them; with the disk full part-way the target
// keeps its old bytes and no temporary file stays.
TEST_F(OutputFileTest, TwoPartsAreWrittenWholeOrTheTargetStaysAsItWas) {
    const std::vector<uint8_t> head = {'P', '6', '\n', '3', ' ', '1', '\n', '2', '5', '5', '\n'};
    std::vector<uint8_t> tail(1000);
    for (size_t index = 0; index < tail.size(); ++index) tail[index] = uint8_t(index * 7 + 3);
    const struct {
        size_t headSize, tailSize, most;
        bool interruptFirst;
    } cases[] = {
        {11, 1000, SIZE_MAX, false}, {11, 1000, 1, false}, {11, 1000, 7, true},
        {11, 1000, 11, false},       {11, 1000, 12, true}, {0, 1000, 300, false},
        {11, 0, 4, false},           {0, 0, 5, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.headSize) + " + " + std::to_string(c.tailSize) +
                                 " bytes, " + std::to_string(c.most) + " a call";
        Writes plan;
        plan.most = c.most;
        plan.interruptFirst = c.interruptFirst;
        std::vector<uint8_t> expected(head.begin(), head.begin() + long(c.headSize));
        expected.insert(expected.end(), tail.begin(), tail.begin() + long(c.tailSize));
        cli::OutputFile file(path("out.ppm"));
        std::string error;
        {
            WritesScope scope(&plan);
            ASSERT_TRUE(file.write(std::vector<uint8_t>(head.begin(), head.begin() + long(c.headSize)),
                                   tail.data(), c.tailSize, &error))
                << what << ": " << error;
        }
        ASSERT_TRUE(cli::commitAll({&file}, &error)) << what << ": " << error;
        EXPECT_EQ(readBytes(path("out.ppm")), expected) << what;
    }
    for (const size_t room : {size_t(0), size_t(5), size_t(11), size_t(500)}) {
        for (const bool zero : {false, true}) {
            const std::string what = "full after " + std::to_string(room) +
                                     (zero ? ", a write taking nothing" : ", ENOSPC");
            writeBytes(path("out.ppm"), {'o', 'l', 'd'});
            Writes plan;
            plan.most = 64;
            plan.room = room;
            plan.zeroWhenFull = zero;
            cli::OutputFile file(path("out.ppm"));
            std::string error;
            {
                WritesScope scope(&plan);
                EXPECT_FALSE(file.write(head, tail.data(), tail.size(), &error)) << what;
            }
            EXPECT_EQ(error, "cannot write " + path("out.ppm") + ": " + std::strerror(ENOSPC))
                << what;
            EXPECT_EQ(readBytes(path("out.ppm")), (std::vector<uint8_t>{'o', 'l', 'd'})) << what;
            EXPECT_EQ(files(), std::vector<std::string>{"out.ppm"}) << what;
        }
    }
}

// What a replaced target keeps, whichever way it was replaced: its permission
// bits; a hard link to the old file keeps the old bytes; a symbolic link at
// the target is replaced by the file, and what it pointed to is untouched.
TEST_F(OutputFileTest, ASuccessfulCommitLeavesOnlyTheTargets) {
    for (FileSystem kind : everyFileSystem) {
        const std::string what = fileSystemName(kind);
        for (const std::string& name : files()) std::filesystem::remove(path(name));
        writeBytes(path("a.png"), {'o', 'l', 'd'});
        chmod(path("a.png").c_str(), 0640);
        ASSERT_EQ(::link(path("a.png").c_str(), path("old-link").c_str()), 0);
        writeBytes(path("elsewhere.bin"), {'o', 't', 'h', 'e', 'r'});
        std::filesystem::create_symlink("elsewhere.bin", path("b.bin"));
        FileSystemScope scope(kind);
        cli::OutputFile first(path("a.png")), second(path("b.bin")), created(path("new.ppm"));
        std::string error;
        ASSERT_TRUE(first.write({'n', 'e', 'w'}, &error)) << error;
        ASSERT_TRUE(second.write({'p'}, &error)) << error;
        ASSERT_TRUE(created.write({'c'}, &error)) << error;
        EXPECT_TRUE(cli::commitAll({&first, &second, &created}, &error)) << what << ": " << error;
        EXPECT_EQ(readBytes(path("a.png")), (std::vector<uint8_t>{'n', 'e', 'w'})) << what;
        struct stat status {};
        ASSERT_EQ(stat(path("a.png").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u) << what;
        EXPECT_EQ(readBytes(path("old-link")), (std::vector<uint8_t>{'o', 'l', 'd'})) << what;
        EXPECT_FALSE(std::filesystem::is_symlink(path("b.bin"))) << what;
        EXPECT_EQ(readBytes(path("b.bin")), (std::vector<uint8_t>{'p'})) << what;
        EXPECT_EQ(readBytes(path("elsewhere.bin")), (std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}))
            << what;
        EXPECT_EQ(readBytes(path("new.ppm")), (std::vector<uint8_t>{'c'})) << what;
        EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "b.bin", "elsewhere.bin", "new.ppm",
                                                     "old-link"}))
            << what;
    }
}

}  // namespace
