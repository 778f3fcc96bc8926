/*
 * Keeps cluster numbers in a power-of-two array, probed linearly from a hashed home slot, with 0
 * marking a free slot and a separate flag for cluster 0. Insert grows the array before it would
 * pass half full: 64 slots first, then doubling, with every entry rehashed. Because of this, every
 * probe meets a free slot to stop on. Clusters are only ever removed all together, by Clear.
 */
#include "engine/cluster_set.h"

#include <bit>

size_t ClusterSet::Home(uint32_t cluster) const {
    // Fibonacci hashing: the top bits of the product, as many as index the slots.
    const int bits = std::countr_zero(slots.size());
    return static_cast<size_t>((uint64_t{cluster} * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

bool ClusterSet::Contains(uint32_t cluster) const {
    if (cluster == 0)
        return holdsZero;
    // This guards the empty array after construction or Clear, where Home and the mask would have
    // no slots to index.
    if (count == 0)
        return false;
    const size_t mask = slots.size() - 1;
    for (size_t at = Home(cluster);; at = (at + 1) & mask) {
        if (slots[at] == cluster)
            return true;
        if (slots[at] == 0)
            return false;
    }
}

void ClusterSet::Insert(uint32_t cluster) {
    if (cluster == 0) {
        holdsZero = true;
        return;
    }
    // At most half full, so a search meets a free slot soon.
    if ((count + 1) * 2 > slots.size())
        Grow();
    const size_t mask = slots.size() - 1;
    for (size_t at = Home(cluster);; at = (at + 1) & mask) {
        if (slots[at] == cluster)
            return;
        if (slots[at] == 0) {
            slots[at] = cluster;
            ++count;
            return;
        }
    }
}

void ClusterSet::Clear() {
    slots.clear();
    count = 0;
    holdsZero = false;
}

void ClusterSet::Grow() {
    // A new zeroed array is swapped in and the old entries are inserted again; count restarts
    // because Insert counts them anew.
    std::vector<uint32_t> old(slots.empty() ? 64 : slots.size() * 2, 0);
    old.swap(slots);
    count = 0;
    // These inserts never grow the array again, since the new array is at most a quarter full.
    for (uint32_t cluster : old)
        if (cluster != 0)
            Insert(cluster);
}
