// What takes the result's rows while the run goes on (the library's row
// hook, zelvo_hooks.rows): the PNG encoder (cli/RowEncoder.h) or the PPM
// stream (cli/PpmStream.h).
#pragma once

#include "lib/zelvocolor.h"

namespace cli {

class RowSink {
public:
    virtual ~RowSink() = default;
    // Rows handed over, or (count 0) the end of those handed so far.
    virtual void rows(const zelvo_rows& rows) = 0;
    virtual bool wantsIndices() const = 0;
    // Stops for good: nothing taken is used, and no row is read any more.
    virtual void stop() = 0;
};

}  // namespace cli
