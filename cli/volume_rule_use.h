// The remembered sort rules as ravelin-cli's commands use them: each step says on stderr what
// went wrong and what to do next.
#pragma once

#include <string>

#include "app/volume_rules.h"

class Drive;

// Reads the rules file: file, or the user's volumes.ini when file is empty. False after a
// complaint (a file that exists but cannot be read).
bool LoadRulesOrReport(const std::string& file, VolumeRules& rules);
// Writes the rules back; false after a complaint.
bool SaveRulesOrReport(const VolumeRules& rules);
// The rule of the open volume, checked for use. False after a complaint when none is stored,
// the stored one is damaged, or it cannot be applied (a locale that no longer exists).
bool FindRuleOrReport(const Drive& drive, const VolumeRules& rules, VolumeRule& rule);
