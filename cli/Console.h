// Standard error of the command line: one-line notices (message boxes of the
// plug-in and the tool's own remarks), errors, and the progress bar, which is
// drawn only when standard error is a terminal that takes escape codes
// (terminalTakesEscapes) and the tool is not quiet. A
// notice first clears a bar that is on show, so the two never mix on one line.
// Every line starts with "zelvocolor: ". Messages can carry bytes of a file
// or of the command line: every one goes out through printableLine, and the
// bar's own escape codes are the only ones Console writes.
//
// A worker of a batch run does not write to standard error itself: it reports
// its notices, errors and progress to the batch process through a pipe
// (`reportTo`), which prints them and draws the one bar of the whole batch.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class Console {
public:
    Console(bool quiet, bool showProgress);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A notice: newlines folded to single spaces; nothing when quiet.
    void notice(const std::string& text);
    // An error message: always printed.
    void error(const std::string& text);
    // The bar at this fraction (0 to 1) with a label after it ("analysing").
    void progress(double fraction, const std::string& label);
    // Takes a bar that is on show off the screen.
    void endProgress();

    bool quiet() const { return quiet_; }
    // From now on, report to this descriptor instead (one record a line:
    // "n TEXT", "e TEXT", "p PERMILLE LABEL").
    void reportTo(int descriptor);

private:
    void clearBar();
    void send(char kind, const std::string& text);
    bool quiet_;
    bool showProgress_;
    bool barShown_ = false;
    int lastPermille_ = -1;
    std::string lastLabel_;
    int reportDescriptor_ = -1;
};

// One line of text safe for a terminal: every run of line breaks becomes one
// space, and every other byte that is not printable (controls such as ESC, and
// bytes that are not part of a printable UTF-8 character) is written \xNN.
// Printable text is unchanged, so a line that went through it once passes
// through it again as it is.
std::string printableLine(const std::string& text);

// Whether `descriptor` is a terminal that takes the bar's escape codes: a
// terminal, with TERM set and not "dumb".
bool terminalTakesEscapes(int descriptor);

}  // namespace cli
