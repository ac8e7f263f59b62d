#pragma once

// SipHash-1-3 (Aumasson and Bernstein, "SipHash: a fast short-input PRF", 2012, with one
// compression round and three finalisation rounds): a keyed 64-bit hash of a byte stream, fed
// in pieces. The toast's auto-dismiss key hashes its label and text with a zero key. Not a
// cryptographic digest (use `crypto::sha256` for that).
//
//     qm::SipHasher13 h;                 // zero key
//     h.write(label);
//     h.write_byte(0xFF);
//     h.write(text);
//     const std::uint64_t key = h.finish();

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm {

class SipHasher13 {
  public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;

    void write(std::span<const std::byte> bytes) noexcept;
    void write(std::string_view bytes) noexcept {
        write(std::as_bytes(std::span(bytes.data(), bytes.size())));
    }
    void write_byte(std::uint8_t byte) noexcept {
        const auto b = static_cast<std::byte>(byte);
        write(std::span(&b, 1));
    }
    // The hash of everything written so far (the total length goes into the last block); the
    // hasher can go on taking bytes afterwards.
    std::uint64_t finish() const noexcept;

  private:
    std::uint64_t v0_, v1_, v2_, v3_;
    // Bytes not yet making up a whole 8-byte word, little-endian in the low bytes.
    std::uint64_t tail_ = 0;
    std::size_t tail_bytes_ = 0;
    std::uint64_t length_ = 0;
};

// The hash of one byte string.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) noexcept;

}  // namespace qm
