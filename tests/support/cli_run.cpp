/*
 * Builds ravelin-cli's argument list and runs it through RunCommand, either directly or as the
 * child of strace.
 */
#include "support/cli_run.h"

CommandResult RunCli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

CommandResult RunCliWithFault(const std::string& fault, const std::vector<std::string>& args,
                              const std::string& trace) {
    // strace follows forks (-f) and sends its own log to /dev/null, so the output holds only the
    // program's text. The when= count of the injection counts only the calls named in trace.
    std::vector<std::string> argv{"strace",
                                  "-f",
                                  "-qq",
                                  "-o",
                                  "/dev/null",
                                  "-e",
                                  "trace=" + trace,
                                  "-e",
                                  "inject=" + fault,
                                  RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}
