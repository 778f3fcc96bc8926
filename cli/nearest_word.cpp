/*
 * Computes the Levenshtein distance using one rolling row, and picks the closest candidate for a
 * typo hint.
 */
#include "cli/nearest_word.h"

#include <algorithm>
#include <numeric>

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous row's value at j-1 before row[j] is overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const std::string& candidate : candidates) {
        // A word that starts a candidate returns the first such candidate at once; for example,
        // "re" among the command names gives "recover" before "restore".
        if (!word.empty() && candidate.rfind(word, 0) == 0)
            return candidate;
        const size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    const bool near = bestDistance <= 2 && bestDistance < word.size();
    return near ? best : std::string();
}
