// The output file in-process: a pending temporary file is removed whatever
// catchable signal ends the tool, and a commit that fails part-way puts back
// every target it had already replaced.
#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include "CliTestSupport.h"
#include "cli/OutputFile.h"

using namespace cli_testing;

namespace {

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
    writeBytes(path("a.png"), {'o', 'l', 'd'});
    cli::OutputFile first(path("a.png")), created(path("new.png")), second(path("b.bin"));
    std::string error;
    ASSERT_TRUE(first.write({'n', 'e', 'w'}, &error)) << error;
    ASSERT_TRUE(created.write({'n', 'e', 'w'}, &error)) << error;
    ASSERT_TRUE(second.write({'n', 'e', 'w'}, &error)) << error;
    // The last target turns into a directory after its file was written.
    std::filesystem::create_directory(path("b.bin"));
    EXPECT_FALSE(cli::commitAll({&first, &created, &second}, &error));
    EXPECT_NE(error.find("b.bin"), std::string::npos) << error;
    EXPECT_EQ(readBytes(path("a.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "b.bin"}));
}

TEST_F(OutputFileTest, ASuccessfulCommitLeavesOnlyTheTargets) {
    writeBytes(path("a.png"), {'o', 'l', 'd'});
    cli::OutputFile first(path("a.png")), second(path("b.bin"));
    std::string error;
    ASSERT_TRUE(first.write({'n', 'e', 'w'}, &error)) << error;
    ASSERT_TRUE(second.write({'p'}, &error)) << error;
    EXPECT_TRUE(cli::commitAll({&first, &second}, &error)) << error;
    EXPECT_EQ(readBytes(path("a.png")), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.png", "b.bin"}));
}

}  // namespace
