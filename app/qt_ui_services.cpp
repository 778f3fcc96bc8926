#include "app/qt_ui_services.h"

#include "resources/strings.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

// Runs function on the UI thread and returns its result; directly when called there (or when
// there is no application), else waiting for the UI thread to run it.
template <typename Function> auto RunOnUiThread(QObject* context, Function function) {
    using Result = decltype(function());
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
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
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread() &&
        buttons == MessageButtons::Ok) {
        // A task's error box: the worker shows it while holding the task lock, which the UI
        // thread may be waiting for, so the worker must never wait for the UI thread. With
        // nothing to answer, the box is queued and the worker goes on at once.
        QMetaObject::invokeMethod(
            this, [this, text, icon] { ShowOnUiThread(text, icon, MessageButtons::Ok); },
            Qt::QueuedConnection);
        return AnswerOk;
    }
    return RunOnUiThread(this, [&] { return ShowOnUiThread(text, icon, buttons); });
}

int QtUiServices::ShowOnUiThread(const std::string& text, MessageIcon icon,
                                 MessageButtons buttons) {
    QString shown = QString::fromUtf8(text);
    shown.replace("\r\n", "\n");
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromUtf8(LoadString(IDS_APP_TITLE)));
    // Names read from a volume are shown as they are: a name written as rich text must never
    // become a link or markup.
    box.setTextFormat(Qt::PlainText);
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
    case MessageButtons::SaveDiscardCancel:
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Save);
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
    case QMessageBox::Discard:
        return AnswerNo;
    case QMessageBox::Save:
        return AnswerYes;
    default:
        // Closed without a button: the cautious answer.
        return buttons == MessageButtons::YesNo ? AnswerNo
               : buttons == MessageButtons::Ok  ? AnswerOk
               : buttons == MessageButtons::OkCancel || buttons == MessageButtons::SaveDiscardCancel
                   ? AnswerCancel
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
