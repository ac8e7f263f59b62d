// The ID token is a JSON Web Token (RFC 7519): header, payload and signature in base64url
// (RFC 4648 §5) joined by dots. Only the payload's "sub" and "exp" claims are read, strictly.
#include <algorithm>
#include <limits>
#include <string>
#include <variant>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/desktop-core/claims.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm::core {
namespace {

// The middle of exactly three dot-separated parts.
std::optional<std::string_view> payload_part(std::string_view token) {
    // For "a.b.c" the dots are at 1 and 3, so the result is the one character from index 2, "b".
    const std::size_t first = token.find('.');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = token.find('.', first + 1);
    // The search for a third dot refuses tokens of four or more parts. An empty middle part, as in
    // "a..c", still passes here and is left to the later steps.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    return token.substr(first + 1, second - first - 1);
}

std::optional<std::string> read_subject(JsonReader& reader) {
    // The type is checked before reading, so a number or null in the subject's place refuses the
    // whole token.
    const auto token = reader.peek();
    if (!token || *token != JsonToken::String) {
        return std::nullopt;
    }
    const auto text = reader.read_string();
    if (!text) {
        return std::nullopt;
    }
    // The caller gets its own copy, because the decoded bytes are gone once decode_claims returns.
    return std::string(*text);
}

// An integer within 64 signed bits; fractions, exponents and larger integers are refused.
std::optional<std::int64_t> read_expiry(JsonReader& reader) {
    const auto token = reader.peek();
    if (!token || *token != JsonToken::Number) {
        return std::nullopt;
    }
    const auto number = reader.read_number();
    if (!number) {
        return std::nullopt;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&*number)) {
        // A value above 9,223,372,036,854,775,807 would turn negative in the cast below, so it is
        // refused first.
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*u);
    }
    // No lower bound is applied: a negative expiry is returned as it stands.
    if (const auto* i = std::get_if<std::int64_t>(&*number)) {
        return *i;
    }
    return std::nullopt;
}

// {"sub": …, "exp": …, …}: each of the two exactly once; other members are skipped.
std::optional<RawClaims> read_object(JsonReader& reader) {
    if (!reader.begin_object()) {
        return std::nullopt;
    }
    std::optional<std::string> sub;
    std::optional<std::int64_t> exp;
    for (;;) {
        auto key = reader.next_key();
        // The result has two layers: an empty outer one is a reader failure, an empty inner one
        // (checked next) is the regular end of the object.
        if (!key) {
            return std::nullopt;
        }
        if (!*key) {
            break;
        }
        if (**key == "sub") {
            // A repeated claim refuses the token instead of letting the first or the last one win,
            // so {"sub":"1","sub":"2","exp":5} gives nothing.
            if (sub) {
                return std::nullopt;
            }
            sub = read_subject(reader);
            if (!sub) {
                return std::nullopt;
            }
        } else if (**key == "exp") {
            if (exp) {
                return std::nullopt;
            }
            exp = read_expiry(reader);
            if (!exp) {
                return std::nullopt;
            }
        } else if (!reader.skip_value()) {
            return std::nullopt;
        }
    }
    // The members may come in either order, so whether both were there is known only after the
    // loop.
    if (!sub || !exp) {
        return std::nullopt;
    }
    return RawClaims{.sub = std::move(*sub), .exp = *exp};
}

// [sub, exp] and nothing more.
std::optional<RawClaims> read_array(JsonReader& reader) {
    if (!reader.begin_array()) {
        return std::nullopt;
    }
    auto more = reader.next_element();
    // A failed read and an array that ends too early are treated alike.
    if (!more || !*more) {
        return std::nullopt;
    }
    auto sub = read_subject(reader);
    if (!sub) {
        return std::nullopt;
    }
    more = reader.next_element();
    if (!more || !*more) {
        return std::nullopt;
    }
    const auto exp = read_expiry(reader);
    if (!exp) {
        return std::nullopt;
    }
    more = reader.next_element();
    // Here the end is what is wanted: ["1", 5, 6] has a third element and is refused.
    if (!more || *more) {
        return std::nullopt;
    }
    return RawClaims{.sub = std::move(*sub), .exp = *exp};
}

}  // namespace

// Every failure, from a missing dot to an empty subject, gives nullopt without saying which. The
// result is only what the payload states: neither the signature nor the current time is consulted
// here.
std::optional<RawClaims> decode_claims(std::string_view id_token) {
    auto payload = payload_part(id_token);
    if (!payload) {
        return std::nullopt;
    }
    // The decoder is asked for the unpadded alphabet, so trailing "=" signs are dropped first and
    // padded payloads decode too.
    while (!payload->empty() && payload->back() == '=') {
        payload->remove_suffix(1);
    }
    const auto bytes = crypto::base64_decode(*payload, crypto::Base64::UrlSafeNoPadding);
    if (!bytes) {
        return std::nullopt;
    }
    // This view does not own its text: `bytes` has to outlive the reader.
    const std::string_view json(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    JsonReader reader(json);
    const auto token = reader.peek();
    if (!token) {
        return std::nullopt;
    }
    std::optional<RawClaims> claims;
    if (*token == JsonToken::Object) {
        claims = read_object(reader);
    } else if (*token == JsonToken::Array) {
        claims = read_array(reader);
    }
    // Any other top-level type, such as a string, leaves `claims` empty and ends here. finish() is
    // called only after the claims were read, and has to succeed as well.
    if (!claims || !reader.finish() || claims->sub.empty()) {
        return std::nullopt;
    }
    return claims;
}

}  // namespace qm::core
