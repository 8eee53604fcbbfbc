// How a run is held to fewer processors than the calling thread may use. The
// module counts its workers from the processors its calling thread may run on
// (plugin/Workers.cpp, in its set-up, before it asks for the first row), and
// each worker it starts may run on all of the thread's processors again. So
// the thread is narrowed to `threads` processors from the start of the run
// until the module's first row request, and then given back its own set: the
// count is fixed by then, and neither the thread nor the workers stay pinned.
#pragma once

#include <sched.h>

namespace zelvo_library {

class ProcessorLimit {
public:
    // 0, or at least the processors the thread may use: no change.
    explicit ProcessorLimit(unsigned threads);
    ~ProcessorLimit();
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;

    // Gives the thread its own set back; again does nothing.
    void release();

private:
    cpu_set_t* saved_ = nullptr;
    size_t bytes_ = 0;
    bool narrowed_ = false;
};

}  // namespace zelvo_library
