/*
 * Turns messages and progress into either lines on standard error or records on a pipe. Once
 * reportTo() has set a descriptor, notice(), error() and progress() hand their text to send() and
 * draw nothing. Otherwise they print directly, and the two message calls first take the bar down
 * through clearBar(). The last permille and label are remembered so that progress() can skip
 * updates that would change nothing. No member is guarded by a lock, so a Console belongs to one
 * thread at a time.
 */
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

namespace {

// The length of the UTF-8 sequence at `at` that a terminal shows as one
// printable character, or 0: a malformed sequence, an overlong form, a
// surrogate or a C1 control (U+0080 to U+009F, which some terminals obey).
size_t printableSequence(const std::string& text, size_t at) {
    // The lead byte fixes the length and supplies the top bits. 0xC0 and 0xC1 are left out because
    // they could only begin overlong forms, and leads above 0xF4 because they would pass U+10FFFF.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (text.size() - at < length) return 0;
    for (size_t index = 1; index < length; ++index) {
        const unsigned char next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: 0xC3 0xA9 gives 3 << 6 | 0x29, which is U+00E9.
        code = code << 6 | (next & 0x3Fu);
    }
    if (code < 0xA0) return 0;                                    // C1 controls
    if (length == 3 && code < 0x800) return 0;                    // overlong
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;               // surrogates
    return length;
}

}  // namespace

// Breaks are only remembered until the next other character arrives, so leading and trailing ones
// vanish and "a\r\n\nb" becomes "a b".
std::string printableLine(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    bool inBreak = false;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\n' || c == '\r') {
            inBreak = true;
            ++at;
            continue;
        }
        if (inBreak && !line.empty()) line += ' ';
        inBreak = false;
        if (c >= 0x20 && c < 0x7F) {
            line += char(c);
            ++at;
            continue;
        }
        const size_t length = c >= 0x80 ? printableSequence(text, at) : 0;
        if (length > 0) {
            line.append(text, at, length);
            at += length;
            continue;
        }
        // Escapes a single byte and resumes at the next one, so a bad lead byte does not swallow
        // valid text after it. ESC comes out as \x1b.
        line += "\\x";
        line += digits[c >> 4];
        line += digits[c & 0xF];
        ++at;
    }
    return line;
}

Console::Console(bool quiet, bool showProgress) : quiet_(quiet), showProgress_(showProgress && !quiet) {}

Console::~Console() { endProgress(); }

// The bar is cleared while this object still draws on the terminal. The remembered state is reset
// even if no bar was on show, so the first progress() is sent whatever came before.
void Console::reportTo(int descriptor) {
    clearBar();
    reportDescriptor_ = descriptor;
    lastPermille_ = -1;
    lastLabel_.clear();
}

// The record's own newline is the only one in it, since printableLine() folds those of the text;
// this keeps one record to one line for the reader.
void Console::send(char kind, const std::string& text) {
    std::string record(1, kind);
    record += ' ';
    record += printableLine(text);
    record += '\n';
    const char* data = record.data();
    size_t left = record.size();
    while (left > 0) {  // one record is well below PIPE_BUF: one write
        ssize_t written = ::write(reportDescriptor_, data, left);
        // A signal before any byte was written is no failure, so the write is repeated. On other
        // errors the rest of the record is dropped silently.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= size_t(written);
    }
}

// Returns to the first column and erases the line. Forgetting the last state matters too:
// otherwise progress() would take an unchanged percent and label as still on screen and not redraw
// them.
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
    std::fprintf(stderr, "zelvocolor: %s\n", printableLine(text).c_str());
}

void Console::error(const std::string& text) {
    if (reportDescriptor_ >= 0) return send('e', text);
    clearBar();
    std::fprintf(stderr, "zelvocolor: %s\n", printableLine(text).c_str());
}

void Console::progress(double fraction, const std::string& label) {
    if (quiet_) return;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 before the
    // conversion to int.
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    const int permille = int(fraction * 1000);
    // Reports go out whatever showProgress_ says, and for each change of a permille, finer than
    // the whole percent the terminal bar uses.
    if (reportDescriptor_ >= 0) {
        if (permille == lastPermille_ && label == lastLabel_) return;
        lastPermille_ = permille;
        lastLabel_ = label;
        return send('p', std::to_string(permille) + " " + label);
    }
    if (!showProgress_) return;
    // Redraws only for a new whole percent or label: 501 after 509 is still 50% and is skipped.
    if (permille / 10 == lastPermille_ / 10 && label == lastLabel_) return;
    lastPermille_ = permille;
    lastLabel_ = label;
    // Rounds down, so 500 fills 15 of the 30 places, 999 fills 29, and only 1000 completes the
    // bar.
    const int filled = permille * barWidth / 1000;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(barWidth - filled), '.');
    const std::string printable = printableLine(label);
    std::string shown = printable.size() > size_t(labelWidth)
                            ? "..." + printable.substr(printable.size() - size_t(labelWidth - 3))
                            : printable;
    std::fprintf(stderr, "\r\033[Kzelvocolor: [%s] %3d%% %s", bar.c_str(), permille / 10,
                 shown.c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void Console::endProgress() { clearBar(); }

}  // namespace cli
