// The update check task: asks the update server for the latest released version over HTTPS
// (libcurl's multi interface, advanced a little by every Step) and compares it with ours.
#pragma once

#include "tasks/task.h"

#include <cstdint>
#include <functional>
#include <string>

// lastError of a check that has no update server to ask (no "UpdateHost" configured).
inline constexpr int kUpdateErrorNoHost = 0x40000001;
// lastError of an "UpdateHost" that is not a plain host name with an optional port.
inline constexpr int kUpdateErrorBadHost = 0x40000002;
// The top bit marks an HTTP status of 400 or more in the low bits.
inline constexpr uint32_t kUpdateErrorHttpStatus = 0x80000000u;

// The request path for a packed version and a language id.
std::string BuildUpdateRequestPath(uint32_t version, uint16_t language);
// Reads "Ravelin v%hu.%hu\n" at the start of a zero-terminated body, as a scanf-style reader
// would, except that numbers beyond 16 bits or with a minus sign are refused. True with the
// packed version (major << 16 | minor) when both numbers were read.
bool ParseUpdateAnswer(const char* body, uint32_t& version);
// The cause of a failed check in words, one sentence, for any lastError (a network error, an
// HTTP status, no server, or no code at all).
std::string UpdateErrorText(int lastError);
// The update server's address from the "UpdateHost" setting: "https://HOST" for a host name or
// address with an optional port, written bare or after "https://"; "http://HOST" only for a
// host written after "http://" in the setting itself. Empty for anything else (a path,
// credentials, another scheme).
std::string UpdateServerAddress(const std::string& setting);

// What a check takes from the settings, as plain values given when it is created: the server
// ("UpdateHost") and the hours between start-up checks ("UpdateFrequency"). The time of the
// last check ("UpdateLastTimestamp") is read and written through the two calls, which the
// worker thread makes; the caller makes them safe there. Either may be empty (0, not kept).
struct UpdateSchedule {
    std::string host;
    uint64_t frequencyHours = 168;
    std::function<uint64_t()> lastCheck;
    std::function<void(uint64_t)> setLastCheck;
};

// What the updates dialog edits: "UpdateAllowed" and "UpdateFrequency"; and whether an update
// server is configured at all (without one the check is off, whatever "UpdateAllowed" says).
struct UpdatePreferences {
    bool allowed = true;
    uint16_t frequencyHours = 168;
    bool serverConfigured = true;
};

// The schedule rule: true when a check should go to the network now (and then the time of the
// last check becomes now). A manual check is always due.
bool IsCheckDue(bool manual, const UpdateSchedule& schedule);

class Updater : public Task {
public:
    // The schedule is taken when the check is created, so the worker thread never reads a
    // setting the user interface may be writing.
    Updater(unsigned maxAttempts, bool manual, UpdateSchedule schedule);
    ~Updater() override;
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    int Step() override;
    int GetState() override { return state; }
    void Abort() override;
    int GetKind() override { return kTaskKindUpdate; }
    bool GetText(char* buffer, unsigned* length) override;
    int GetProgress() override { return 0; }
    int GetResult() override { return result; }
    bool IsReady(int) override { return true; }
    bool EndStep() override { return true; }
    bool SetSuspended(bool value) override {
        suspended = value;
        return true;
    }
    bool IsSuspended() override { return suspended; }

    // Requests opened so far (for tests and diagnostics).
    unsigned Attempts() const { return attempts; }

private:
    int StepConnection();
    int StepRequest();
    bool OpenInternet();
    bool Connect();
    bool OpenRequest();
    bool SendRequest();
    bool ReadResponse();
    void CloseRequest();
    void CloseConnection();
    void CloseInternet();
    // Lets the transfer advance, waiting at most 100 ms for the network, then records what
    // completed in the flags.
    void Pump();
    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnBody(char* data, size_t size, size_t count, void* context);

    static constexpr size_t kBodyLimit = 1024;

    void* internet = nullptr; // a libcurl multi handle (CURLM is void)
    std::string connection;   // the server's base address once "connected"
    void* request = nullptr;  // a libcurl easy handle (CURL is void)
    struct curl_slist* requestHeaders = nullptr;
    char body[kBodyLimit + 2] = {};
    size_t bodyLength = 0;
    bool bodyFull = false;
    bool transferDone = false;
    int transferCode = 0;

    std::string kindName;
    UpdateSchedule schedule;
    std::string requestPath;
    int result = 0;
    uint32_t latestVersion = 0;
    unsigned attempts = 0;
    unsigned maxAttempts;
    int lastError = 0;
    bool manual;
    bool suspended = false;
    bool connecting = false, connected = false;
    bool opening = false, opened = false;
    bool sending = false, sent = false, sendOk = false;
    bool ending = false, ended = false, endOk = false;
    int state = New;
};

// Starts one update check as a background task whose done and failed messages go to
// mainWindow (which may be null). Gives up silently when no id is free or the task cannot be
// added within 15 seconds.
void CheckForUpdates(TaskManager& manager, MessageSink* mainWindow, bool manual,
                     UpdateSchedule schedule);
