/*
 * Runs the update check as a task whose Step is called again and again. In New it decides from the
 * schedule whether to ask at all and builds the server address. Progress opens a libcurl easy
 * handle for the request. Running drives send, answer and end through flag pairs that Pump and the
 * libcurl callbacks advance. A return of Progress from StepRequest is the retry path:
 * StepConnection opens a fresh request until maxAttempts are used, and then the task fails with
 * lastError as its result. A finished check leaves the newer packed version as its result, or 0.
 */
#include "tasks/updater.h"

#include <curl/curl.h>

#include "engine/utilities.h"
#include "platform/file_time.h"
#include "platform/ui_services.h"
#include "resources/strings.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {

constexpr char kAgent[] = "Ravelin Updater";
constexpr int kPendingWaitMs = 100;
// libcurl waits for ever on a server that accepts and then says nothing: a connection that
// cannot be made, or an answer that stalls, for this long counts as a network failure.
constexpr long kStallSeconds = 60;

// curl_global_init must run before any handle is made and only once per process; call_once keeps
// that true even when two Updaters are built on different threads.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name or address with an optional port: nothing that could change the scheme, the
// path or the credentials of the address it is put into.
bool IsPlainHost(const std::string& host) {
    // Example: "HOST:8080" and a bracketed IPv6 literal pass, while anything holding '/', '@',
    // '?', '#' or a blank fails, so the host cannot bring in a path, credentials or a query.
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A scanf-style %hu: leading blanks, an optional plus sign, decimal digits within 16 bits.
bool ReadUnsigned16(const char*& text, uint16_t& value) {
    // Overflow is caught digit by digit: "65536" reaches 65536 at its fifth digit and is refused,
    // while "65535" gives 0xFFFF. text is left just after the last digit so the caller can test
    // what follows.
    while (IsBlank(*text))
        ++text;
    if (*text == '+')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    uint32_t number = 0;
    while (*text >= '0' && *text <= '9') {
        number = number * 10 + static_cast<uint32_t>(*text - '0');
        if (number > 0xFFFF)
            return false;
        ++text;
    }
    value = static_cast<uint16_t>(number);
    return true;
}

} // namespace

std::string BuildUpdateRequestPath(uint32_t version, uint16_t language) {
    char path[128];
    // The language goes out as four lower-case hex digits, zero padded: language 1033 becomes
    // "0409".
    std::snprintf(path, sizeof path, "/software/file/Ravelin/?style=ver&curVer=%s&curLang=%04hx",
                  FormatProgramVersion(version).c_str(), static_cast<unsigned short>(language));
    return path;
}

bool ParseUpdateAnswer(const char* body, uint32_t& version) {
    // The pattern "Ravelin v%hu.%hu\n": the blank matches any run of blanks (none included).
    const char* text = body;
    // Example: "Ravelin v2.15\n" gives major 2 and minor 15, packed as (2 << 16) | 15 = 131087;
    // nothing after the minor number, the newline included, is checked.
    if (std::strncmp(text, "Ravelin", 7) != 0)
        return false;
    text += 7;
    while (IsBlank(*text))
        ++text;
    if (*text != 'v')
        return false;
    ++text;
    uint16_t major = 0;
    uint16_t minor = 0;
    if (!ReadUnsigned16(text, major) || *text != '.')
        return false;
    ++text;
    if (!ReadUnsigned16(text, minor))
        return false;
    version = (static_cast<uint32_t>(major) << 16) | minor;
    return true;
}

std::string UpdateServerAddress(const std::string& setting) {
    // Plain HTTP only where the setting says so itself. The scheme comes out in lower case.
    std::string scheme = "https://";
    std::string host = setting;
    for (const char* given : {"https://", "http://"}) {
        const size_t length = std::strlen(given);
        if (host.size() >= length && strncasecmp(host.c_str(), given, length) == 0) {
            scheme = given;
            host = host.substr(length);
            break;
        }
    }
    // Only one trailing slash is dropped, so a setting ending in "//" still keeps a '/' and is
    // refused.
    if (!host.empty() && host.back() == '/')
        host.pop_back();
    return IsPlainHost(host) ? scheme + host : std::string();
}

