// The desktop program: ravelin [--help | --version | PATH].
#include "app/command_line.h"
#include "app/ravelin_app.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Help and version need no window (nor a display).
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "ravelin: %s\nTry 'ravelin --help'.\n", line.error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    CRavelinApp app(argc, argv);
    StartOptions options;
    options.openPath = line.openPath;
    return app.Run(options);
}
