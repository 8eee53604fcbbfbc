// A file that replaces its target only when complete: the bytes go to a new
// temporary file in the target's own directory (".NAME.XXXXXX"), which is
// renamed over the target by `commit`. Until then the target is untouched,
// whatever it is; a pending file that is never committed is removed, also
// when the tool is interrupted by SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

class OutputFile {
public:
    explicit OutputFile(std::string target) : target_(std::move(target)) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file and writes all bytes to it (flushed to disk).
    bool write(const std::vector<uint8_t>& bytes, std::string* error);
    // Renames the temporary file over the target.
    bool commit(std::string* error);

private:
    void discard();
    std::string target_;
    std::string temporary_;
    int slot_ = -1;  // entry in the table of the signal handler
};

// Installs the handler that removes pending temporary files on a signal.
void removePendingFilesOnSignals();

}  // namespace cli
