/*
 * Makes and reads the texts that a login passes around: random token parts, unsigned ID tokens and
 * PKCE challenges. Each encoded part is unpadded base64url, which has no dot in its alphabet, so
 * id_token_subject can find the parts that make_id_token joined by looking for dots alone.
 */
#include "id_tokens.hpp"

#include <vector>

#include <sodium.h>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm::stand_ins {

// Three bytes become four characters, so 6 bytes give 8 characters and 24 give 32. libsodium has
// to be set up before randombytes_buf runs.
std::string random_text(std::size_t bytes) {
    crypto::ensure_sodium();
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return crypto::base64_encode(buffer, crypto::Base64::UrlSafeNoPadding);
}

std::string make_id_token(std::string_view subject, std::int64_t expires_at_s) {
    JsonWriter payload;
    payload.begin_object();
    payload.key("iss");
    payload.value("quillmarsh-stand-ins");
    payload.key("sub");
    payload.value(subject);
    payload.key("exp");
    payload.value(expires_at_s);
    payload.end_object();
    const auto encode = [](std::string_view text) {
        return crypto::base64_encode(crypto::as_bytes(text), crypto::Base64::UrlSafeNoPadding);
    };
    // Signed by nobody: the program reads the claims without checking a signature.
    return encode(R"({"alg":"none","typ":"JWT"})") + "." + encode(payload.text()) + ".";
}

std::optional<std::string> id_token_subject(std::string_view id_token) {
    const auto first = id_token.find('.');
    // Without a first dot this search starts at npos and finds nothing either.
    const auto second = id_token.find('.', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return std::nullopt;
    }
    // In "aa.bb." the dots are at 2 and 5, so the payload starts at 3 and has 5 - 2 - 1 = 2
    // characters.
    const auto payload = crypto::base64_decode(id_token.substr(first + 1, second - first - 1),
                                               crypto::Base64::UrlSafeNoPadding);
    if (!payload) {
        return std::nullopt;
    }
    const auto claims = read_json(
        std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
    if (!claims || !claims->is_object()) {
        return std::nullopt;
    }
    // A subject given as a number counts as none.
    const auto sub = claims->as_object()->find("sub");
    if (sub == claims->as_object()->end() || !sub->second.is_string()) {
        return std::nullopt;
    }
    return *sub->second.as_string();
}

// The digest's 32 raw bytes are encoded, not their hex text, which makes 43 characters.
std::string pkce_challenge(std::string_view verifier) {
    return crypto::base64_encode(crypto::sha256(verifier), crypto::Base64::UrlSafeNoPadding);
}

}  // namespace qm::stand_ins