std::string UpdateErrorText(int lastError) {
    const uint32_t code = static_cast<uint32_t>(lastError);
    // An HTTP failure is stored as kUpdateErrorHttpStatus plus the status, so 404 arrives as
    // 0x80000194, a negative int; the top bit is tested on the unsigned copy and masked off to
    // print 404.
    if (code & kUpdateErrorHttpStatus)
        return FormatText("The update server answered with HTTP status %u.",
                          code & ~kUpdateErrorHttpStatus);
    if (lastError == kUpdateErrorNoHost)
        return "No update server is configured (setting \"UpdateHost\" in Ravelin.ini).";
    if (lastError == kUpdateErrorBadHost)
        return "The update server setting \"UpdateHost\" is not a host name.";
    // Zero is a failure with no network error recorded, as when every attempt got a status below
    // 400 other than 200.
    if (lastError == 0)
        return "The update server did not answer with a version.";
    // Any other value is a CURLcode recorded by Pump.
    return FormatText("%s.", curl_easy_strerror(static_cast<CURLcode>(lastError)));
}

bool IsCheckDue(bool manual, const UpdateSchedule& schedule) {
    uint64_t now = 0;
    // When the clock cannot be read, no check is made and the last-check time stays as it was.
    if (!LocalFileTimeNow(now))
        return false;
    const uint64_t last = schedule.lastCheck ? schedule.lastCheck() : 0;
    const uint64_t hours = schedule.frequencyHours;
    auto keep = [&schedule](uint64_t time) {
        if (schedule.setLastCheck)
            schedule.setLastCheck(time);
    };
    // A start-up check with no time recorded starts the period now instead of asking, so the first
    // network check comes one period later. With frequency 0 this is skipped and the check is due
    // at once.
    if (!manual && last == 0 && hours != 0) {
        keep(now);
        return false;
    }
    // Example: 24 hours gives an interval of 864 000 000 000; a last check 25 hours ago gives a
    // difference of 900 000 000 000, which is larger, so the check is due. Frequency 0 gives
    // interval 0, so each start-up is due.
    const uint64_t interval = hours * 36'000'000'000ull;
    if (!manual && now - last <= interval)
        return false;
    // A manual check always reaches this point and also restarts the period.
    keep(now);
    return true;
}

Updater::Updater(unsigned maxAttempts_, bool manual_, UpdateSchedule schedule_)
    : kindName(LoadString(IDS_KIND_UPDATE)), schedule(std::move(schedule_)),
      maxAttempts(maxAttempts_), manual(manual_) {
    InitCurlOnce();
}

Updater::~Updater() {
    // The request is closed first so its easy handle leaves the multi handle before CloseInternet
    // cleans that up.
    CloseRequest();
    CloseConnection();
    CloseInternet();
}

void Updater::Abort() {
    CloseRequest();
    CloseConnection();
    CloseInternet();
    // Closing resets lastError; for a failed task Step has already copied it into result, so the
    // reported cause survives.
    state = Done;
}

bool Updater::GetText(char* buffer, unsigned* length) {
    // Connect and OpenRequest clear connecting and opening before they return, so in practice the
    // text shows sending, receiving or waiting.
    uint32_t phase = opening      ? IDS_PHASE_OPENING
                     : connecting ? IDS_PHASE_CONNECTION
                     : sending    ? IDS_PHASE_SENDING
                     : ending     ? IDS_PHASE_RECEIVING
                                  : IDS_PHASE_WAITING;
    return CopyTaskText(kindName + " - " + LoadString(phase), buffer, length);
}

int Updater::Step() {
    switch (state) {
    case New:
        // With no server configured a start-up check ends as up to date and a manual one
        // fails saying why; neither counts as made (the schedule is left alone). A host that
        // is not a plain host name fails in Connect, once the check is due.
        if (schedule.host.empty()) {
            if (manual)
                lastError = kUpdateErrorNoHost;
            state = manual ? Failed : Done;
        } else if (!IsCheckDue(manual, schedule)) {
            state = Done;
        } else {
            // Connect only computes the address; with a host that is not plain it sets
            // kUpdateErrorBadHost and the task goes straight to Failed.
            state = OpenInternet() && Connect() ? Progress : Failed;
        }
        break;
    case Progress:
        state = StepConnection();
        break;
    case Running:
        state = StepRequest();
        break;
    // Done and Failed arrive here on the next Step: the handles are freed and the state settles on
    // Done.
    default:
        Abort();
        break;
    }
    // result takes lastError only on failure; a completed check sets result itself in StepRequest.
    if (state == Failed)
        result = lastError;
    return state;
}

int Updater::StepConnection() {
    // Connect sets connected synchronously, so this normally goes straight to OpenRequest. Every
    // retry also arrives here when StepRequest returns Progress; once attempts reach maxAttempts
    // OpenRequest fails and the task becomes Failed.
    if (connecting) {
        if (connected)
            connecting = false;
        else
            Pump();
    }
    if (connected)
        return !connection.empty() && OpenRequest() ? Running : Failed;
    return Progress;
}

