// The application object: system check, start-up without an INI file, the settings written
// at exit, a second start of the real program, and the About dialog.

#include "app/about_dlg.h"
#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/ravelin_app.h"
#include "app/settings.h"
#include "look/flat_button.h"
#include "support/fat_image.h"
#include "view/folder_tree.h"
#include "view/ravelin_view.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// A unique name for the single-instance channel of one test.
QString TestInstanceName() {
    // The process id keeps parallel test runs apart, and the counter keeps successive tests in one
    // run from reaching an instance left by an earlier one.
    static int counter = 0;
    return QString("ravelin-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace

// Every test function that builds a CRavelinApp passes its own INI path inside a QTemporaryDir and
// its own instance name, so no test touches the user's settings or a running program.
class RavelinAppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Resets the process-wide settings before each function and data row; the app tests read and
    // write them through InitInstance and ExitInstance.
    void init() { Settings::ResetToDefaults(); }

    void systemsAreClassified_data();
    void systemsAreClassified();
    void refusalTextsCarryTheVersion();
    void firstStartWithoutIniAndItsExit();
    void secondStartRaisesTheFirstAndEndsQuietly();
    void startUpCheckFollowsUpdateAllowed_data();
    void startUpCheckFollowsUpdateAllowed();
    void aboutShowsVersionAndDescription();
    void pathOnTheCommandLineIsOpened();
    void helpAndVersionPrintWithoutAWindow();
};

// Columns: uname-style system name and release, the expected kind, and the three numbers
// ClassifySystem reports, joined with dots.
void RavelinAppTest::systemsAreClassified_data() {
    QTest::addColumn<QString>("sysname");
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("numbers");
    // Only the leading numbers count: "6.1.0-18-amd64" stops at the dash, giving 6.1.0.
    QTest::newRow("Debian 12") << "Linux"
                               << "6.1.0-18-amd64" << int(OsSupported) << "6.1.0";
    // 2.6.32 is still supported while 2.4.37 is too old, so the line falls between 2.4 and 2.6.
    QTest::newRow("2.6.32") << "Linux"
                            << "2.6.32-754.el6" << int(OsSupported) << "2.6.32";
    QTest::newRow("3.x") << "Linux"
                         << "3.10.0" << int(OsSupported) << "3.10.0";
    QTest::newRow("2.4") << "Linux"
                         << "2.4.37" << int(OsTooOld) << "2.4.37";
    // A missing third number reads as 0, so "5.4" is reported as 5.4.0.
    QTest::newRow("two numbers") << "Linux"
                                 << "5.4" << int(OsSupported) << "5.4.0";
    // Unknown results zero all three numbers, whether the release is unreadable or the system is
    // not Linux.
    QTest::newRow("unreadable release") << "Linux"
                                        << "weird" << int(OsUnknown) << "0.0.0";
    QTest::newRow("another system") << "FreeBSD"
                                    << "13.2-RELEASE" << int(OsUnknown) << "0.0.0";
}

void RavelinAppTest::systemsAreClassified() {
    QFETCH(QString, sysname);
    QFETCH(QString, release);
    QFETCH(int, kind);
    QFETCH(QString, numbers);
    // Preset to 9 so the check proves ClassifySystem writes all three outputs, even when it
    // returns OsUnknown.
    unsigned major = 9, minor = 9, build = 9;
    QCOMPARE(CRavelinApp::ClassifySystem(sysname.toStdString(), release.toStdString(), major, minor,
                                         build),
             kind);
    QCOMPARE(QString("%1.%2.%3").arg(major).arg(minor).arg(build), numbers);
}

void RavelinAppTest::refusalTextsCarryTheVersion() {
    // The build argument 0x10000 + 1057 appears in the text as "build 1057". Lines are separated
    // by "\r\n".
    const std::string old = CRavelinApp::RefusalText(OsTooOld, 3, 51, 0x10000 + 1057);
    QCOMPARE(QString::fromStdString(old),
             QString("Sadly, your OS seems to be too old to run this program.\r\nYou will need at "
                     "least Windows 98 or NT4 to make it work.\r\nThe version reported by your OS "
                     "was: 3.51 build 1057"));
    QVERIFY(
        QString::fromStdString(CRavelinApp::RefusalText(OsUnknown, 0, 0, 0))
            .startsWith("This program didn't manage to guess under which OS you are running\r\n"));
    // A supported system has nothing to refuse, so the text is empty.
    QVERIFY(CRavelinApp::RefusalText(OsSupported, 6, 1, 0).empty());
}

void RavelinAppTest::firstStartWithoutIniAndItsExit() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Ravelin.ini");
    // argc and argv must outlive the application object, which keeps references to them, so they
    // are named locals rather than temporaries; argv ends with a null pointer.
    int argc = 1;
    char name[] = "ravelin";
    char* argv[] = {name, nullptr};
    {
        // The block ends the app's life, after ExitInstance, before the INI file is read below.
        CRavelinApp app(argc, argv);
        QCOMPARE(CRavelinApp::Instance(), &app);
        QVERIFY(app.InitInstance({ini.toStdString(), TestInstanceName(), true, {}}));
        QCOMPARE(app.osKind, int(OsSupported));
        QCOMPARE(app.iniPath, ini.toStdString());
        QVERIFY(app.SettingsLoaded());
        QVERIFY(!app.smallIcon.isNull());
        CMainFrame* frame = app.Frame();
        QVERIFY(frame && frame->isVisible());
        // Waits until the window is shown so the frame geometry checked below is final.
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // The default size, cut to the screen's free area (the test screen may be smaller).
        const QSize extra = frame->frameGeometry().size() - app.View()->size();
        const QSize available = frame->screen()->availableGeometry().size();
        const QSize fitted = QSize(900, 560).boundedTo(available - extra);
        QVERIFY(std::abs(app.View()->width() - fitted.width()) <= 4);
        QCOMPARE(app.View()->height(), 560);
        QCOMPARE(app.View()->splitX, 291);
        QVERIFY(!app.View()->debugEdit->isVisible() || app.View()->debugEdit->height() == 0);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The window is centred on the primary screen, within 4 pixels.
        QVERIFY(std::abs(frame->frameGeometry().center().x() - screen.width() / 2) <= 4);
        QVERIFY(std::abs(frame->frameGeometry().center().y() - screen.height() / 2) <= 4);
        // Nothing is written while the app runs; the file appears only at exit.
        QVERIFY(!QFile::exists(ini));
        // ExitInstance returns 0 and saves the settings to the INI path.
        QCOMPARE(app.ExitInstance(), 0);
    }
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList keys = {
        "UpdateAllowed",        "UpdateFrequency", "UpdateLastTimestamp", "Ravelin.Left",
        "Ravelin.Top",          "Ravelin.Width",   "Ravelin.Height",      "DriveSel.Width",
        "DriveSel.Height",      "LastDiskLetter",  "PlaylistMode",        "PlaylistGenSFN",
        "SaveRecursive",        "SortMethod",      "SortRecursive",       "AutoSave",
        "RecognizedExtensions", "Ascending",       "FoldersMixed",        "FoldersFirst"};
    // The same twenty keys that SettingsTest expects from a save with defaults.
    QCOMPARE(keys.size(), 20);
    for (const QString& key : keys) {
        // The regular expression is anchored at a line start, with multiline matching, and the key
        // is escaped so the dot in "Ravelin.Left" matches only a dot. Each key must begin its own
        // line.
        QVERIFY2(text.contains(QRegularExpression("^" + QRegularExpression::escape(key) + "=",
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(key));
    }
    // The width depends on the test screen, so only its form is checked; the height is the default
    // 560.
    QVERIFY(text.contains(QRegularExpression("Ravelin.Width=[0-9]+\n")));
    QVERIFY(text.contains("Ravelin.Height=560\n"));
    // Placing and showing the window at start-up is not a move of the user's.
    QVERIFY(text.contains("Ravelin.Left=-1\n"));
    QVERIFY(text.contains("Ravelin.Top=-1\n"));
}

void RavelinAppTest::secondStartRaisesTheFirstAndEndsQuietly() {
    // The real program is looked for in the app build folder next to the tests folder; without it
    // the test is skipped.
    const QString program = QCoreApplication::applicationDirPath() + "/../app/ravelin";
    if (!QFileInfo::exists(program)) {
        QSKIP("the ravelin program is not built next to the tests");
    }
    QTemporaryDir dir;
    // The second process receives this name through RAVELIN_INSTANCE, so it finds this app rather
    // than another instance.
    const QString instance = TestInstanceName();
    int argc = 1;
    char name[] = "ravelin";
    char* argv[] = {name, nullptr};
    CRavelinApp app(argc, argv);
    QVERIFY(app.InitInstance({dir.filePath("Ravelin.ini").toStdString(), instance, true, {}}));
    CMainFrame* frame = app.Frame();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    // Minimised first, so the restore after the second start can be seen.
    frame->showMinimized();
    QTRY_VERIFY(frame->windowState() & Qt::WindowMinimized);

    const QString besideProgram = QFileInfo(program).absolutePath() + "/Ravelin.ini";
    // Whether an INI already sat beside the program. The check after the run proves the second
    // start wrote none.
    const bool iniExisted = QFile::exists(besideProgram);
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RAVELIN_INSTANCE", instance);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    // The second start hands its path to the first, which opens it.
    QString image;
    // An image to hand over is built only when the FAT tools exist; otherwise the second start
    // gets no path.
    if (HaveFatTools()) {
        FatImage fat(dir.filePath("handed.img").toStdString());
        QVERIFY(fat.Format({12, 1440, 512, 0, 0, 2, "HANDED"}));
        image = QString::fromStdString(fat.Path());
    }
    second.start(program, image.isEmpty() ? QStringList() : QStringList{image});
    QVERIFY(second.waitForStarted(10000));
    // The second process must end by itself, with exit code 0, once it has reached the first.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QFile::exists(besideProgram), iniExisted);
    // The first instance came back.
    QTRY_VERIFY(!(frame->windowState() & Qt::WindowMinimized));
    QVERIFY(frame->isVisible());
    if (!image.isEmpty()) {
        // The handed path opens in the first instance as the single top tree item, shown with a
        // trailing "/".
        QTRY_VERIFY(app.View()->folderTree->topLevelItemCount() == 1);
        QCOMPARE(app.View()->folderTree->topLevelItem(0)->text(0), image + "/");
    }
    app.ExitInstance();
}

void RavelinAppTest::pathOnTheCommandLineIsOpened() {
    if (!HaveFatTools()) {
        QSKIP("mkfs.fat is needed");
    }
    QTemporaryDir dir;
    FatImage fat(dir.filePath("start.img").toStdString());
    QVERIFY2(fat.Format({16, 32768, 512, 1, 512, 2, "START"}), fat.lastOutput.c_str());
    int argc = 1;
    char name[] = "ravelin";
    char* argv[] = {name, nullptr};
    CRavelinApp app(argc, argv);
    // openPath is set after the aggregate initialisation, as if the path had come from the command
    // line.
    StartOptions options{dir.filePath("Ravelin.ini").toStdString(), TestInstanceName(), true, {}};
    options.openPath = fat.Path();
    QVERIFY(app.InitInstance(options));
    QTRY_VERIFY(app.View()->folderTree->topLevelItemCount() == 1);
    QCOMPARE(app.View()->folderTree->topLevelItem(0)->text(0),
             QString::fromStdString(fat.Path() + "/"));
    // Opening an image puts it first in the recent images list.
    QCOMPARE(Settings::RecentImages().front(), fat.Path());
    app.ExitInstance();
}

void RavelinAppTest::helpAndVersionPrintWithoutAWindow() {
    const QString program = QCoreApplication::applicationDirPath() + "/../app/ravelin";
    if (!QFileInfo::exists(program)) {
        QSKIP("the ravelin program is not built next to the tests");
    }
    // exitCode 0 means the expected text is the start of stdout; otherwise it is the start of
    // stderr.
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* output; // the start of stdout, or of stderr for a failure
    };
    // Unknown options and more than one path end with exit code 2 and a message prefixed "ravelin:
    // ".
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ravelin [PATH]\n"},
        {{"-V"}, 0, "ravelin 1.0.0\n"},
        {{"--version"}, 0, "ravelin "},
        {{"--frobnicate"}, 2, "ravelin: unknown option --frobnicate\n"},
        {{"a.img", "b.img"}, 2, "ravelin: only one device or image can be opened\n"},
    };
    for (const Case& c : cases) {
        QProcess process;
        // No display at all: a window would end the program with an error.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY or WAYLAND_DISPLAY, and forced to xcb, the program cannot open any
        // display. Finishing with the expected code therefore shows that these options never
        // create a window.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        process.start(program, c.arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), c.exitCode);
        const QByteArray output =
            c.exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError();
        QVERIFY2(output.startsWith(c.output), output.constData());
    }
}

