// Counts the image's distinct 24-bit colours during pass 1, up to one more
// than the requested number, in a small unbalanced search tree of fixed size.
// An image with no more colours than requested gains nothing from reduction;
// the census says so, and the run decides what follows.
#pragma once

#include <cstdint>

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
// `row`: `columns` pixels of 3 bytes (R, G, B); the first row's first pixel becomes the root.
void censusRow(DistinctColorTree* tree, const uint8_t* row, int columns, bool firstRow);
enum class CensusVerdict {
    reduce,       // more colours than requested
    fewerColors,  // the tree never filled up: no more colours than requested
};

CensusVerdict censusVerdict(const DistinctColorTree* tree);
