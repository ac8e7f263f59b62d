#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

#include <quillmarsh/platform/io_error.hpp>

namespace qm::platform {

// The whole content of a file, or its first `max_bytes` bytes. A missing file fails with
// std::errc::no_such_file_or_directory; a folder fails with the read's error. Blocking.
std::expected<std::string, IoError> read_whole_file(
    const std::filesystem::path& file,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace qm::platform
