// Helpers of the view's widget tests: a main window as at start-up, dialogs answered while
// they run modally, and controls found by their number.
#pragma once

#include "app/main_frame.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "tasks/task.h"
#include "view/ravelin_view.h"
#include "view_window.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Runs act on the first visible top-level widget of type T once it shows up (the caller then
// starts what opens it, e.g. a modal dialog). Gives up after timeoutMs.
template <typename T> void WhenShown(std::function<void(T*)> act, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, started, timeoutMs] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* wanted = qobject_cast<T*>(widget); wanted && wanted->isVisible()) {
                timer->stop();
                timer->deleteLater();
                // A dialog left open by a failed check must not hang the test.
                QTimer::singleShot(timeoutMs, wanted, [wanted] {
                    if (auto* dialog = qobject_cast<QDialog*>(wanted);
                        dialog && dialog->isVisible()) {
                        dialog->reject();
                    }
                });
                act(wanted);
                return;
            }
        }
        if (started->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// A double click as the user makes it: Qt Test's double click alone lacks the first press
// and release, without which item views ignore it.
inline void DoubleClick(QWidget* widget, const QPoint& at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

// The child of parent of type T whose "controlId" is id; null when there is none.
template <typename T> T* Control(QObject* parent, int id) {
    for (T* child : parent->findChildren<T*>()) {
        if (child->property("controlId").toInt() == id) {
            return child;
        }
    }
    return nullptr;
}
