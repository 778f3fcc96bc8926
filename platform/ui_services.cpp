#include "platform/ui_services.h"

#include <atomic>
#include <cstdio>

namespace {

// Console stand-in: prints the message to stderr and gives the cautious answer: nothing
// that would overwrite data or drop running work is ever chosen without a user.
class ConsoleUiServices : public UiServices {
public:
    int ShowMessage(const std::string& text, MessageIcon, MessageButtons buttons) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        switch (buttons) {
        case MessageButtons::YesNo:
            return AnswerNo;
        case MessageButtons::OkCancel:
        case MessageButtons::SaveDiscardCancel:
            return AnswerCancel;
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

void SetUiServices(UiServices* services) {
    installed.store(services);
}
