#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Text that must not outlive its use: tokens, codes, verifiers, passwords. It cannot be copied;
// its bytes are overwritten with zeros (sodium_memzero) whenever they are let go: on destruction,
// on clear(), and when a value is assigned over it. Moving hands the buffer over, leaving nothing
// behind in the source.
class SecretString {
  public:
    SecretString() noexcept = default;
    explicit SecretString(std::string_view text);
    explicit SecretString(const char* text) : SecretString(std::string_view(text)) {}
    // Takes the text and wipes the source string's whole buffer.
    explicit SecretString(std::string&& text);
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    // The secret itself; named so that every place that reads it stands out.
    std::string_view expose() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Wipes and releases the text; the secret is empty afterwards.
    void clear() noexcept;

    // Same length and bytes. The bytes are compared in constant time (sodium_memcmp), so records
    // that hold secrets can be compared without a timing side channel on their content.
    friend bool operator==(const SecretString& a, const SecretString& b) noexcept;

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Test hook: called with every buffer of a SecretString right after it was wiped and before it is
// freed, so a test can see the zeros without reading freed memory. Null switches it off.
using SecretWipeObserver = void (*)(const char* data, std::size_t size);
void set_secret_wipe_observer_for_testing(SecretWipeObserver observer) noexcept;

}  // namespace qm
