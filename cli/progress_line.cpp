#include "cli/progress_line.h"

#include <cstdio>
#include <unistd.h>

#include "cli/terminal_text.h"

ProgressLine::ProgressLine() : terminal_(::isatty(STDOUT_FILENO) != 0) {}

ProgressLine::~ProgressLine() {
    Finish();
}

void ProgressLine::Show(const std::string& text) {
    if (text == last_)
        return;
    last_ = text;
    if (terminal_) {
        // Back to the line's start, the new text, the rest of the old one cleared.
        std::printf("\r%s\x1b[K", Printable(text).c_str());
        open_ = true;
    } else {
        std::printf("%s\n", Printable(text).c_str());
    }
    std::fflush(stdout);
}

void ProgressLine::Finish() {
    if (open_) {
        std::printf("\n");
        std::fflush(stdout);
        open_ = false;
    }
}
