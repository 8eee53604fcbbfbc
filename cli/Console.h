// Standard error of the command line: one-line notices (message boxes of the
// plug-in and the tool's own remarks) and the progress bar, which is drawn
// only when standard error is a terminal and the tool is not quiet. A notice
// first clears a bar that is on show, so the two never mix on one line.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class Console {
public:
    Console(bool quiet, bool showProgress);
    ~Console();

    // A notice: newlines folded to single spaces; nothing when quiet.
    void notice(const std::string& text);
    // An error message: always printed.
    void error(const std::string& text);
    // A progress call of the plug-in: done of total (total > 0).
    void progress(int32_t done, int32_t total);
    // Takes a bar that is on show off the screen.
    void endProgress();

private:
    void clearBar();
    bool quiet_;
    bool showProgress_;
    bool barShown_ = false;
    int lastPercent_ = -1;
};

// One line of text: every run of line breaks becomes one space.
std::string foldLines(const std::string& text);

}  // namespace cli