int Updater::StepRequest() {
    if (opening) {
        if (opened)
            opening = false;
        else
            Pump();
    }
    if (!opened)
        return Running;
    // Without a handle the request is opened again through StepConnection.
    if (!request)
        return Progress;
    // Each flag trio means started, finished, succeeded. SendRequest runs once per request, and
    // failure to add the handle is retried as a new attempt.
    if (!sending && !sent && !sendOk) {
        if (!SendRequest())
            return Progress;
    }
    if (sending) {
        if (sent)
            sending = false;
        else
            Pump();
    }
    // The transfer ended before any header arrived: retry with a new request.
    if (sent && !sendOk)
        return Progress;
    // Still waiting for the first header or for the transfer to end; the next Step pumps again.
    if (!(sent && sendOk))
        return Running;

    if (!ending && !ended && !endOk) {
        // End the request: done at once when the whole answer has already arrived.
        ending = true;
        // The body often completes in the same Pump that delivered the headers, before ending was
        // set; the completion message is then already read and will not come again, so
        // transferDone stands in for it.
        if (transferDone) {
            ending = false;
            if (transferCode != CURLE_OK)
                return Progress;
            ended = true;
            endOk = true;
        }
    }
    if (ending) {
        if (ended)
            ending = false;
        else
            Pump();
    }
    // A transfer error after the headers: retry.
    if (ended && !endOk)
        return Progress;
    if (endOk) {
        // False means no usable answer. A status of 400 or more has already used up the attempts,
        // so StepConnection then fails; any other status but 200 is tried again.
        if (!ReadResponse())
            return Progress;
        // Example: an answer of v2.15 (131087) sets result to 131087 when the program's packed
        // version is smaller; an equal or older version leaves result 0.
        if (latestVersion > GetProgramVersion())
            result = static_cast<int>(latestVersion);
        return Done;
    }
    return Running;
}

bool Updater::OpenInternet() {
    // The path is built once per check and reused by each attempt.
    requestPath = BuildUpdateRequestPath(GetProgramVersion(), GetProgramLanguage());
    internet = curl_multi_init();
    return internet != nullptr;
}

bool Updater::Connect() {
    connecting = true;
    // libcurl connects as part of each transfer: the "connection" is the server's address.
    connection = UpdateServerAddress(schedule.host);
    if (connection.empty()) {
        connecting = false;
        lastError = schedule.host.empty() ? kUpdateErrorNoHost : kUpdateErrorBadHost;
        return false;
    }
    connected = true;
    connecting = false;
    return true;
}

