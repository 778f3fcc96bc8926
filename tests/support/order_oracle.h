// The ordering rules of a sort, written independently of the engine, and mdir's listing of a
// folder: the oracle of the sort tests of ravelin-cli and of the desktop program.
#pragma once

#include "support/fat_image.h"

#include <string>
#include <vector>

enum class Kind { Dot, Folder, File };

struct Listed {
    Kind kind;
    std::string shortName; // as the engine shows it: BASE.EXT, folders BASEEXT\, dots .\ ..\ .
    std::string longName;  // the long name, else the short name; folders end in '\'
};

struct Rules {
    bool longNames;
    bool ascending;
    std::string folders; // first, last, mixed
};

// The rank of an entry's kind under the rules (dot entries first, then folders and files by
// the placement).
int Rank(const Listed& e, const Rules& r);
// <0, 0, >0 as the rules order a and b.
int Order(const Listed& a, const Listed& b, const Rules& r);
// mdir -a's listing of a folder, in table order, dot entries included.
std::vector<Listed> MdirListing(const std::string& image, const std::string& folder);
std::string Describe(const std::vector<Listed>& entries);
