// Counts the image's distinct 24-bit colours during pass 1, up to one more
// than the requested number, in a small unbalanced search tree of fixed size.
// An image with no more colours than requested gains nothing from reduction:
// the run then stops with the fewer-colours reminder.
#pragma once

#include <cstdint>

struct PluginState;

constexpr int censusNodes = 257;

struct DistinctColorNode {
    int16_t left;   // node index of the subtree of smaller colours, or −1
    int16_t right;  // node index of the subtree of larger colours, or −1
    int32_t color;  // R × 2^16 + G × 2^8 + B
};

struct DistinctColorTree {
    DistinctColorNode nodes[censusNodes];
    int16_t used;      // nodes in use, the root included
    int16_t capacity;  // colorCount + 1, at most 257
};

void startCensus(DistinctColorTree* tree, int colorCount);
// `row`: n pixels of 3 bytes (R, G, B); the first row's first pixel becomes the root.
void censusRow(DistinctColorTree* tree, const uint8_t* row, int n, bool firstRow);
// Reminder 7 and result −128 when the tree never filled up.
void checkDistinctColors(PluginState* state, const DistinctColorTree* tree);
