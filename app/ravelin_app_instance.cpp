// The single-instance channel of the application object: a local socket per user and display,
// in a folder only that user can enter, whose peer is checked on both ends.
#include "app/ravelin_app.h"

#include "app/main_frame.h"
#include "view/ravelin_view.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kActivateRequest[] = "activate\n";
// "open " and a path (without a line break), then a line break.
const char kOpenRequest[] = "open ";
// The running instance's answer to a request it took.
const char kTaken[] = "ok\n";
// How long a start waits for the running instance to take its request before it opens a window
// of its own.
constexpr int kHandOverMs = 5000;

// True when the process at the other end of a connected local socket runs as the effective
// user of this one.
bool PeerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return descriptor >= 0 &&
           getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == geteuid();
}

// A folder (not a link) of the effective user's own that no one else may enter or write.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// A socket of the effective user's own at path (what an instance of ours leaves behind).
bool IsOwnSocket(const QString& path) {
    struct stat info {};
    return lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_uid == geteuid();
}

QString SafeNamePart(const QString& text) {
    QString safe;
    for (const QChar c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '-' || c == '_';
        safe += plain ? c : QChar('_');
    }
    return safe;
}

} // namespace

QString CRavelinApp::InstanceNameFor(const QString& user, const QString& display) {
    return "Ravelin-" + SafeNamePart(user) + "-" + SafeNamePart(display);
}

QString CRavelinApp::InstanceName() {
    const QByteArray fromEnvironment = qgetenv("RAVELIN_INSTANCE");
    if (!fromEnvironment.isEmpty()) {
        return QString::fromLocal8Bit(fromEnvironment);
    }
    QString user;
    if (const passwd* entry = getpwuid(geteuid())) {
        user = QString::fromLocal8Bit(entry->pw_name);
    } else {
        user = QString::number(geteuid());
    }
    // The display the window goes to; without one, the login session.
    QString display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
    if (display.isEmpty()) {
        display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    }
    if (display.isEmpty()) {
        display = "session" + QString::fromLocal8Bit(qgetenv("XDG_SESSION_ID"));
    }
    return InstanceNameFor(user, display);
}

std::string CRavelinApp::InstanceFolder(const char* runtimeDir, const std::string& tempDir) {
    // Run as root with a user's environment, $XDG_RUNTIME_DIR is that user's: not ours.
    if (runtimeDir && runtimeDir[0] == '/' && IsPrivateFolder(runtimeDir)) {
        return runtimeDir;
    }
    const std::string base = !tempDir.empty() && tempDir[0] == '/' ? tempDir : "/tmp";
    const std::string folder = base + "/ravelin-" + std::to_string(geteuid());
    // A folder that someone else made first, or made open, is not used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return IsPrivateFolder(folder) ? folder : std::string();
}

QString CRavelinApp::InstancePath(const QString& name) {
    const QByteArray tmp = qgetenv("TMPDIR");
    const std::string folder =
        InstanceFolder(qgetenv("XDG_RUNTIME_DIR").constData(), tmp.toStdString());
    if (folder.empty()) {
        return {};
    }
    QString safeName = name;
    safeName.replace('/', '_');
    return QString::fromStdString(folder) + "/" + safeName;
}

CRavelinApp::HandOver CRavelinApp::HandOverToRunningInstance(const QString& path,
                                                             const std::string& openPath) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000)) {
        return HandOver::NoneRunning;
    }
    // Whoever listens must be this user's own instance before it learns anything.
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        return HandOver::Failed;
    }
    if (!openPath.empty() && openPath.find('\n') == std::string::npos) {
        socket.write(QByteArray(kOpenRequest) + QByteArray::fromStdString(openPath) + "\n");
    } else {
        socket.write(kActivateRequest);
    }
    socket.waitForBytesWritten(1000);
    // Taken only once the running instance says so.
    const QDeadlineTimer deadline(kHandOverMs);
    while (!socket.canReadLine() && !deadline.hasExpired() &&
           socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    const bool taken = socket.canReadLine() && socket.readLine() == kTaken;
    socket.disconnectFromServer();
    return taken ? HandOver::Done : HandOver::Failed;
}

void CRavelinApp::ListenForOtherStarts(const QString& path, bool mayReplace) {
    instanceServer = std::make_unique<QLocalServer>();
    instanceServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!instanceServer->listen(path)) {
        // A socket left behind by an instance of ours that ended without closing it. Anything
        // else there stays, and this instance runs without the channel.
        if (!mayReplace || !IsOwnSocket(path)) {
            instanceServer.reset();
            return;
        }
        QLocalServer::removeServer(path);
        if (!instanceServer->listen(path)) {
            instanceServer.reset();
            return;
        }
    }
    connect(instanceServer.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = instanceServer->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // Another user's process gets nothing, not even an answer.
            if (!PeerIsThisUser(client->socketDescriptor())) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto handle = [this, client] {
                while (client->canReadLine()) {
                    if (OnInstanceRequest(client->readLine())) {
                        client->write(kTaken);
                        client->flush();
                    }
                }
            };
            connect(client, &QLocalSocket::readyRead, this, handle);
            handle();
        }
    });
}

bool CRavelinApp::OnInstanceRequest(const QByteArray& line) {
    if (line == kActivateRequest) {
        RaiseMainWindow();
        return true;
    }
    if (line.startsWith(kOpenRequest) && line.endsWith('\n')) {
        RaiseMainWindow();
        const std::string path = line.mid(int(sizeof kOpenRequest) - 1).chopped(1).toStdString();
        // Opened from the event loop, not from inside the socket's notification.
        QTimer::singleShot(0, this, [this, path] {
            if (CRavelinView* view = View()) {
                view->OpenChosenDisk(path + "/");
            }
        });
        return true;
    }
    return false;
}
