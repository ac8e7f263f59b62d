/*
 * Wraps libsodium's base64 and SHA-256 functions so that callers work with standard strings,
 * vectors and arrays, and starts the library on request, aborting the process if that fails.
 */
#include <cstdlib>

#include <sodium.h>

#include <quillmarsh/base/crypto.hpp>

namespace qm::crypto {

namespace {

int sodium_variant(Base64 variant) {
    return variant == Base64::Standard ? sodium_base64_VARIANT_ORIGINAL
                                       : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
}

}  // namespace

void ensure_sodium() {
    // A function-local static, so concurrent first calls run sodium_init once. It returns 1 when
    // the library was already initialised, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        // No secure random source: nothing that depends on it may go on.
        std::abort();
    }
}

std::string base64_encode(std::span<const unsigned char> bytes, Base64 variant) {
    const int v = sodium_variant(variant);
    std::string out(sodium_base64_encoded_len(bytes.size(), v), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), v);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text, Base64 variant) {
    // An upper bound: four characters carry three bytes, and the extra 3 covers a partial group.
    // Seven characters reserve 6 bytes and decode to 5.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_base642bin can stop at a foreign character and still return 0,
    // so comparing `end` rejects trailing text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_variant(variant)) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> digest;
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return digest;
}

}  // namespace qm::crypto
