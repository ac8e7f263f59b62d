#pragma once

#include <string>
#include <system_error>

namespace qm::platform {

// A failed file operation: the system's error code and its display text.
struct IoError {
    std::error_code code;
    std::string text;

    // From the calling thread's errno.
    static IoError last_os_error();
    static IoError from(std::error_code code);

    const std::string& message() const noexcept { return text; }
};

}  // namespace qm::platform
