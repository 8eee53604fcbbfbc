// The row hook's side of a run (zelvo_hooks.rows): every row of the host's
// image handed to the caller once, in order from row 0, as soon as it is
// final, with its palette numbers when asked for. The host tells of each
// output rectangle it stores just before and just after the copy
// (host::Host::beforeStore, afterStore); while those rectangles are the next
// rows of the filter rectangle, whole, each is handed over once stored. A
// store that does not continue them stops the handing over until the run
// ends, and one that would write over rows already handed voids them first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/FirstAppearancePalette.h"
#include "host/Host.h"
#include "lib/zelvocolor.h"

namespace zelvo_library {

class RowHandOver {
public:
    // `image` is the host's, which the module's output overwrites; it keeps
    // its place while the run lasts. `stop` is set when the hook asks to stop.
    RowHandOver(zelvo_rows_callback hook, void* user, bool indices, const host::Image& image,
                const Rect16& filterRect, bool* stop);

    // Before the module starts: the rows above the rectangle.
    void start();
    // The host's store hooks.
    void beforeStore(const Rect16& rect);
    void afterStore(const Rect16& rect);
    // After the run: on success the rows not handed yet (all of them again
    // after a void), else the void call when rows were handed.
    void end(bool succeeded);

    // After a successful end: true when the rows were numbered once from row
    // 0 to the last, with the palette in `colors` (as FirstAppearancePalette
    // gives it) or why there is none in `why`.
    bool numberedOnce(std::vector<uint32_t>* colors, std::string* why) const;

private:
    void hand(int top, int bottom);
    void voidRows();
    bool continues(const Rect16& rect) const;

    zelvo_rows_callback hook_;
    void* user_;
    bool indices_;
    const host::Image& image_;
    Rect16 filterRect_;
    bool* stop_;
    int handed_ = 0;         // rows 0 to handed_ - 1 are the caller's
    bool streaming_ = true;  // stores are handed over as they come
    // The numbering of the rows handed so far; `fits_` false once a 257th
    // entry came.
    std::unique_ptr<host::FirstAppearancePalette> numbering_;
    bool fits_ = true;
    std::string why_;
    std::vector<zelvo_color> palette_;
    std::vector<uint8_t> indexRows_;
};

}  // namespace zelvo_library