// One row each for UpdateAllowed off and on; the INI written below sets it.
void RavelinAppTest::startUpCheckFollowsUpdateAllowed_data() {
    QTest::addColumn<bool>("allowed");
    QTest::newRow("UpdateAllowed=0") << false;
    QTest::newRow("UpdateAllowed=1") << true;
}

void RavelinAppTest::startUpCheckFollowsUpdateAllowed() {
    QFETCH(bool, allowed);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Ravelin.ini");
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        // The host name ends in ".invalid", a reserved name that never resolves, so the check
        // cannot reach a real server.
        file.write(QString("[Settings]\nUpdateAllowed=%1\nUpdateHost=updates.invalid\n")
                       .arg(allowed ? 1 : 0)
                       .toUtf8());
    }
    int argc = 1;
    char name[] = "ravelin";
    char* argv[] = {name, nullptr};
    CRavelinApp app(argc, argv);
    QVERIFY(app.InitInstance({ini.toStdString(), TestInstanceName(), true, {}}));
    if (!allowed) {
        // Preset to 99 so the test proves GetCount writes the count. With updates off, no task is
        // queued and the timestamp stays 0.
        size_t count = 99;
        QVERIFY(app.taskManager.GetCount(count, 5000));
        QCOMPARE(count, size_t(0));
        QCOMPARE(Settings::UpdateLastTimestamp(), uint64_t(0));
    } else {
        // The first check of a configured server starts the schedule: the update task notes
        // the time and stays off the network.
        QTRY_VERIFY_WITH_TIMEOUT(Settings::UpdateLastTimestamp() != 0, 20000);
    }
    app.ExitInstance();
}

