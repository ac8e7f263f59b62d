// Verification of minisign signatures (https://jedisct1.github.io/minisign/) with libsodium:
// Ed25519 over the BLAKE2b-512 digest of the file ("ED") or over the file itself (legacy "Ed"),
// plus Ed25519 over the signature and the trusted comment ("global signature").
#include <cstring>

#include <sodium.h>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/updater/updater.hpp>

namespace qm::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Splits at line feeds and drops a carriage return before each, so "a\r\nb\n" gives "a" and "b"
// with no empty last line. The views point into `text`, which must outlive them; the callers
// therefore keep the unwrapped string in a local.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, feed);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without a line feed `feed` is the full size, so the step past it is clamped to what is
        // left.
        text.remove_prefix(std::min(feed + 1, text.size()));
    }
    return lines;
}

// minisign files may be carried whole in base64; unwrap them.
std::string unwrap(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() &&
           (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' ')) {
        trimmed.remove_suffix(1);
    }
    if (!trimmed.starts_with(untrusted_prefix)) {
        if (auto decoded = crypto::base64_decode(trimmed, crypto::Base64::Standard)) {
            std::string inner(decoded->begin(), decoded->end());
            // A bare key line is valid base64 too, so decoding alone proves nothing. Only a
            // decoded text that starts with the comment prefix counts as wrapped; otherwise the
            // input is returned unchanged.
            if (inner.starts_with(untrusted_prefix)) {
                return inner;
            }
        }
    }
    return std::string(text);
}

UpdaterError signature_error(std::string detail) {
    return UpdaterError{UpdaterError::Kind::Signature, std::move(detail)};
}

std::string hex_key_id(std::span<const unsigned char> id) {
    // minisign shows key ids as the little-endian 64-bit number in upper-case hexadecimal.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Walks from the last byte to the first, so an id stored as 34 12 followed by six zero bytes
    // prints as "0000000000001234". Testing before decrementing lets the unsigned index stop at
    // zero.
    for (std::size_t i = id.size(); i-- > 0;) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 0xf];
    }
    return out;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view text) {
    const std::string unwrapped = unwrap(text);
    const auto lines = lines_of(unwrapped);
    std::string_view key_line;
    if (!lines.empty() && lines[0].starts_with(untrusted_prefix)) {
        if (lines.size() < 2) {
            return std::unexpected("the public key has no key line");
        }
        key_line = lines[1];
    } else if (lines.size() == 1) {
        key_line = lines[0];
    } else {
        return std::unexpected("the public key is not in minisign form");
    }
    crypto::ensure_sodium();
    const auto bytes = crypto::base64_decode(key_line, crypto::Base64::Standard);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key. This check is
    // what keeps the fixed offsets of the copies below within the buffer.
    if (!bytes || bytes->size() != 42) {
        return std::unexpected("the public key is not valid base64 of a minisign key");
    }
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::unexpected("the public key is not an Ed25519 key");
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

// Checks run from cheap to costly: layout, part sizes, algorithm, key id, then the two signatures.
// Each failure returns at once with its own text, and success needs both signatures to hold under
// the same key.
std::expected<void, UpdaterError> verify_update_signature(std::span<const unsigned char> file,
                                                          std::string_view signature,
                                                          const MinisignPublicKey& key) {
    crypto::ensure_sodium();
    const std::string unwrapped = unwrap(signature);
    const auto lines = lines_of(unwrapped);
    // The four lines are the untrusted comment, the file signature, the trusted comment and the
    // global signature. Lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected(signature_error("the signature is not in minisign form"));
    }
    const auto signature_bytes = crypto::base64_decode(lines[1], crypto::Base64::Standard);
    const auto global_bytes = crypto::base64_decode(lines[3], crypto::Base64::Standard);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, which starts at
    // offset 10.
    if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes ||
        global_bytes->size() != crypto_sign_BYTES) {
        return std::unexpected(signature_error("the signature is not valid base64 of its parts"));
    }
    const std::span<const unsigned char> algorithm(signature_bytes->data(), 2);
    const std::span<const unsigned char> key_id(signature_bytes->data() + 2, 8);
    const unsigned char* file_signature = signature_bytes->data() + 10;
    const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
    if (!prehashed && !(algorithm[0] == 'E' && algorithm[1] == 'd')) {
        return std::unexpected(signature_error("unsupported signature algorithm"));
    }
    // Comparing ids first lets a file signed with another key be reported as such, instead of as a
    // file that does not match.
    if (std::memcmp(key_id.data(), key.key_id.data(), 8) != 0) {
        return std::unexpected(signature_error("the signature was made with key " +
                                               hex_key_id(key_id) + ", not with the trusted key " +
                                               hex_key_id(key.key_id)));
    }
    bool file_ok = false;
    if (prehashed) {
        // The largest generichash output is 64 bytes, which is the BLAKE2b-512 digest that "ED"
        // signatures cover. A shorter buffer would give a different hash and reject every such
        // file.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, file.data(), file.size(), nullptr, 0);
        file_ok =
            crypto_sign_verify_detached(file_signature, digest, sizeof digest, key.key.data()) == 0;
    } else {
        file_ok = crypto_sign_verify_detached(file_signature, file.data(), file.size(),
                                              key.key.data()) == 0;
    }
    if (!file_ok) {
        return std::unexpected(signature_error("the file does not match its signature"));
    }
    const std::string_view trusted_comment = lines[2].substr(trusted_prefix.size());
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix, so "trusted comment: abc" makes a 67-byte message. This ties the comment to this one
    // file signature.
    std::vector<unsigned char> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
    if (crypto_sign_verify_detached(global_bytes->data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0) {
        return std::unexpected(signature_error("the trusted comment does not match its signature"));
    }
    return {};
}

}  // namespace qm::updater
