#include "platform/ui_services.h"

#include <atomic>
#include <cstdio>

namespace {

// Console stand-in: prints the message to stderr and takes the first button's answer
// (Ok, Ok, Yes, Abort), which is the cautious choice for every question the core asks.
class ConsoleUiServices : public UiServices {
public:
    int ShowMessage(const std::string& text, MessageIcon, MessageButtons buttons) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        switch (buttons) {
        case MessageButtons::YesNo:
            return AnswerYes;
        case MessageButtons::AbortRetryIgnore:
            return AnswerAbort;
        default:
            return AnswerOk;
        }
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
};

ConsoleUiServices consoleServices;
std::atomic<UiServices*> installed{nullptr};

} // namespace

UiServices& GetUiServices() {
    UiServices* services = installed.load();
    return services ? *services : consoleServices;
}

void SetUiServices(UiServices* services) { installed.store(services); }
