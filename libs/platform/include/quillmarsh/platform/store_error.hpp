#pragma once

#include <cstdint>
#include <string>

#include <quillmarsh/platform/io_error.hpp>

namespace qm::platform {

// Why a store could not save: the file could not be written, or the value could not be encoded.
struct StoreError {
    enum class Kind : std::uint8_t { Io, Serialization };

    Kind kind;
    std::string detail;

    static StoreError io(const IoError& error) { return {Kind::Io, error.message()}; }
    static StoreError serialization(std::string detail) {
        return {Kind::Serialization, std::move(detail)};
    }

    // "i/o error: …" or "serialization error: …".
    std::string message() const;
};

}  // namespace qm::platform
