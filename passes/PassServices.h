// What the passes need from their run, and nothing more: the rows of the
// filter rectangle, work memory and workers. The run implements it over the
// host (plugin/RunServices.h), so the passes neither include the run nor
// talk to the host; a pass only says which rows it wants and works on them.
#pragma once

#include <atomic>
#include <cstdint>

// One delivered row: the input pixels (R, G, B interleaved) and the output
// row to be written, each none when the pass did not ask for it.
struct RowPixels {
    const uint8_t* in;
    uint8_t* out;
};

class RowPass {
public:
    virtual ~RowPass() = default;
    // Runs before the first row; false when the pass's memory cannot be had,
    // which skips the rows and ends the run as out of memory.
    virtual bool start() { return true; }
    // Asked once after start: whether each row's input and output are wanted.
    virtual bool readsInput() const { return true; }
    virtual bool writesOutput() const { return false; }
    // Works on row `row` (the host's row number) of `columns` pixels.
    virtual void processRow(int32_t row, int32_t columns, const RowPixels& pixels) = 0;
    // Runs after the last row, and at once when there are no rows; not after a stop.
    virtual void finish() {}
};

// task(context, taskNumber, workerNumber).
using TaskFunction = void (*)(void* context, int32_t taskNumber, int worker);

class PassServices {
public:
    // Walks the rows of the filter rectangle for `pass`: progress, the host's
    // abort test, the row request, then the pass's work. Returns 0, −128
    // after an abort, −108 when the pass could not start, or the host's code.
    [[nodiscard]] virtual int16_t walkRows(RowPass& pass) = 0;

    // Work memory: `size` bytes, or none (not cleared on every path).
    virtual void* allocateBuffer(uint32_t size) = 0;
    // `size` zero bytes, or none.
    virtual void* allocateClearedBuffer(uint32_t size) = 0;
    // count × elementSize zero bytes, or none; a product beyond 32 bits is a failure.
    virtual void* allocateClearedArray(uint32_t count, uint32_t elementSize) = 0;
    // Accepts none.
    virtual void releaseBuffer(void* buffer) = 0;
    // For a large buffer just allocated, whose bytes are still of no use or
    // all zero: writes a zero byte on each of its pages (never past `size`
    // bytes), spread over the run's workers. Fresh memory faults in on its
    // first write, slowly on one thread; the host's thread that fills the
    // buffer, or workers that read it before they write, find it in place.
    virtual void preparePages(void* buffer, uint32_t size) = 0;

    // The run's workers: 1 or more.
    virtual int workerCount() const = 0;
    // Calls task once for every task number 0 to tasks − 1 on up to
    // `workers` workers (worker 0 is the calling thread), and returns when
    // all are done. Tasks are handed out in order of their numbers, each to
    // a worker that is running.
    virtual void runTasks(int workers, int32_t tasks, TaskFunction task, void* context) = 0;
    // For a task: waits until `value` is at least `least`, which another
    // task of the same call, one handed out earlier, makes it.
    virtual void waitUntilAtLeast(const std::atomic<int32_t>& value, int32_t least) = 0;

protected:
    ~PassServices() = default;
};
