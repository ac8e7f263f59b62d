/*
 * Reads a file into a string, stopping without an error at max_bytes, so a longer file comes back
 * cut to that length.
 */
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <quillmarsh/platform/read_file.hpp>

namespace qm::platform {

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& file,
                                                    std::size_t max_bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(IoError::last_os_error());
    }
    std::string content;
    char buffer[16384];
    while (content.size() < max_bytes) {
        // Asks for no more than the room left: with a limit of 20000 and 16384 bytes read, the
        // next call asks for 3616.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, max_bytes - content.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Taken before close, which may change errno.
            IoError error = IoError::last_os_error();
            ::close(fd);
            return std::unexpected(std::move(error));
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace qm::platform
