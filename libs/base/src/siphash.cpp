/*
 * Computes SipHash-1-3 incrementally. write() gathers bytes into tail_ and compresses each full
 * 8-byte word into the four lanes, so how the input is split between calls does not change the
 * hash. finish() works on copies of the lanes, which leaves the hasher able to take more bytes.
 */
#include <bit>

#include <quillmarsh/base/siphash.hpp>

namespace qm {

namespace {

// Holds references, so the same rounds can update the hasher's members in write() or the local
// copies in finish().
struct Lanes {
    std::uint64_t& v0;
    std::uint64_t& v1;
    std::uint64_t& v2;
    std::uint64_t& v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    // One compression round per word.
    void compress(std::uint64_t m) noexcept {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::write(std::span<const std::byte> bytes) noexcept {
    Lanes lanes{v0_, v1_, v2_, v3_};
    for (const std::byte b : bytes) {
        // The first byte lands lowest. tail_bytes_ is below 8 here, so the shift is at most 56.
        tail_ |= std::uint64_t{std::to_integer<std::uint8_t>(b)} << (8 * tail_bytes_);
        ++length_;
        if (++tail_bytes_ == 8) {
            lanes.compress(tail_);
            tail_ = 0;
            tail_bytes_ = 0;
        }
    }
}

std::uint64_t SipHasher13::finish() const noexcept {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    Lanes lanes{v0, v1, v2, v3};
    // At most seven bytes are pending, so the top byte is free for the length modulo 256. After 11
    // bytes, three are pending and the top byte is 11.
    lanes.compress(tail_ | (length_ << 56));
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) {
        lanes.round();
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) noexcept {
    SipHasher13 h(k0, k1);
    h.write(bytes);
    return h.finish();
}

}  // namespace qm
