/*
 * Puts a prefix for the error's kind before its detail.
 */
#include <quillmarsh/platform/store_error.hpp>

namespace qm::platform {

std::string StoreError::message() const {
    return (kind == Kind::Io ? "i/o error: " : "serialization error: ") + detail;
}

}  // namespace qm::platform
