/*
 * Accepts TCP connections on loopback with blocking calls and hands each one to a callback on its
 * own thread. The acceptor thread registers a connection under a mutex that also guards the
 * stopping flag and the counters. stop() sets that flag, shuts the sockets down to unblock their
 * threads, then joins the acceptor before the connection threads. Callbacks that wait in pause()
 * or hold() are released by the same flag.
 */
#include "support/threaded_listener.hpp"

#include <sys/socket.h>

namespace qm::net::testing {

using boost::asio::ip::tcp;

ThreadedListener::ThreadedListener(OnConnection on_connection)
    : on_connection_(std::move(on_connection)) {
    const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Known only after bind. It is set before the acceptor thread starts and not changed later, so
    // port() needs no lock.
    port_ = acceptor_.local_endpoint().port();
    acceptor_thread_ = std::thread([this] {
        while (true) {
            boost::system::error_code ec;
            auto socket = std::make_shared<tcp::socket>(io_);
            acceptor_.accept(*socket, ec);
            // Taken after accept returns, so stop() can get the mutex while accept blocks. A
            // connection that arrives as stopping begins is dropped.
            std::lock_guard lock(mutex_);
            if (ec || stopping_) {
                return;
            }
            const int connection = ++connections_;
            sockets_.push_back(socket);
            threads_.emplace_back([this, socket, connection] {
                on_connection_(*socket, connection);
                // The callback may already have closed the socket through reset(), so an error is
                // ignored.
                boost::system::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_both, ignored);
                {
                    std::lock_guard finished_lock(mutex_);
                    ++finished_;
                }
                finished_cv_.notify_all();
            });
        }
    });
}

ThreadedListener::~ThreadedListener() {
    stop();
}

int ThreadedListener::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool ThreadedListener::wait_until_finished(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return finished_cv_.wait_for(lock, timeout, [&] { return finished_ >= count; });
}

void ThreadedListener::stop() {
    {
        std::lock_guard lock(mutex_);
        // The destructor calls stop() again after an explicit stop; threads must not be joined
        // twice.
        if (stopping_) {
            return;
        }
        stopping_ = true;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        for (const auto& socket : sockets_) {
            ::shutdown(socket->native_handle(), SHUT_RDWR);
        }
    }
    // The mutex is free again here: connection threads need it to leave their waits and to count
    // themselves finished, so joining under it would deadlock.
    stopping_cv_.notify_all();
    acceptor_thread_.join();
    // No thread is added once stopping is set.
    for (auto& thread : threads_) {
        thread.join();
    }
}

bool ThreadedListener::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

void ThreadedListener::reset(tcp::socket& socket) {
    // Under the lock: stop() shuts down every socket that is still open.
    std::lock_guard lock(mutex_);
    boost::system::error_code ignored;
    // Lingering for zero seconds makes close discard unsent data and send RST.
    socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

void ThreadedListener::hold() {
    std::unique_lock lock(mutex_);
    stopping_cv_.wait(lock, [this] { return stopping_; });
}

}  // namespace qm::net::testing
