// The tool's way into a run: its decoded image, of no further use to it,
// becomes the host's own (and then the result's), which the module's output
// overwrites. The caller's copy of the pixels is saved, with its memory.
#pragma once

#include "host/Host.h"
#include "lib/zelvocolor.h"

namespace zelvo_library {

// zelvo_reduce_hooked of `image` (3 or 4 planes, rows packed), which is
// taken once the arguments are accepted, whatever the run's outcome.
zelvo_status reduceOwnedImage(const zelvo_module* module, const zelvo_settings* settings,
                              host::Image&& image, const zelvo_options* options,
                              const zelvo_hooks* hooks, zelvo_result** result,
                              zelvo_error* error);

}  // namespace zelvo_library