void RavelinAppTest::aboutShowsVersionAndDescription() {
    // The high 16 bits give the major number and the low 16 the minor: 1 << 16 | 234 reads v1.234,
    // and 5 reads v1.5 with no padding.
    QCOMPARE(AboutDlg::VersionLine(1u << 16 | 234), QString("Ravelin v1.234"));
    QCOMPARE(AboutDlg::VersionLine(1u << 16 | 5), QString("Ravelin v1.5"));
    ColorTheme theme;
    AboutDlg dialog(theme, QIcon());
    QCOMPARE(dialog.windowTitle(), QString("Ravelin"));
    // The version is the one --version prints; the text names exFAT and the risk.
    QCOMPARE("ravelin " + dialog.versionLabel->text().mid(QString("Ravelin v").size()) + "\n",
             QString::fromStdString(VersionText()));
    QVERIFY(dialog.versionLabel->text().startsWith("Ravelin v"));
    QVERIFY(dialog.descriptionEdit->toPlainText().contains("FAT32 or exFAT formatted disk"));
    QVERIFY(dialog.descriptionEdit->toPlainText().contains("at your own risk."));
    QVERIFY(dialog.descriptionEdit->isReadOnly());
    QVERIFY(
        dialog.descriptionEdit->toPlainText().startsWith("This program enables you to reorganise"));
    QVERIFY(dialog.descriptionEdit->toPlainText().endsWith("your mobile phone flash card, ..."));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // OK closes the dialog and accepts it.
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(RavelinAppTest)
#include "ravelin_app_qtest.moc"
