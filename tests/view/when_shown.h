// Acting on a window that a call under test shows and runs modally (a dialog, a popup menu):
// a timer polls for it every 20 ms and hands it to act once it is there.
#pragma once

#include <QTimer>

#include <functional>

// find returns the window when it is up (null before); act then drives it to its end.
inline void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
                      int tries = 200) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, find, act, tries]() mutable {
        QWidget* window = find();
        if (window || --tries <= 0) {
            timer->stop();
            timer->deleteLater();
        }
        if (window)
            act(window);
    });
    timer->start();
}
