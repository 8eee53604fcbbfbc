// A PPM result written to its file while the run goes on: its rows, as the
// library's row hook hands them over (every row once, in order, as soon as it
// is final), are written by a thread of the stream's own at their place
// behind the header, and the system is asked to start putting them on disk
// at once; so the write is done when the run ends, and the flush to disk
// that follows has little left to do. Rows of four bytes lose their alpha on
// the way. Any hitch (the rows void or out of order, a failed write, memory)
// stops the stream for good: the tool then writes the file at the end, as
// without it, and says what went wrong then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/RowSink.h"

namespace cli {

class OutputFile;

class PpmStream : public RowSink {
public:
    // Begins `file` for an image of `width` x `height` pixels of `planes`
    // bytes (3 or 4); stopped at once when the file cannot be begun.
    PpmStream(OutputFile* file, int width, int height, int planes);
    ~PpmStream() override;
    PpmStream(const PpmStream&) = delete;
    PpmStream& operator=(const PpmStream&) = delete;

    void attach(zelvo_hooks* hooks);
    void rows(const zelvo_rows& rows) override;
    bool wantsIndices() const override { return false; }
    void stop() override;
    // True when every row was written and the file is on disk, ready to be
    // committed; false (the file abandoned) otherwise.
    bool finish();

private:
    static int hook(const zelvo_rows* rows, void* stream);
    void writeRows();
    bool writeAt(const uint8_t* bytes, size_t size, uint64_t offset);

    OutputFile* file_;
    int descriptor_ = -1;
    unsigned width_, height_;
    int planes_;
    std::string header_;
    size_t rowBytes_;  // in the file: three a pixel

    std::mutex lock_;  // over the members below
    std::condition_variable changed_;
    bool streaming_ = true;  // no hitch so far
    bool ended_ = false;     // no more rows will come
    bool writing_ = false;   // the thread reads rows now
    unsigned handed_ = 0;    // rows handed over so far
    unsigned written_ = 0;   // rows in the file so far
    const uint8_t* rowZero_ = nullptr;
    size_t stride_ = 0;
    std::thread writer_;
};

}  // namespace cli
