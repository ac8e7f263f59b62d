#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace qm::net::testing {

// A listening socket on 127.0.0.1 (port chosen by the system) that runs `on_connection` on a
// thread of its own for every connection, with blocking I/O. stop() (or the destructor) wakes
// every blocked accept and read by shutting the sockets down, and joins the threads.
class ThreadedListener {
  public:
    using OnConnection = std::function<void(boost::asio::ip::tcp::socket&, int connection)>;

    explicit ThreadedListener(OnConnection on_connection);
    ~ThreadedListener();

    std::uint16_t port() const { return port_; }
    int connections() const;
    // Waits (at most `timeout`) until `count` connections were served and shut down.
    bool wait_until_finished(int count, std::chrono::milliseconds timeout);
    void stop();

    // For connection threads: wait up to `duration`, less when stopping; false once stopping.
    bool pause(std::chrono::milliseconds duration);
    // For connection threads: wait until stop.
    void hold();
    // For connection threads: ends the connection with a reset (RST) instead of a close.
    void reset(boost::asio::ip::tcp::socket& socket);

  private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    OnConnection on_connection_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    int connections_ = 0;
    int finished_ = 0;
    std::condition_variable finished_cv_;
    // Kept open until stop, so a socket number is never reused while stop() may shut it down.
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_thread_;
};

}  // namespace qm::net::testing
