#pragma once

#include <utility>

#include <unistd.h>

namespace qm::platform {

// Owns a POSIX descriptor and closes it on scope exit, unless it was closed or released first.
//   FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) { return std::unexpected(IoError::last_os_error()); }
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Hands the descriptor over; this object no longer closes it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes now and reports the result (a deferred write error can surface here).
    bool close() noexcept { return ::close(release()) == 0; }

  private:
    int fd_;
};

}  // namespace qm::platform
