/*
 * Creates a uniquely named folder under TMPDIR, or /tmp when that is unset or empty, and throws if
 * mkdtemp fails; the destructor deletes it recursively and ignores errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ravelin-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}
