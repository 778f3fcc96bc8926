// A MessageSink for widgets: Post queues a QEvent for the UI thread (safe from any thread) and
// the UI thread hands the message to the handler.
#pragma once

#include "tasks/message_sink.h"

#include <QEvent>
#include <QObject>

#include <functional>

class QtMessageSink : public QObject, public MessageSink {
public:
    using Handler = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

    explicit QtMessageSink(Handler handler, QObject* parent = nullptr);

    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    static QEvent::Type EventType();

protected:
    bool event(QEvent* event) override;

private:
    Handler handler;
};
