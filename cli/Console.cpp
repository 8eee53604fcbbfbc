#include "cli/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace cli {

namespace {

constexpr int barWidth = 30;    // characters between the brackets
constexpr int labelWidth = 40;  // a longer label is cut at the front

}  // namespace

bool terminalTakesEscapes(int descriptor) {
    if (isatty(descriptor) != 1) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

std::string foldLines(const std::string& text) {
    std::string line;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            inBreak = true;
            continue;
        }
        if (inBreak && !line.empty()) line += ' ';
        inBreak = false;
        line += c;
    }
    return line;
}

Console::Console(bool quiet, bool showProgress) : quiet_(quiet), showProgress_(showProgress && !quiet) {}

Console::~Console() { endProgress(); }

void Console::reportTo(int descriptor) {
    clearBar();
    reportDescriptor_ = descriptor;
    lastPermille_ = -1;
    lastLabel_.clear();
}

void Console::send(char kind, const std::string& text) {
    std::string record(1, kind);
    record += ' ';
    record += foldLines(text);
    record += '\n';
    const char* data = record.data();
    size_t left = record.size();
    while (left > 0) {  // one record is well below PIPE_BUF: one write
        ssize_t written = ::write(reportDescriptor_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= size_t(written);
    }
}

void Console::clearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", stderr);
    barShown_ = false;
    lastPermille_ = -1;
    lastLabel_.clear();
}

void Console::notice(const std::string& text) {
    if (quiet_) return;
    if (reportDescriptor_ >= 0) return send('n', text);
    clearBar();
    std::fprintf(stderr, "zelvocolor: %s\n", foldLines(text).c_str());
}

void Console::error(const std::string& text) {
    if (reportDescriptor_ >= 0) return send('e', text);
    clearBar();
    std::fprintf(stderr, "zelvocolor: %s\n", foldLines(text).c_str());
}

void Console::progress(double fraction, const std::string& label) {
    if (quiet_) return;
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    const int permille = int(fraction * 1000);
    if (reportDescriptor_ >= 0) {
        if (permille == lastPermille_ && label == lastLabel_) return;
        lastPermille_ = permille;
        lastLabel_ = label;
        return send('p', std::to_string(permille) + " " + label);
    }
    if (!showProgress_) return;
    if (permille / 10 == lastPermille_ / 10 && label == lastLabel_) return;
    lastPermille_ = permille;
    lastLabel_ = label;
    const int filled = permille * barWidth / 1000;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(barWidth - filled), '.');
    std::string shown = label.size() > size_t(labelWidth)
                            ? "..." + label.substr(label.size() - size_t(labelWidth - 3))
                            : label;
    std::fprintf(stderr, "\r\033[Kzelvocolor: [%s] %3d%% %s", bar.c_str(), permille / 10,
                 shown.c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void Console::endProgress() { clearBar(); }

}  // namespace cli
