/*
 * Drives the update check against local servers: an HttpTestServer that the fixture sets as the
 * update host, and an openssl s_server with a self-signed certificate for the TLS refusal test.
 * Most tests build an Updater, step it on the test thread with RunToEnd, then compare its final
 * state and GetResult with the server's request count and the settings it stored. Settings are
 * global, so the fixture resets them before and after each test, and each case sets what it relies
 * on. The address, version-line and request-path helpers are checked directly, without a server.
 */
#include "app/settings.h"
#include "app/update_schedule.h"
#include "engine/utilities.h"
#include "platform/file_time.h"
#include "tasks/updater.h"
#include "tests/tasks/http_test_server.h"
#include "tests/tasks/task_test_support.h"

#include "tests/support/fat_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

// openssl s_server on 127.0.0.1 with a fresh self-signed certificate: a server whose
// certificate no one vouches for. Not running (Port() 0) when openssl is missing.
class UntrustedTlsServer {
public:
    // Any failing step returns early with port_ at 0, which the test reads as openssl being
    // unavailable and skips.
    UntrustedTlsServer() {
        const std::string key = dir.File("key.pem");
        const std::string cert = dir.File("cert.pem");
        if (RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"})
                .status != 0)
            return;
        // The port is released before s_server binds it; if something else takes it in between,
        // the wait below ends with port_ still 0.
        const int candidate = FreePort();
        const std::string port = std::to_string(candidate);
        const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",
                              "-accept", port.c_str(), "-cert",  cert.c_str(),
                              "-key",    key.c_str(),  nullptr};
        // environ passes this process's environment to openssl, so it is found on the same PATH.
        if (posix_spawnp(&pid, "openssl", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid = -1;
            return;
        }
        // Up to 500 tries 10 ms apart, about 5 s, for s_server to accept a connection.
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            if (Accepts(candidate))
                port_ = candidate;
            else
                usleep(10000);
        }
    }
    // Stops and reaps s_server; there is nothing to do when the spawn failed or never happened.
    ~UntrustedTlsServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    int Port() const { return port_; }

private:
    // Binding port 0 makes the kernel choose a free port, which getsockname reads back before the
    // socket is closed.
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    // A completed connect means s_server is listening on the port.
    static bool Accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    TempDir dir;
    pid_t pid = -1;
    int port_ = 0;
};

// Steps an updater on this thread until it is finished (bounded: a step waits at most 100 ms
// for the network, and the server answers at once).
int RunToEnd(Updater& updater) {
    int state = New;
    for (int i = 0; i < 2000 && state != Done && state != Failed; ++i)
        state = updater.Step();
    return state;
}

// Packed versions keep the major number in the high 16 bits and the minor in the low 16: 0x3000F
// gives v3.15.
std::string VersionLine(uint32_t packed) {
    return "Ravelin v" + std::to_string(packed >> 16) + "." + std::to_string(packed & 0xFFFF) +
           "\n";
}

class UpdaterTest : public ::testing::Test {
protected:
    // Starting from defaults and pointing the host at this test's server keeps each test
    // independent of earlier ones.
    void SetUp() override {
        Settings::ResetToDefaults();
        Settings::SetUpdateHost(server.Host());
    }
    // Leaves defaults behind for tests that do not use this fixture.
    void TearDown() override { Settings::ResetToDefaults(); }
    HttpTestServer server;
};

