/*
 * Runs a loopback HTTP server on its own thread so a test can post to it and then read back what
 * arrived. The constructor binds an ephemeral port, reads the port back and only then starts
 * Serve. Serve polls the listening socket every 50 ms, hands each accepted connection to Answer
 * and closes it. Answer reads the headers and a Content-Length body, then, under the mutex, stores
 * both and takes the next scripted status. Bodies and Requests return copies under the same mutex,
 * so a test may read them while the thread runs, and ClosedPort separately finds a loopback port
 * with no listener.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The test server is on this machine: a proxy set for the user must not stand between.
inline const bool kNoProxyForLocalServer = setenv("no_proxy", "127.0.0.1", 1) == 0;

// A one-thread HTTP server on 127.0.0.1 that keeps each request's body and answers with the
// statuses it is given (then 200). It serves at most one connection at a time and stops when
// destroyed, or by itself after 20 seconds without a request.
class LocalServer
{
public:
    explicit LocalServer(std::deque<int> statuses = {})
        : m_statuses(std::move(statuses))
    {
        // Port 0 in the zeroed address makes bind choose a free port, and getsockname reads back
        // which one, so no test needs a fixed number. Any failed step aborts the process, since a
        // server without a port cannot serve.
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // size is both input and output for getsockname.
        socklen_t size = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) != 0
            || listen(m_socket, 8) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        // The thread starts last, once m_socket and m_port are set, because Serve uses the socket
        // at once.
        m_thread = std::thread([this] { Serve(); });
    }
    ~LocalServer()
    {
        // Serve checks the flag at each turn, so shutdown waits about one 50 ms poll, or longer
        // while a connection is being answered, where each read may wait 5 seconds.
        m_stop = true;
        m_thread.join();
        // The socket is closed only after join, so Serve never polls a closed descriptor.
        close(m_socket);
    }
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    std::string Url() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/api/telemetry/";
    }
    // Copies are returned so the caller's vector does not change while the thread appends.
    std::vector<std::string> Bodies()
    {
        const std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    std::vector<std::string> Requests()
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void Serve()
    {
        auto idleSince = std::chrono::steady_clock::now();
        // The idle clock restarts after each answered connection; after 20 seconds without one the
        // loop ends, and the socket keeps listening until destruction with nothing answering.
        while (!m_stop && std::chrono::steady_clock::now() - idleSince < std::chrono::seconds(20)) {
            pollfd waiting { m_socket, POLLIN, 0 };
            // A timeout or poll error goes back to the loop test, which is where stop and idleness
            // are noticed.
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            Answer(connection);
            close(connection);
            idleSince = std::chrono::steady_clock::now();
        }
    }

    void Answer(int connection)
    {
        std::string request;
        std::size_t bodyStart = std::string::npos, length = 0;
        char buffer[4096];
        // Loops until the blank line ending the headers is found and the body holds Content-Length
        // bytes; without that header length stays 0 and the request ends at the blank line.
        // Headers ending at offset 120 give bodyStart 124, and Content-Length 10 ends the loop
        // once 134 bytes are held.
        while (bodyStart == std::string::npos || request.size() < bodyStart + length) {
            pollfd readable { connection, POLLIN, 0 };
            // Five seconds of silence, a closed connection or a failed read drops the request:
            // nothing is stored and no status is used.
            if (poll(&readable, 1, 5000) <= 0)
                return;
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
            if (bodyStart == std::string::npos) {
                const std::size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                bodyStart = end + 4;
                // The header must lie before the blank line, so body text is never taken for it;
                // the match is exact and case-sensitive, and stoul stops at the CR after the
                // digits.
                const std::size_t at = request.find("Content-Length: ");
                if (at != std::string::npos && at < end)
                    length = std::stoul(request.substr(at + 16));
            }
        }
        int status = 200;
        {
            const std::lock_guard lock(m_mutex);
            // The stored request keeps its blank line, and the body is cut at length, dropping any
            // bytes read beyond it.
            m_requests.push_back(request.substr(0, bodyStart));
            m_bodies.push_back(request.substr(bodyStart, length));
            // Scripted statuses answer requests in order, one each; once they are used up every
            // answer is 200.
            if (!m_statuses.empty()) {
                status = m_statuses.front();
                m_statuses.pop_front();
            }
        }
        // Only a 400 carries a body, and the length header always matches what is sent.
        const std::string body = status == 400 ? "frame rejected" : "";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // A failed write is ignored; Serve closes the connection either way.
        if (write(connection, answer.data(), answer.size()) < 0)
            return;
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::mutex m_mutex;
    // The front entry is the status for the next recorded request.
    std::deque<int> m_statuses;
    // m_requests and m_bodies grow together, so index i of each belongs to the same request.
    std::vector<std::string> m_requests;
    std::vector<std::string> m_bodies;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    // Binding to port 0 gives a port the kernel found free; the socket never listens and is closed
    // before the number is returned.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

