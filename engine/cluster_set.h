// A set of cluster numbers in one array (open addressing, linear probing). The open asks it
// about every cluster of every directory table; a node-based set cost a heap block per cluster
// and a cache miss per question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ClusterSet {
public:
    bool Contains(uint32_t cluster) const;
    void Insert(uint32_t cluster);
    void Clear();
    bool Empty() const { return count == 0 && !holdsZero; }

private:
    size_t Home(uint32_t cluster) const;
    void Grow();

    std::vector<uint32_t> slots; // a power of two of them; 0 marks a free slot
    size_t count = 0;            // clusters held in slots
    bool holdsZero = false;      // cluster 0 cannot mark itself
};
