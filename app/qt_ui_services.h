// Message boxes and the wait cursor for the core, shown by Qt on the UI thread.
#pragma once

#include "platform/ui_services.h"

#include <QObject>

class QWidget;

class QtUiServices : public QObject, public UiServices {
public:
    QtUiServices();

    // Called from another thread, an Ok-only box is queued for the UI thread and answered Ok at
    // once; any other box waits until the UI thread has shown it.
    int ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

private:
    int ShowOnUiThread(const std::string& text, MessageIcon icon, MessageButtons buttons);
};
