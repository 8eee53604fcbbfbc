// Rows are handed over a store at a time (one row a call in the output
// pass), so the hook's caller sees each row the moment the module has
// written it; the palette numbers of those rows are worked out here, on the
// run's thread, as the rows come, so that they are final when handed over.
#include "lib/RowHandOver.h"

namespace zelvo_library {

RowHandOver::RowHandOver(zelvo_rows_callback hook, void* user, bool indices,
                         const host::Image& image, const Rect16& filterRect, bool* stop)
    : hook_(hook), user_(user), indices_(indices), image_(image), filterRect_(filterRect),
      stop_(stop) {}

void RowHandOver::start() { hand(0, filterRect_.top); }

bool RowHandOver::continues(const Rect16& rect) const {
    return rect.top == handed_ && rect.bottom > rect.top && rect.bottom <= filterRect_.bottom &&
           rect.left == filterRect_.left && rect.right == filterRect_.right;
}

void RowHandOver::beforeStore(const Rect16& rect) {
    if (streaming_ && continues(rect)) return;
    streaming_ = false;
    if (rect.top < handed_ && rect.bottom > rect.top) voidRows();
}

void RowHandOver::afterStore(const Rect16& rect) {
    if (streaming_ && continues(rect)) hand(rect.top, rect.bottom);
}

void RowHandOver::end(bool succeeded) {
    if (!succeeded) {
        if (handed_ > 0) voidRows();
        return;
    }
    hand(handed_, image_.height);
}

void RowHandOver::voidRows() {
    if (handed_ == 0) return;
    handed_ = 0;
    numbering_.reset();
    fits_ = true;
    why_.clear();
    palette_.clear();
    zelvo_rows rows{};
    if (hook_(&rows, user_) != 0) *stop_ = true;
}

void RowHandOver::hand(int top, int bottom) {
    if (bottom <= top) return;
    const size_t width = size_t(image_.width);
    zelvo_rows rows{};
    rows.first = unsigned(top);
    rows.count = unsigned(bottom - top);
    rows.pixels = image_.at(top, 0);
    rows.stride = width * size_t(image_.planes);
    if (indices_) {
        if (!numbering_) numbering_.reset(new host::FirstAppearancePalette(image_.planes));
        if (fits_) {
            indexRows_.resize(width * rows.count);
            fits_ = numbering_->number(rows.pixels, width * rows.count, indexRows_.data(), &why_);
        }
        if (fits_) {
            const std::vector<uint32_t>& colors = numbering_->colors();
            for (size_t entry = palette_.size(); entry < colors.size(); ++entry)
                palette_.push_back({uint8_t(colors[entry] >> 24), uint8_t(colors[entry] >> 16),
                                    uint8_t(colors[entry] >> 8), uint8_t(colors[entry])});
            rows.indices = indexRows_.data();
            rows.palette = palette_.data();
            rows.palette_count = unsigned(palette_.size());
        }
    }
    handed_ = bottom;
    if (hook_(&rows, user_) != 0) *stop_ = true;
}

bool RowHandOver::numberedOnce(std::vector<uint32_t>* colors, std::string* why) const {
    if (!indices_ || handed_ != image_.height || !numbering_) return false;
    if (fits_)
        *colors = numbering_->colors();
    else
        *why = why_;
    return true;
}

}  // namespace zelvo_library
