// The output file in-process: a pending temporary file is removed whatever
// catchable signal ends the tool, and a commit that fails part-way, or is
// ended by a signal, puts back every target it had already replaced, also on
// file systems that cannot exchange two names or make hard links.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

}  // namespace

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
