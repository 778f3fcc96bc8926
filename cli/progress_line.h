// Progress on stdout: on a terminal one line that is rewritten in place, when piped plain
// lines (one per change), so a log stays readable.
#pragma once

#include <string>

class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Shows text when it differs from the last one shown.
    void Show(const std::string& text);
    // Ends the updating line (a line break after it), so that the next output starts clean.
    void Finish();

private:
    bool terminal_;
    bool open_ = false;
    std::string last_;
};
