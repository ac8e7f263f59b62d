#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <quillmarsh/platform/io_error.hpp>

namespace qm::platform {

// The whole content of a file. A missing file fails with std::errc::no_such_file_or_directory;
// a folder fails with the read's error. Blocking.
std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& file);

}  // namespace qm::platform
