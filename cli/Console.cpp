#include "cli/Console.h"

#include <cstdio>

namespace cli {

namespace {

constexpr int barWidth = 40;  // characters between the brackets

}  // namespace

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

void Console::clearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", stderr);
    barShown_ = false;
    lastPercent_ = -1;
}

void Console::notice(const std::string& text) {
    if (quiet_) return;
    clearBar();
    std::fprintf(stderr, "zelvocolor: %s\n", foldLines(text).c_str());
}

void Console::error(const std::string& text) {
    clearBar();
    std::fprintf(stderr, "zelvocolor: %s\n", foldLines(text).c_str());
}

void Console::progress(int32_t done, int32_t total) {
    if (!showProgress_ || total <= 0) return;
    if (done < 0) done = 0;
    if (done > total) done = total;
    const int percent = int(int64_t(done) * 100 / total);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    const int filled = int(int64_t(done) * barWidth / total);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(barWidth - filled), ' ');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
    barShown_ = true;
}

void Console::endProgress() { clearBar(); }

}  // namespace cli
