// The nearest of a few known words to a mistyped one, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

// The Levenshtein distance between two texts (bytes).
size_t EditDistance(const std::string& a, const std::string& b);

// The candidate nearest to word, when it is near enough to be a likely typo (at most two
// edits and fewer than the word's length, or word is a prefix of it); else empty.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);
