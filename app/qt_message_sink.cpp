/*
 * Moves messages across threads: Post wraps the three values in a private event queued to this
 * object, and event, run on the object's thread, unpacks it and calls the handler.
 */
#include "app/qt_message_sink.h"

#include <QCoreApplication>

namespace {

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(QtMessageSink::EventType()), message(message), wParam(wParam), lParam(lParam) {}
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

} // namespace

QtMessageSink::QtMessageSink(Handler handler, QObject* parent)
    : QObject(parent), handler(std::move(handler)) {}

QEvent::Type QtMessageSink::EventType() {
    // Registered once, on the first call, so Post and event always compare against the same type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtMessageSink::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    QCoreApplication::postEvent(this, new PostedMessageEvent(message, wParam, lParam));
}

bool QtMessageSink::event(QEvent* event) {
    if (event->type() == EventType()) {
        const auto* posted = static_cast<PostedMessageEvent*>(event);
        if (handler) {
            handler(posted->message, posted->wParam, posted->lParam);
        }
        // Taken as handled even with no handler, so it never reaches QObject::event.
        return true;
    }
    return QObject::event(event);
}
