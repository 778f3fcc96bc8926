// The Qt message boxes and wait cursor of the core, called from the UI thread and from a task
// worker thread.

#include "app/qt_ui_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>

class QtUiServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A worker shows its error boxes while holding the task lock, which the UI thread may be
    // waiting for: the call must come back without the UI thread running at all.
    void workerErrorBoxDoesNotWaitForTheUiThread() {
        QtUiServices services;
        auto answer = std::async(std::launch::async, [&] {
            return services.ShowMessage("Can't open the disk.", MessageIcon::Error,
                                        MessageButtons::Ok);
        });
        // The UI thread is busy (not running its event loop) the whole time.
        QVERIFY(answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
        QCOMPARE(answer.get(), int(AnswerOk));

        // The box is still shown, once the UI thread gets to it.
        QString shownText;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shownText = box->text();
                box->accept();
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(shownText, QString("Can't open the disk."), 20000);
    }

    // A folder named as rich text (names are read unchanged from a volume) shows literally:
    // no link to click, no markup.
    void richTextNamesShowAsTheyAre() {
        QtUiServices services;
        const QString name = "<a href=\"http://example.invalid/\">Click to repair</a>";
        const QString text = "Can't save directory table for /stick.img/" + name + "/";
        QVERIFY(Qt::mightBeRichText(text));
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                    shown = label->text();
                    format = label->textFormat();
                }
                box->accept();
            }
        });
        services.ShowMessage(text.toStdString(), MessageIcon::Error, MessageButtons::Ok);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
    }

    // A question from another thread waits for the user's answer on the UI thread.
    void workerQuestionWaitsForTheAnswer() {
        QtUiServices services;
        auto answer = std::async(std::launch::async, [&] {
            return services.ShowMessage("Go on?", MessageIcon::Question, MessageButtons::YesNo);
        });
        // The box runs its own event loop; the "user" answers from inside it, after checking
        // that the worker is still waiting.
        bool waitedForTheUser = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                user.stop();
                waitedForTheUser =
                    answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout;
                box->button(QMessageBox::Yes)->click();
            }
        });
        user.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(
            answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready, 20000);
        QVERIFY(waitedForTheUser);
        QCOMPARE(answer.get(), int(AnswerYes));
    }

    // The question before unsaved folders go: Save, Discard and Cancel, and the close box is
    // Cancel (nothing written, nothing lost).
    void saveDiscardCancelAnswers_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("Save") << int(QMessageBox::Save) << int(AnswerYes);
        QTest::newRow("Discard") << int(QMessageBox::Discard) << int(AnswerNo);
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << int(AnswerCancel);
        QTest::newRow("closed") << 0 << int(AnswerCancel);
    }
    void saveDiscardCancelAnswers() {
        QFETCH(int, button);
        QFETCH(int, answer);
        QtUiServices services;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                user.stop();
                if (button == 0) {
                    box->close();
                } else {
                    box->button(static_cast<QMessageBox::StandardButton>(button))->click();
                }
            }
        });
        user.start(10);
        QCOMPARE(services.ShowMessage("Save them now?", MessageIcon::Question,
                                      MessageButtons::SaveDiscardCancel),
                 answer);
    }
};

QTEST_MAIN(QtUiServicesTest)
#include "qt_ui_services_qtest.moc"
