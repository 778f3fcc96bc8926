// ravelin-cli as the tests run it: plainly, or under strace with one injected fault (a kill,
// an error or a dropped write at the Nth call of a system call).
#pragma once

#include <string>
#include <vector>

#include "support/fat_image.h"

CommandResult RunCli(const std::vector<std::string>& args);
// fault is an strace injection ("pwrite64:signal=KILL:when=3"); trace the calls it counts.
CommandResult RunCliWithFault(const std::string& fault, const std::vector<std::string>& args,
                              const std::string& trace = "pwrite64,write");
