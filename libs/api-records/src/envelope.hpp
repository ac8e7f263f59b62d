/*
 * Reads answers that wrap a record under a data key and hands back the record alone.
 * decode_enveloped decodes the whole body through the Envelope table, then either passes the error
 * on or moves the payload out. The macro at the end instantiates it for one payload type.
 */
#pragma once

#include <array>
#include <expected>
#include <string_view>
#include <utility>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/json/record_binder.hpp>

namespace qm::api {

// The web API's answer wrapper: `data` holds the record.
template <class T>
struct Envelope {
    T data;
};

}  // namespace qm::api

namespace qm::binding {

template <class T>
struct Table<api::Envelope<T>> {
    static constexpr std::string_view name = "struct Envelope";
    static constexpr bool read_only = true;
    // The field kind is picked at compile time from the payload type: an optional payload may be
    // none, while any other makes a missing data key an error.
    static constexpr std::array fields = {[] {
        if constexpr (Unwrapped<T>::optional) {
            return optional<&api::Envelope<T>::data>("data", Written::NullWhenAbsent);
        } else {
            return required<&api::Envelope<T>::data>("data");
        }
    }()};
};

}  // namespace qm::binding

namespace qm::api {

template <class T>
std::expected<T, JsonError> decode_enveloped(std::string_view body) {
    auto envelope = binding::decode_document<Envelope<T>>(body);
    if (!envelope) {
        return std::unexpected(std::move(envelope.error()));
    }
    return std::move(envelope->data);
}

}  // namespace qm::api

// Use it at global scope, in a cpp file that already includes the payload's table, since the
// function body needs that table when it is instantiated.
#define QM_API_ENVELOPED(T) \
    template std::expected<T, ::qm::JsonError> qm::api::decode_enveloped<T>(std::string_view)
