// Three blocks from the memory service, all zero-filled; a failure part-way
// releases what was obtained, so creation fails as a whole.
#include "palette/CellTable.h"

#include "plugin/Memory.h"
#include "plugin/PluginState.h"

namespace {

template <typename Cell>
Cell*** createCellTable(PluginState* state) {
    auto top = static_cast<Cell***>(allocateClearedArray(state, cellsL, sizeof(Cell**)));
    if (top == nullptr) return nullptr;
    auto middle =
        static_cast<Cell**>(allocateClearedArray(state, cellsL * cellsA, sizeof(Cell*)));
    if (middle == nullptr) {
        releaseBuffer(state, top);
        return nullptr;
    }
    auto cells = static_cast<Cell*>(allocateClearedArray(state, cellCount, sizeof(Cell)));
    if (cells == nullptr) {
        releaseBuffer(state, middle);
        releaseBuffer(state, top);
        return nullptr;
    }
    for (int L = 0; L < cellsL; ++L) {
        top[L] = middle + L * cellsA;
        for (int a = 0; a < cellsA; ++a) top[L][a] = cells + (L * cellsA + a) * cellsB;
    }
    return top;
}

template <typename Cell>
void releaseCellTable(PluginState* state, Cell*** top) {
    if (top == nullptr) return;
    if (top[0] != nullptr) releaseBuffer(state, top[0][0]);
    releaseBuffer(state, top[0]);
    releaseBuffer(state, top);
}

}  // namespace

ColorHistogram createHistogram(PluginState* state) { return createCellTable<int32_t>(state); }

void releaseHistogram(PluginState* state, ColorHistogram table) { releaseCellTable(state, table); }

PaletteMap createPaletteMap(PluginState* state) { return createCellTable<uint8_t>(state); }

void releasePaletteMap(PluginState* state, PaletteMap table) { releaseCellTable(state, table); }
