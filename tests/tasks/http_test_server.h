// A small HTTP server on 127.0.0.1 (an ephemeral port) for the update check tests: it records
// every request and answers in the way the test asks, including not at all.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class HttpTestServer {
public:
    enum class Mode {
        Answer, // status and body as set
        Drop,   // read the request, close without a byte
        Hang,   // read the request, never answer (until the server stops)
        Cut,    // answer 200 with a head that promises more body than is sent, then close
        Blurt,  // answer as set the moment a connection comes, before reading anything, then
                // close (what a plain HTTP server does to bytes that are no request at all)
    };

    HttpTestServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0) {
            socklen_t length = sizeof address;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpTestServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    // The "UpdateHost" setting for this server: plain HTTP, so it says so.
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

    void Answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> guard(mutex_);
        mode_ = Mode::Answer;
        status_ = status;
        body_ = body;
    }
    // Cut: answers 200 with this body and closes before the announced length.
    void SetMode(Mode mode, const std::string& body = {}) {
        std::lock_guard<std::mutex> guard(mutex_);
        mode_ = mode;
        status_ = 200;
        body_ = body;
    }
    // The head (request line and headers) of every request received so far.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }
    size_t RequestCount() { return Requests().size(); }

private:
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            int n = ::poll(&p, 1, 50);
            if (n > 0)
                return true;
            if (n < 0)
                return false;
        }
        return false;
    }

    void Serve() {
        while (WaitReadable(listener_)) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // One connection at a time, several requests per connection (keep-alive).
            if (CurrentMode() == Mode::Blurt)
                SendAnswer(client, Mode::Blurt);
            else
                while (HandleRequest(client)) {
                }
            ::close(client);
        }
    }

    // Reads one request and answers it; false when the connection should end.
    bool HandleRequest(int client) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!WaitReadable(client))
                return false;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            head.append(buffer, static_cast<size_t>(n));
        }
        Mode mode;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
            mode = mode_;
        }
        if (mode == Mode::Drop)
            return false;
        if (mode == Mode::Hang) {
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }
        return SendAnswer(client, mode);
    }

    Mode CurrentMode() {
        std::lock_guard<std::mutex> guard(mutex_);
        return mode_;
    }

    // Sends the answer as set; false when the connection should end.
    bool SendAnswer(int client, Mode mode) {
        int status;
        std::string body;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            status = status_;
            body = body_;
        }
        // A cut answer announces 100 bytes more than it sends before the connection closes.
        const size_t announced = body.size() + (mode == Mode::Cut ? 100 : 0);
        std::string answer =
            "HTTP/1.1 " + std::to_string(status) + " Status\r\n" +
            "Content-Type: text/plain\r\nContent-Length: " + std::to_string(announced) +
            "\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < answer.size() && !stop_) {
            ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false; // the client stopped reading (a long answer cut short)
            sent += static_cast<size_t>(n);
        }
        return mode != Mode::Cut && mode != Mode::Blurt;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    Mode mode_ = Mode::Answer;
    int status_ = 200;
    std::string body_;
    std::vector<std::string> requests_;
};