bool Updater::OpenRequest() {
    CloseRequest();
    // attempts is counted before the handle exists, so a failed curl_easy_init also uses one of
    // the maxAttempts.
    if (attempts >= maxAttempts)
        return false;
    ++attempts;
    opening = true;
    request = curl_easy_init();
    if (!request) {
        opening = false;
        return false;
    }
    const std::string url = connection + requestPath;
    // The scheme of the address is the only one allowed; HTTPS checks the server's
    // certificate and name. Redirects are never followed.
    const bool secure = connection.rfind("https://", 0) == 0;
    requestHeaders = curl_slist_append(nullptr, "Accept: text/plain");
    requestHeaders = curl_slist_append(requestHeaders, "Cache-Control: no-cache");
    requestHeaders = curl_slist_append(requestHeaders, "Pragma: no-cache");
    // Any failing option or header append discards the handle. The low-speed pair aborts a
    // transfer moving under one byte a second for kStallSeconds; NOSIGNAL keeps libcurl from using
    // signals for its timeouts. this is the context of both callbacks.
    bool ok =
        requestHeaders != nullptr &&
        curl_easy_setopt(request, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http") == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_USERAGENT, kAgent) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_HTTPHEADER, requestHeaders) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_CONNECTTIMEOUT, kStallSeconds) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_LOW_SPEED_TIME, kStallSeconds) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_HEADERFUNCTION, &Updater::OnHeader) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_HEADERDATA, this) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_WRITEFUNCTION, &Updater::OnBody) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_WRITEDATA, this) == CURLE_OK &&
        curl_easy_setopt(request, CURLOPT_PRIVATE, this) == CURLE_OK;
    if (!ok) {
        CloseRequest();
        return false;
    }
    // The handle exists at once.
    opened = true;
    opening = false;
    return true;
}

bool Updater::SendRequest() {
    sending = true;
    // Each attempt starts from a zeroed body and cleared flags, so a retry never sees the previous
    // answer; OnBody writes at most kBodyLimit of the kBodyLimit + 2 bytes, so body stays
    // zero-terminated for ParseUpdateAnswer.
    sent = sendOk = ending = ended = endOk = false;
    std::memset(body, 0, sizeof body);
    bodyLength = 0;
    bodyFull = false;
    transferDone = false;
    transferCode = CURLE_OK;
    if (curl_multi_add_handle(internet, request) != CURLM_OK) {
        sending = false;
        return false;
    }
    return true;
}

bool Updater::ReadResponse() {
    long status = 0;
    if (curl_easy_getinfo(request, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return false;
    // A 200 answer ends the check even when the body holds no version: latestVersion then stays 0
    // and no update is reported.
    if (status == 200) {
        uint32_t version = 0;
        if (ParseUpdateAnswer(body, version))
            latestVersion = version;
        return true;
    }
    // An error status is not retried: attempts is set to the limit, so the next OpenRequest fails
    // and Step turns lastError into the result.
    if (status >= 400) {
        attempts = maxAttempts;
        lastError =
            static_cast<int>(kUpdateErrorHttpStatus + static_cast<uint32_t>(status & 0xFFFF));
        return false;
    }
    return false;
}

void Updater::Pump() {
    if (!internet || !request)
        return;
    int running = 0;
    // The second perform after the poll handles whatever the wait brought within the same Step.
    curl_multi_perform(internet, &running);
    if (running > 0) {
        curl_multi_poll(internet, nullptr, 0, kPendingWaitMs, nullptr);
        curl_multi_perform(internet, &running);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(internet, &queued)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != request)
            continue;
        CURLcode code = message->data.result;
        // The answer was cut on purpose after the first kBodyLimit bytes.
        if (code == CURLE_WRITE_ERROR && bodyFull)
            code = CURLE_OK;
        transferDone = true;
        transferCode = code;
        if (code != CURLE_OK)
            lastError = code;
        if (!sent) {
            // Ended before any answer arrived: the send failed.
            sent = true;
            sendOk = code == CURLE_OK;
        }
        // While the request is ending the completion also finishes that phase; earlier, only
        // transferDone keeps it for StepRequest.
        if (ending) {
            ended = true;
            endOk = code == CURLE_OK;
        }
    }
}

// Called by libcurl for each header line; only the first changes anything, and returning the full
// size lets the transfer go on.
size_t Updater::OnHeader(char*, size_t size, size_t count, void* context) {
    Updater* self = static_cast<Updater*>(context);
    // The first line of the answer: the request went out and the server replied.
    if (!self->sent) {
        self->sent = true;
        self->sendOk = true;
    }
    return size * count;
}

size_t Updater::OnBody(char* data, size_t size, size_t count, void* context) {
    Updater* self = static_cast<Updater*>(context);
    size_t length = size * count;
    // Example: with 1000 bytes kept and 100 arriving, room is 24, so 24 bytes are kept and the
    // transfer stops; libcurl then ends with CURLE_WRITE_ERROR, which Pump counts as success
    // because bodyFull is set.
    size_t room = kBodyLimit - self->bodyLength;
    size_t take = length < room ? length : room;
    std::memcpy(self->body + self->bodyLength, data, take);
    self->bodyLength += take;
    if (take < length) {
        // Only the first kBodyLimit bytes count: stop the transfer here.
        self->bodyFull = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

void Updater::CloseRequest() {
    if (request) {
        // A handle leaves the multi handle before its cleanup.
        if (internet)
            curl_multi_remove_handle(internet, request);
        curl_easy_cleanup(request);
        request = nullptr;
    }
    if (requestHeaders) {
        curl_slist_free_all(requestHeaders);
        requestHeaders = nullptr;
    }
    opening = opened = sending = sent = sendOk = false;
}

void Updater::CloseConnection() {
    connection.clear();
    lastError = 0;
    connected = connecting = false;
}

void Updater::CloseInternet() {
    if (internet) {
        if (request) {
            curl_multi_remove_handle(internet, request);
        }
        curl_multi_cleanup(internet);
        internet = nullptr;
    }
    lastError = 0;
    connected = connecting = false;
}

void CheckForUpdates(TaskManager& manager, MessageSink* mainWindow, bool manual,
                     UpdateSchedule schedule) {
    // With no free task id the check is dropped without any message.
    uint16_t id = manager.NextFreeId(-1);
    if (id == kNoTaskId)
        return;
    // Two attempts: a network failure or a status below 400 other than 200 is tried once more.
    Updater* updater = new Updater(2, manual, std::move(schedule));
    TaskTarget done{mainWindow, WM_UPDATE_DONE};
    TaskTarget failed{mainWindow, WM_UPDATE_FAILED};
    // The wait cursor shows while AddTask runs, which may take up to its 15000 timeout.
    WaitCursor cursor;
    // Only a task that AddTask refuses is deleted here.
    if (!manager.AddTask(id, updater, &done, &failed, nullptr, 15000, true))
        delete updater;
}
