/*
 * Sorts in place over half-open ranges [lo, hi): partition moves the first box to its final index,
 * then quicksort recurses into the part before it and loops on the part after.
 */
#include "palette/BoxSort.h"

#include <utility>

namespace {

void swapBoxes(ColorBox* boxes, int i, int j) { std::swap(boxes[i], boxes[j]); }

int partition(ColorBox* boxes, int lo, int hi, BoxComparator comparator) {
    const ColorBox& pivot = boxes[lo];  // stays at lo until the final swap
    int i = lo, j = hi;
    for (;;) {
        ++i;
        while (i < hi && comparator(boxes[i], pivot) > 0) ++i;
        // Needs no bound check: at lo the pivot meets itself, and the tie stops the scan.
        --j;
        while (comparator(boxes[j], pivot) < 0) --j;
        if (i >= j) break;
        swapBoxes(boxes, i, j);
    }
    swapBoxes(boxes, lo, j);
    return j;
}

void quicksort(ColorBox* boxes, int lo, int hi, BoxComparator comparator) {
    while (lo < hi) {
        int p = partition(boxes, lo, hi, comparator);
        quicksort(boxes, lo, p, comparator);
        lo = p + 1;
    }
}

}  // namespace

void sortBoxes(int boxCount, ColorBox* boxes, BoxComparator comparator) {
    quicksort(boxes, 0, boxCount, comparator);
}
