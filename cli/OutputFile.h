// A file that replaces its target only when complete: the bytes go to a new
// temporary file in the target's own directory (".NAME.XXXXXX", NAME cut so
// that the name fits the directory's name limit), which is renamed over the
// target by `commitAll`. Until then the target is untouched, whatever it is; a
// pending file that is never committed is removed, also when the tool ends by
// any signal that can be caught. Only regular files (or new paths) are
// written: a target that is a directory, FIFO, device or socket is refused.
// A replaced file's permission bits are kept (and its group, and as root its
// owner); a hard link to the old file keeps the old contents. Committing
// keeps the old target under a hidden name until every file of the commit is
// in place, without needing hard links (OutputFile.cpp says how).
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

    const std::string& target() const { return target_; }
    // False, with a message, when the target exists and is not a regular file
    // (symbolic links are followed for the test; the link itself is replaced).
    bool check(std::string* error) const;
    // Creates the temporary file and writes all bytes to it (flushed to disk).
    bool write(const std::vector<uint8_t>& bytes, std::string* error);
    // The same of `head` followed by `tailSize` bytes at `tail`, written from
    // where they are (a PPM's header and its image's raster).
    bool write(const std::vector<uint8_t>& head, const uint8_t* tail, size_t tailSize,
               std::string* error);

    // The file written piece by piece, as a run makes it: `begin` creates the
    // temporary file and returns its descriptor (-1, with a message, when it
    // cannot), which the caller writes; `finish` flushes it to disk and closes
    // it (false, with a message, and the file gone, when that fails), after
    // which it is committed as a written one; `abandon` closes and removes it.
    // A new begin or write abandons what was begun before.
    int begin(std::string* error);
    bool finish(std::string* error);
    void abandon();

private:
    friend bool commitAll(const std::vector<OutputFile*>& files, std::string* error);
    bool commit(std::string* error);
    // The ways of putting the new file in place: 0 or an errno.
    int create();               // the target did not exist
    int exchange();             // the old target swaps names with the new file
    int replaceKeepingLink();   // -1 when no hard link can be made
    int replaceRenamingAway();  // the old target first goes to a hidden name
    void restore();
    void settle();
    void discard();
    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;    // the temporary file while it is being written
    std::string previous_;  // the replaced target, under a hidden name until settled
    int slot_ = -1;          // entries in the table of the signal handler
    bool created_ = false;   // the target was a new path: undone by removing it
    int previousSlot_ = -1;
};

// Renames every written file over its target, in order. When one fails, the
// targets already replaced get their old files back, so a failed run changes
// none of them.
bool commitAll(const std::vector<OutputFile*>& files, std::string* error);

// Installs the handler that removes pending temporary files (and puts back
// replaced targets of an unfinished commitAll) on every signal that can be
// caught and whose default ends the process; a file size limit (SIGXFSZ) is
// made a write error instead.
void removePendingFilesOnSignals();

}  // namespace cli