TEST_F(UpdaterTest, ServerAnswersDecideTheResult) {
    const uint32_t running = GetProgramVersion();
    // Adding 0x10005 raises the major part by 1 and the minor by 5 when the minor has room: 2.10
    // (0x2000A) becomes 3.15 (0x3000F).
    const uint32_t newer = running + 0x10005;
    struct Case {
        const char* name;
        int status;
        std::string body;
        int state;
        int result;
        size_t requests;
    };
    // An HTTP error status is expected in the result as 0x80000000 plus the code, 0x80000194 for
    // 404; an answer with no newer version still ends Done with 0.
    const Case cases[] = {
        {"newer version", 200, VersionLine(newer), Done, static_cast<int>(newer), 1},
        {"same version", 200, VersionLine(running), Done, 0, 1},
        {"older version", 200, "Ravelin v0.1\n", Done, 0, 1},
        {"other product", 200, "Ravelix v9.5\n", Done, 0, 1},
        {"no letter v", 200, "Ravelin 9.5\n", Done, 0, 1},
        {"number beyond 16 bits", 200, "Ravelin v99999.1\n", Done, 0, 1},
        {"empty body", 200, "", Done, 0, 1},
        {"long garbage", 200, std::string(5000, 'A'), Done, 0, 1},
        {"version then a megabyte", 200, VersionLine(newer) + std::string(1 << 20, 'x'), Done,
         static_cast<int>(newer), 1},
        {"not found", 404, "missing", Failed, static_cast<int>(0x80000000u + 404), 1},
        {"server error", 500, "", Failed, static_cast<int>(0x80000000u + 500), 1},
        // Below 400 but not 200: tried again, then failed with no network error to report.
        {"redirect", 302, "", Failed, 0, 2},
        {"no content", 204, "", Failed, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer(c.status, c.body);
        size_t before = server.RequestCount();
        // 2 is the number of attempts, as Attempts() shows below, and true makes the check manual,
        // so the schedule never holds it back.
        Updater updater(2, true, UpdateScheduleFromSettings());
        EXPECT_EQ(RunToEnd(updater), c.state);
        EXPECT_EQ(updater.GetResult(), c.result);
        // Counted as a difference because the server keeps the requests of earlier cases.
        EXPECT_EQ(server.RequestCount() - before, c.requests);
    }
}

TEST_F(UpdaterTest, TheServerIsTheOneSetWhenTheCheckWasCreated) {
    // The worker steps the check while the user may be editing the setting: the check keeps
    // the host it was given and never reads the setting again.
    server.Answer(200, "Ravelin v99.0\n");
    Updater updater(2, true, UpdateScheduleFromSettings());
    // Cleared after construction, yet the request still reaches the server, so the host was fixed
    // when the Updater was built.
    Settings::SetUpdateHost("");
    EXPECT_EQ(RunToEnd(updater), Done);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(UpdaterTest, SendsTheRequestOfTheProgram) {
    server.Answer(200, "Ravelin v0.1\n");
    Updater updater(2, true, UpdateScheduleFromSettings());
    ASSERT_EQ(RunToEnd(updater), Done);
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    const uint32_t version = GetProgramVersion();
    char line[160];
    // curVer is major.minor in decimal, and curLang is four lowercase hex digits.
    std::snprintf(line, sizeof line,
                  "GET /software/file/Ravelin/?style=ver&curVer=%u.%u&curLang=%04x HTTP/1.1\r\n",
                  version >> 16, version & 0xFFFF, GetProgramLanguage());
    // rfind from position 0 can only match at the start, so this checks that the head begins with
    // the request line.
    EXPECT_EQ(head.rfind(line, 0), 0u) << head;
    EXPECT_NE(head.find("User-Agent: Ravelin Updater\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Accept: text/plain\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-cache"), std::string::npos) << head;
}

TEST_F(UpdaterTest, NetworkFailureIsRetriedOnceThenFails) {
    struct Case {
        const char* name;
        HttpTestServer::Mode mode;
        std::string body;
    };
    const Case cases[] = {
        {"dropped before any answer", HttpTestServer::Mode::Drop, ""},
        // The head arrived; the connection broke while the answer was being received.
        {"cut while receiving", HttpTestServer::Mode::Cut, VersionLine(GetProgramVersion() + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drop closes after reading the head; Cut announces 100 bytes beyond its body and closes.
        server.SetMode(c.mode, c.body);
        const size_t before = server.RequestCount();
        Updater updater(2, true, UpdateScheduleFromSettings());
        EXPECT_EQ(RunToEnd(updater), Failed);
        EXPECT_EQ(server.RequestCount() - before, 2u);
        // Both attempts reached the server before the check failed.
        EXPECT_EQ(updater.Attempts(), 2u);
        EXPECT_NE(updater.GetResult(), 0) << "the network error is the result";
        // A network error must not carry the bit used for HTTP status failures.
        EXPECT_EQ(static_cast<uint32_t>(updater.GetResult()) & kUpdateErrorHttpStatus, 0u);
        EXPECT_FALSE(UpdateErrorText(updater.GetResult()).empty());
    }
    // One attempt allowed: one request.
    server.SetMode(HttpTestServer::Mode::Drop);
    const size_t before = server.RequestCount();
    // With one attempt allowed, a dropped connection fails without a second request.
    Updater once(1, true, UpdateScheduleFromSettings());
    EXPECT_EQ(RunToEnd(once), Failed);
    EXPECT_EQ(server.RequestCount() - before, 1u);
}

TEST_F(UpdaterTest, AbortDuringTheRequestEndsDoneWithZero) {
    server.SetMode(HttpTestServer::Mode::Hang);
    Updater updater(2, true, UpdateScheduleFromSettings());
    int state = New;
    // Steps until the server has recorded the request, at most 600 steps; Hang holds the answer
    // back, so the check is still Running.
    for (int i = 0; i < 600 && server.RequestCount() == 0; ++i)
        state = updater.Step();
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(state, Running);
    unsigned length = 0;
    // Size query first, then a second call fills a buffer of exactly the reported length.
    updater.GetText(nullptr, &length);
    std::string text(length, '\0');
    ASSERT_TRUE(updater.GetText(text.data(), &length));
    EXPECT_TRUE(text == "[ Update ] - Sending" || text == "[ Update ] - Receiving") << text;
    // Aborted mid-request, the check ends Done with result 0, and further steps keep it there.
    updater.Abort();
    EXPECT_EQ(updater.GetState(), Done);
    EXPECT_EQ(updater.Step(), Done);
    EXPECT_EQ(updater.GetResult(), 0);
}

TEST_F(UpdaterTest, ScheduleDecidesWhetherAStartUpCheckGoesOut) {
    server.Answer(200, VersionLine(GetProgramVersion() + 1));
    uint64_t now = 0;
    ASSERT_TRUE(LocalFileTimeNow(now));
    const uint64_t hour = kFileTimeTicksPerHour;
    struct Case {
        const char* name;
        bool manual;
        uint32_t frequency;
        uint64_t last;
        size_t requests;
        bool timeStored; // the last-check time became now
    };
    // last 0 means never checked: a start-up check then only stores now and sends nothing. With
    // frequency 24, a check 23 hours old is not due and the stored time stays; at 25 hours it is
    // due. Frequency 0 makes every start-up due, and a last time 100 hours in the future is
    // treated as due.
    const Case cases[] = {
        {"first start only starts the clock", false, 24, 0, 0, true},
        {"checked 23 hours ago", false, 24, now - 23 * hour, 0, false},
        {"checked 25 hours ago", false, 24, now - 25 * hour, 1, true},
        {"every start-up", false, 0, now - 1, 1, true},
        {"every start-up, never checked", false, 0, 0, 1, true},
        {"manual is always due", true, 24, now - hour, 1, true},
        {"clock set back", false, 24, now + 100 * hour, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::SetUpdateFrequency(c.frequency);
        Settings::SetUpdateLastTimestamp(c.last);
        size_t before = server.RequestCount();
        Updater updater(2, c.manual, UpdateScheduleFromSettings());
        EXPECT_EQ(RunToEnd(updater), Done);
        EXPECT_EQ(server.RequestCount() - before, c.requests);
        if (c.timeStored) {
            // GE rather than EQ because the stored time is taken after now was read.
            EXPECT_GE(Settings::UpdateLastTimestamp(), now);
        } else {
            EXPECT_EQ(Settings::UpdateLastTimestamp(), c.last);
        }
        // The server offers a newer version, so a nonzero result marks exactly the cases that sent
        // a request.
        EXPECT_EQ(updater.GetResult() != 0, c.requests == 1);
    }
}

TEST_F(UpdaterTest, WithoutAServerStartUpEndsQuietlyAndManualFails) {
    Settings::SetUpdateHost("");
    Settings::SetUpdateFrequency(0);
    Updater startUp(2, false, UpdateScheduleFromSettings());
    // With no host, the first step already ends a start-up check quietly.
    EXPECT_EQ(startUp.Step(), Done);
    EXPECT_EQ(startUp.GetResult(), 0);
    EXPECT_EQ(Settings::UpdateLastTimestamp(), 0u) << "no check was made";

    Updater manual(2, true, UpdateScheduleFromSettings());
    EXPECT_EQ(manual.Step(), Failed);
    EXPECT_EQ(manual.GetResult(), kUpdateErrorNoHost);
    EXPECT_NE(UpdateErrorText(kUpdateErrorNoHost).find("No update server is configured"),
              std::string::npos);

    // A host with a path, credentials or a scheme of its own is not used.
    for (const char* host : {"evil.example/other?x=", "user:pw@example.org", "file:///etc/x"}) {
        SCOPED_TRACE(host);
        Settings::SetUpdateHost(host);
        Updater bad(2, true, UpdateScheduleFromSettings());
        EXPECT_EQ(bad.Step(), Failed);
        EXPECT_EQ(bad.GetResult(), kUpdateErrorBadHost);
    }
    // Not yet due, a start-up check ends quietly even with a bad host.
    Settings::SetUpdateHost("evil.example/other?x=");
    Settings::SetUpdateFrequency(24);
    uint64_t now = 0;
    ASSERT_TRUE(LocalFileTimeNow(now));
    Settings::SetUpdateLastTimestamp(now);
    // The last check is stored as made now, so this start-up check is not due and ends before the
    // bad host is refused.
    Updater notDue(2, false, UpdateScheduleFromSettings());
    EXPECT_EQ(notDue.Step(), Done);
    EXPECT_EQ(notDue.GetResult(), 0);
    // None of the checks in this test reached the test server.
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(UpdateServerAddress, HttpsUnlessTheSettingSaysHttp) {
    // Worked cases: a bare host gets https, the scheme is lowercased and a trailing slash dropped,
    // http is kept only when written, and an IPv6 literal keeps its brackets. Credentials, a path
    // or query, another scheme, a nested scheme and a scheme with no host all give an empty
    // address.
    const struct {
        const char* setting;
        const char* address;
    } cases[] = {
        {"updates.example.org", "https://updates.example.org"},
        {"updates.example.org:8443", "https://updates.example.org:8443"},
        {"https://updates.example.org", "https://updates.example.org"},
        {"HTTPS://updates.example.org/", "https://updates.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"[::1]:8080", "https://[::1]:8080"},
        {"", ""},
        {"http://", ""},
        {"ftp://updates.example.org", ""},
        {"https://user:pw@example.org", ""},
        {"http://evil.example/other?x=", ""},
        {"https://http://example.org", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateServerAddress(c.setting), c.address) << c.setting;
}

TEST_F(UpdaterTest, ABareHostIsNeverAskedOverPlainHttp) {
    // The test server speaks plain HTTP and answers whatever comes; the setting names it without
    // a scheme, so the check speaks TLS to it, takes no plain answer and sends no request in
    // the clear.
    server.SetMode(HttpTestServer::Mode::Blurt, "Ravelin v99.0\n");
    // A bare host and port with no scheme, which the address rules turn into https.
    Settings::SetUpdateHost("127.0.0.1:" + std::to_string(server.Port()));
    // One attempt keeps the failure to a single connection.
    Updater updater(1, true, UpdateScheduleFromSettings());
    EXPECT_EQ(RunToEnd(updater), Failed);
    EXPECT_NE(updater.GetResult(), 0);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(UpdaterTest, AServerCertificateNoOneVouchesForIsRefused) {
    UntrustedTlsServer tls;
    // Port 0 means the certificate or the server could not be set up.
    if (tls.Port() == 0)
        GTEST_SKIP() << "openssl s_server is not available";
    // Both the bare and the explicit https form must reach TLS and be refused at certificate
    // verification.
    for (const std::string& setting : {"127.0.0.1:" + std::to_string(tls.Port()),
                                       "https://127.0.0.1:" + std::to_string(tls.Port())}) {
        SCOPED_TRACE(setting);
        Settings::SetUpdateHost(setting);
        Updater updater(1, true, UpdateScheduleFromSettings());
        EXPECT_EQ(RunToEnd(updater), Failed);
        // libcurl's verification error is passed through unchanged as the result.
        EXPECT_EQ(updater.GetResult(), CURLE_PEER_FAILED_VERIFICATION)
            << UpdateErrorText(updater.GetResult());
    }
}

TEST_F(UpdaterTest, CheckForUpdatesPostsTheResultToTheMainWindow) {
    const uint32_t newer = GetProgramVersion() + 3;
    server.Answer(200, VersionLine(newer));
    RecordingSink mainWindow;
    TaskManager manager;
    // Runs the check on the manager's worker, which posts to mainWindow with the task id as wParam
    // and the version or error code as lParam.
    CheckForUpdates(manager, &mainWindow, true, UpdateScheduleFromSettings());
    Posted posted{};
    // 60 s because the check runs on the worker, not on this thread.
    ASSERT_TRUE(mainWindow.WaitForMessage(WM_UPDATE_DONE, 0, &posted, 60000));
    EXPECT_EQ(posted.lParam, static_cast<intptr_t>(newer));

    server.Answer(404, "");
    CheckForUpdates(manager, &mainWindow, true, UpdateScheduleFromSettings());
    // The first id is free again, but the hint has moved on to 1.
    ASSERT_TRUE(mainWindow.WaitForMessage(WM_UPDATE_FAILED, 1, &posted, 60000));
    // 404 comes back as 0x80000194.
    EXPECT_EQ(static_cast<uint32_t>(posted.lParam), 0x80000000u + 404);
}

TEST(UpdateAnswer, ParsesLikeTheVersionLinePattern) {
    struct Case {
        const char* body;
        bool ok;
        uint32_t version;
    };
    // Worked values: v1.5 packs to 1 << 16 | 5 = 65541, v2.10 to 0x2000A, and 65535.65535 fills
    // all 32 bits. A part above 65535, a sign, a missing minor, a name in another case or a
    // leading space are refused, while extra spaces before v and trailing text are accepted.
    const Case cases[] = {
        {"Ravelin v1.5\n", true, 65541},
        {"Ravelin v1.5", true, 65541},
        {"Ravelin   v2.10 trailing", true, 0x2000A},
        {"Ravelin v65535.65535", true, 0xFFFFFFFF},
        {"Ravelin v65536.1", false, 0},
        {"Ravelin v-1.1", false, 0},
        {"Ravelin v1", false, 0},
        {"Ravelin v1.", false, 0},
        {"ravelin v1.5", false, 0},
        {" Ravelin v1.5", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t version = 0;
        EXPECT_EQ(ParseUpdateAnswer(c.body, version), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(version, c.version) << c.body;
        }
    }
    // The minor 10 is written in decimal and the language code 0x409 as four hex digits.
    EXPECT_EQ(BuildUpdateRequestPath(0x2000A, 0x409),
              "/software/file/Ravelin/?style=ver&curVer=2.10&curLang=0409");
}

} // namespace
