#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// libsodium's base64 and SHA-256 as the program uses them: the sign-in's PKCE and state tokens,
// the OBS authentication string and the update signatures.
//
//     qm::crypto::ensure_sodium();
//     const auto digest = qm::crypto::sha256(verifier);
//     const auto challenge = qm::crypto::base64_encode(digest,
//     qm::crypto::Base64::UrlSafeNoPadding);
namespace qm::crypto {

// libsodium, made ready once per process. [any thread]
void ensure_sodium();

enum class Base64 { Standard, UrlSafeNoPadding };

std::string base64_encode(std::span<const unsigned char> bytes, Base64 variant);
// Nothing when `text` is not exactly base64 of that variant.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text, Base64 variant);

std::array<unsigned char, 32> sha256(std::string_view bytes);

inline std::span<const unsigned char> as_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace qm::crypto
