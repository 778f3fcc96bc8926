// The single-instance channel: a socket per user and display in a folder only the user can
// enter, a peer of another user refused on both ends, and a start whose hand-over fails opening
// a window of its own.

#include "app/main_frame.h"
#include "app/ravelin_app.h"
#include "app/settings.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;

QString UniqueName() {
    static int counter = 0;
    return QString("ravelin-channel-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

sockaddr_un AddressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::memcpy(address.sun_path, bytes.constData(),
                std::min<size_t>(bytes.size(), sizeof address.sun_path - 1));
    return address;
}

// Reads what one connection sends, for at most timeoutMs, then writes it to out.
void DrainOneConnection(int listener, int out, int timeoutMs) {
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0)
        return;
    const int client = accept(listener, nullptr, nullptr);
    char buffer[512];
    for (;;) {
        pollfd readable{client, POLLIN, 0};
        if (poll(&readable, 1, timeoutMs) <= 0)
            break;
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0)
            break;
        [[maybe_unused]] ssize_t put = write(out, buffer, static_cast<size_t>(got));
    }
    close(client);
}

// A listening socket at path that belongs to another user (its listen() is made as that user,
// which is what SO_PEERCRED reports), in a child process. What it receives comes out of
// Received().
class ForeignListener {
public:
    explicit ForeignListener(const QString& path) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const sockaddr_un address = AddressOf(path);
        child = fork();
        if (child == 0) {
            close(fds[0]);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                chmod(address.sun_path, 0777) != 0 ||
                setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || listen(fd, 4) != 0)
                _exit(1);
            [[maybe_unused]] ssize_t ready = write(fds[1], "", 1);
            DrainOneConnection(fd, fds[1], 15000);
            _exit(0);
        }
        close(fds[1]);
        output = fds[0];
        char ready = 1;
        listening = child > 0 && read(output, &ready, 1) == 1 && ready == 0;
    }
    ~ForeignListener() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (output >= 0)
            close(output);
    }
    bool Listening() const { return listening; }
    // What the listener was sent (after the connection, if any, is over).
    QByteArray Received() {
        // What it read is in the pipe already.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
        QByteArray bytes;
        char buffer[512];
        ssize_t got;
        while ((got = read(output, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<int>(got));
        return bytes;
    }

private:
    pid_t child = -1;
    int output = -1;
    bool listening = false;
};

QString Program() {
    return QCoreApplication::applicationDirPath() + "/../app/ravelin";
}

// Starts the real program against the instance name; it closes itself once its window has
// settled. True when it showed a window of its own (its screenshot exists).
bool StartShowsAWindow(const TempDir& dir, const QString& instance) {
    const QString shot = QString::fromStdString(dir.File("shot.png"));
    QFile::remove(shot);
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RAVELIN_INSTANCE", instance);
    environment.insert("RAVELIN_SCREENSHOT", shot);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.File("config")));
    start.setProcessEnvironment(environment);
    if (geteuid() == 0) {
        // Root keeps its settings in its own home, whatever the environment says: a scratch
        // tmpfs stands in for it, in a mount namespace of the program's own.
        const passwd* root = getpwuid(0);
        start.start("unshare",
                    {"-m", "sh", "-c", "mount -t tmpfs ravelin-test-home \"$0\" && exec \"$1\"",
                     QString::fromLocal8Bit(root ? root->pw_dir : "/root"), Program()});
    } else {
        start.start(Program(), {});
    }
    if (!start.waitForFinished(30000)) {
        start.kill();
        return false;
    }
    return start.exitCode() == 0 && QFile::exists(shot);
}

} // namespace

class InstanceChannelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        Settings::ResetToDefaults();
        // The tests' own private runtime folder.
        QVERIFY(chmod(runtime.Path().c_str(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    }

    void theFolderIsTheUsersOwnAndPrivate();
    void theNameHoldsTheUserAndTheDisplay();
    void aStartNeverHandsOverToAListenerNotOurs();
    void anotherUsersRequestIsNotServed();

private:
    TempDir runtime;
};

void InstanceChannelTest::theFolderIsTheUsersOwnAndPrivate() {
    TempDir dir;
    const std::string own = dir.File("own");
    QCOMPARE(mkdir(own.c_str(), 0700), 0);
    const std::string fallback = dir.File("tmp/ravelin-") + std::to_string(geteuid());
    QCOMPARE(mkdir(dir.File("tmp").c_str(), 0777), 0);
    QCOMPARE(CRavelinApp::InstanceFolder(own.c_str(), dir.File("tmp")), own);

    // Not private: open to others, a link, or (for root) another user's, as with sudo -E.
    const std::string open = dir.File("open");
    QCOMPARE(mkdir(open.c_str(), 0700), 0);
    QCOMPARE(chmod(open.c_str(), 0755), 0);
    const std::string link = dir.File("link");
    QCOMPARE(symlink(own.c_str(), link.c_str()), 0);
    std::vector<std::string> refused = {open, link, "relative", ""};
    if (geteuid() == 0) {
        const std::string users = dir.File("users");
        QCOMPARE(mkdir(users.c_str(), 0700), 0);
        QCOMPARE(chown(users.c_str(), kOtherUser, kOtherUser), 0);
        refused.push_back(users);
    }
    for (const std::string& runtimeDir : refused) {
        QCOMPARE(CRavelinApp::InstanceFolder(runtimeDir.c_str(), dir.File("tmp")), fallback);
        struct stat info {};
        QCOMPARE(lstat(fallback.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
    QCOMPARE(CRavelinApp::InstanceFolder(nullptr, dir.File("tmp")), fallback);

    // A fallback folder that is not private is not used at all.
    QCOMPARE(chmod(fallback.c_str(), 0777), 0);
    QCOMPARE(CRavelinApp::InstanceFolder(nullptr, dir.File("tmp")), std::string());
    if (geteuid() == 0) {
        QCOMPARE(chmod(fallback.c_str(), 0700), 0);
        QCOMPARE(chown(fallback.c_str(), kOtherUser, kOtherUser), 0);
        QCOMPARE(CRavelinApp::InstanceFolder(nullptr, dir.File("tmp")), std::string());
    }
}

void InstanceChannelTest::theNameHoldsTheUserAndTheDisplay() {
    QCOMPARE(CRavelinApp::InstanceNameFor("ann", ":0"), QString("Ravelin-ann-:0"));
    QVERIFY(CRavelinApp::InstanceNameFor("ann", ":0") != CRavelinApp::InstanceNameFor("ann", ":1"));
    QVERIFY(CRavelinApp::InstanceNameFor("ann", ":0") != CRavelinApp::InstanceNameFor("bob", ":0"));
    QCOMPARE(CRavelinApp::InstanceNameFor("a/b", "host:10.0"), QString("Ravelin-a_b-host:10.0"));
    QVERIFY(CRavelinApp::InstancePath("x").startsWith(QString::fromStdString(runtime.Path())));
}

void InstanceChannelTest::aStartNeverHandsOverToAListenerNotOurs() {
    if (!QFileInfo::exists(Program())) {
        QSKIP("the ravelin program is not built next to the tests");
    }
    TempDir dir;
    struct Case {
        const char* name;
        bool foreign;      // another user's listener (needs root to make)
        bool sharedFolder; // at the name in the shared temporary folder, else at the path
    };
    const Case cases[] = {
        {"another user's socket in the shared temporary folder", true, true},
        {"another user's socket at the instance path", true, false},
        {"a listener of ours that never answers", false, false},
    };
    for (const Case& c : cases) {
        if (c.foreign && geteuid() != 0) {
            qInfo("%s: needs root", c.name);
            continue;
        }
        const QString name = UniqueName();
        const QString path =
            c.sharedFolder ? QDir::tempPath() + "/" + name : CRavelinApp::InstancePath(name);
        QVERIFY(!path.isEmpty());
        if (c.foreign) {
            ForeignListener listener(path);
            QVERIFY2(listener.Listening(), c.name);
            QVERIFY2(StartShowsAWindow(dir, name), c.name);
            QVERIFY2(listener.Received().isEmpty(), c.name);
            QFile::remove(path);
        } else {
            QLocalServer silent;
            QVERIFY(silent.listen(path));
            QVERIFY2(StartShowsAWindow(dir, name), c.name);
        }
    }
}

void InstanceChannelTest::anotherUsersRequestIsNotServed() {
    if (geteuid() != 0) {
        QSKIP("a process of another user is made from root");
    }
    TempDir dir;
    const QString name = UniqueName();
    int argc = 1;
    char program[] = "ravelin";
    char* argv[] = {program, nullptr};
    CRavelinApp app(argc, argv);
    QVERIFY(app.InitInstance({dir.File("Ravelin.ini"), name, true, {}}));
    CMainFrame* frame = app.Frame();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    frame->showMinimized();
    QTRY_VERIFY(frame->windowState() & Qt::WindowMinimized);

    // A process whose effective user is another one, keeping only the right to pass the folder's
    // permissions (as a user who reached the socket some other way would).
    const sockaddr_un address = AddressOf(CRavelinApp::InstancePath(name));
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        if (setresuid(static_cast<uid_t>(-1), kOtherUser, static_cast<uid_t>(-1)) != 0 ||
            syscall(SYS_capget, &header, caps) != 0)
            _exit(2);
        caps[0].effective = caps[0].permitted;
        caps[1].effective = caps[1].permitted;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (syscall(SYS_capset, &header, caps) != 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            _exit(3);
        [[maybe_unused]] ssize_t sent = write(fd, "activate\n", 9);
        char answer[16];
        pollfd readable{fd, POLLIN, 0};
        // -3: no answer and no close within the time.
        const ssize_t got = poll(&readable, 1, 5000) > 0 ? read(fd, answer, sizeof answer) : -3;
        [[maybe_unused]] ssize_t put = write(fds[1], &got, sizeof got);
        _exit(0);
    }
    close(fds[1]);
    // The event loop runs while the child waits for an answer.
    ssize_t got = -2;
    int status = -1;
    bool ended = false;
    QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = waitpid(child, &status, WNOHANG) == child), 20000);
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(read(fds[0], &got, sizeof got), ssize_t(sizeof got));
    close(fds[0]);
    // Closed without an answer (-1: reset, with the request unread).
    QVERIFY2(got == 0 || got == -1, qPrintable(QString::number(got)));
    QTest::qWait(200);
    QVERIFY(frame->windowState() & Qt::WindowMinimized);
    app.ExitInstance();
}

QTEST_MAIN(InstanceChannelTest)
#include "instance_channel_qtest.moc"
