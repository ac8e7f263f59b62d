/*
 * Builds an IoError from an error code, adding the number for system and generic codes, as in "(os
 * error 2)".
 */
#include <cerrno>
#include <string>

#include <quillmarsh/platform/io_error.hpp>

namespace qm::platform {

IoError IoError::from(std::error_code code) {
    std::string text = code.message();
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        text += " (os error " + std::to_string(code.value()) + ")";
    }
    return {code, std::move(text)};
}

// Must run before another call can overwrite errno.
IoError IoError::last_os_error() {
    return from(std::error_code(errno, std::system_category()));
}

}  // namespace qm::platform
