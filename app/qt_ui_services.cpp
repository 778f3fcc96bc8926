#include "app/qt_ui_services.h"

#include "resources/strings.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

bool OnUiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

template <typename Function> auto RunOnUiThread(QObject* context, Function function) {
    using Result = decltype(function());
    if (OnUiThread() || !QCoreApplication::instance()) {
        return function();
    }
    Result result{};
    QMetaObject::invokeMethod(
        context, [&] { result = function(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

QtUiServices::QtUiServices() {
    if (QCoreApplication::instance()) {
        moveToThread(QCoreApplication::instance()->thread());
    }
}

int QtUiServices::ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) {
    return RunOnUiThread(this, [&] { return ShowOnUiThread(text, icon, buttons); });
}

int QtUiServices::ShowOnUiThread(const std::string& text, MessageIcon icon,
                                 MessageButtons buttons) {
    QString shown = QString::fromUtf8(text);
    shown.replace("\r\n", "\n");
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromUtf8(LoadString(IDS_APP_TITLE)));
    box.setText(shown);
    switch (icon) {
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageButtons::AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return AnswerOk;
    case QMessageBox::Cancel:
        return AnswerCancel;
    case QMessageBox::Abort:
        return AnswerAbort;
    case QMessageBox::Retry:
        return AnswerRetry;
    case QMessageBox::Ignore:
        return AnswerIgnore;
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    default:
        // Closed without a button: the cautious answer.
        return buttons == MessageButtons::YesNo      ? AnswerNo
               : buttons == MessageButtons::Ok       ? AnswerOk
               : buttons == MessageButtons::OkCancel ? AnswerCancel
                                                     : AnswerAbort;
    }
}

void QtUiServices::BeginWaitCursor() {
    RunOnUiThread(this, [] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return 0;
    });
}

void QtUiServices::EndWaitCursor() {
    RunOnUiThread(this, [] {
        QApplication::restoreOverrideCursor();
        return 0;
    });
}
