/*
 * Serves canned HTTP answers to a client in the same process from one background thread. The
 * constructor binds and listens before it starts the thread, so base() gives a usable address at
 * once. For each connection the thread reads up to the blank line that ends the headers, records
 * the request, asks the handler for an answer by path, and then either sends it or holds the
 * connection until the client closes it. Waits are cut into short polls, so the destructor can
 * stop the thread at any point.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test
{
// A one-request-at-a-time HTTP server on 127.0.0.1 for the update check's tests; it never
// listens beyond the loopback address.
class LocalHttpServer
{
public:
    // The answer for a request: the whole response text, or hold the connection open.
    struct Answer
    {
        // Sent as it stands, status line and headers included; ignored when hold is set.
        std::string response;
        bool hold = false;
    };
    using Handler = std::function<Answer(const std::string& path)>;

    // The handler runs on the server thread, so whatever it captures must outlive the server and
    // tolerate use from there.
    explicit LocalHttpServer(Handler h) : handler(std::move(h))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one, so parallel test runs don't collide; getsockname
        // reads the choice back below.
        addr.sin_port = 0;
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        // Set before the join, or the thread would go on waiting; the listener is closed after the
        // thread has stopped using it.
        stopping = true;
        thread.join();
        ::close(listener);
    }

    juce::String base() const { return "http://127.0.0.1:" + juce::String(port); }

    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

    // True once a held connection has been closed by the client.
    bool heldConnectionClosed() const { return closedByClient.load(); }

    static std::string ok(const std::string& body, const std::string& type = "application/json")
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size())
             + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    // Waits in steps of 20 ms until there is something to read, and gives false once the server is
    // stopping. A closed connection counts as readable too, and the next recv then reports it.
    bool waitReadable(int fd)
    {
        while (!stopping)
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void serve()
    {
        while (waitReadable(listener))
        {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos && waitReadable(fd))
            {
                const auto n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                // Recorded before the answer goes out, so a client that has its answer finds its
                // request in the list.
                seen.push_back(request);
            }
            const auto firstSpace = request.find(' ');
            // The text between the first two spaces: "GET /a HTTP/1.1" has them at 3 and 6, which
            // gives two characters from position 4, "/a".
            const auto path = request.substr(firstSpace + 1, request.find(' ', firstSpace + 1) - firstSpace - 1);
            const auto answer = handler(path);
            if (answer.hold)
            {
                // Wait until the client gives up (or the test ends).
                while (waitReadable(fd))
                {
                    // Further bytes from the client are read and dropped; zero or less means it
                    // has gone.
                    if (::recv(fd, buf, sizeof buf, 0) <= 0)
                    {
                        closedByClient = true;
                        break;
                    }
                }
            }
            else
            {
                size_t sent = 0;
                while (sent < answer.response.size())
                {
                    // send may take part of the text, hence the loop; MSG_NOSIGNAL turns a
                    // departed client into an error return instead of a signal that ends the
                    // process.
                    const auto n = ::send(fd, answer.response.data() + sent, answer.response.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += size_t(n);
                }
            }
            ::close(fd);
        }
    }

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> closedByClient{false};
    mutable std::mutex mutex;
    std::vector<std::string> seen;
    std::thread thread;
};
}
