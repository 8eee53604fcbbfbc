// Three blocks from the memory service, all zero-filled; a failure part-way
// releases what was obtained, so creation fails as a whole.
#include "palette/CellTable.h"

#include "palette/PaletteServices.h"

namespace {

// The three levels are separate blocks wired so that top[0] is the start of the middle block and
// top[0][0] the start of the cells. releaseCellTable and cellsOf both rely on this.
template <typename Cell>
Cell*** createCellTable(PaletteServices& services) {
    auto top = static_cast<Cell***>(services.allocateClearedArray(cellsL, sizeof(Cell**)));
    if (top == nullptr) return nullptr;
    auto middle =
        static_cast<Cell**>(services.allocateClearedArray(cellsL * cellsA, sizeof(Cell*)));
    if (middle == nullptr) {
        services.releaseBuffer(top);
        return nullptr;
    }
    auto cells = static_cast<Cell*>(services.allocateClearedArray(cellCount, sizeof(Cell)));
    if (cells == nullptr) {
        services.releaseBuffer(middle);
        services.releaseBuffer(top);
        return nullptr;
    }
    // Row addresses follow the same formula as flatCellIndex: for L = 2, a = 3 the row pointer is
    // middle entry 67, which points at cell 67 × 32 = 2144.
    for (int L = 0; L < cellsL; ++L) {
        top[L] = middle + L * cellsA;
        for (int a = 0; a < cellsA; ++a) top[L][a] = cells + (L * cellsA + a) * cellsB;
    }
    return top;
}

template <typename Cell>
void releaseCellTable(PaletteServices& services, Cell*** top) {
    if (top == nullptr) return;
    // Cells go first and the top block last, because the addresses of the other two blocks are
    // read through top.
    if (top[0] != nullptr) services.releaseBuffer(top[0][0]);
    services.releaseBuffer(top[0]);
    services.releaseBuffer(top);
}

}  // namespace

ColorHistogram createHistogram(PaletteServices& services) { return createCellTable<int32_t>(services); }

void releaseHistogram(PaletteServices& services, ColorHistogram table) { releaseCellTable(services, table); }

PaletteMap createPaletteMap(PaletteServices& services) { return createCellTable<uint8_t>(services); }

void releasePaletteMap(PaletteServices& services, PaletteMap table) { releaseCellTable(services, table); }
