/*
 * Feeds pixels row by row into a search tree of packed colours until it holds one more than
 * requested; later colours are then skipped, and the verdict follows from the node count alone.
 * startCensus must come first, then the row flagged as first, which sets the root.
 */
#include "passes/Census.h"


namespace {

constexpr int16_t noNode = -1;

int32_t colorKey(const uint8_t* pixel) {
    return (int32_t(pixel[0]) << 16) | (int32_t(pixel[1]) << 8) | pixel[2];
}

void insert(DistinctColorTree* tree, int32_t key) {
    int16_t node = 0;
    for (;;) {
        DistinctColorNode& current = tree->nodes[node];
        if (key == current.color) return;
        if (tree->used >= tree->capacity) return;
        int16_t& child = key < current.color ? current.left : current.right;
        if (child == noNode) {
            int16_t added = tree->used++;
            tree->nodes[added] = {noNode, noNode, key};
            child = added;
        }
        // After an insertion this steps onto the new node, whose colour equals the key, so the
        // next turn returns.
        node = child;
    }
}

}  // namespace

void startCensus(DistinctColorTree* tree, int colorCount) {
    int capacity = colorCount + 1;
    if (capacity > censusNodes) capacity = censusNodes;
    tree->used = 1;
    tree->capacity = int16_t(capacity);
    tree->nodes[0] = {noNode, noNode, 0};
}

void censusRow(DistinctColorTree* tree, const uint8_t* row, int columns, bool firstRow) {
    int j = 0;
    if (firstRow && columns > 0) {
        tree->nodes[0].color = colorKey(row);
        j = 1;
    }
    for (; j < columns && tree->used < tree->capacity; ++j) insert(tree, colorKey(row + 3 * j));
}

CensusVerdict censusVerdict(const DistinctColorTree* tree) {
    return tree->used >= tree->capacity ? CensusVerdict::reduce : CensusVerdict::fewerColors;
}
