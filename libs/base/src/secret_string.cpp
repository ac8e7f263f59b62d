/*
 * Keeps a secret in a heap buffer of its own that is overwritten with zeros before it is freed.
 * Construction copies the text in, moves hand the buffer over and leave the source empty, and
 * destruction and move assignment both release through clear(). An empty secret has a null pointer
 * and size 0.
 */
#include <atomic>
#include <cstring>
#include <utility>

#include <sodium.h>

#include <quillmarsh/base/secret_string.hpp>

namespace qm {
namespace {

std::atomic<SecretWipeObserver> wipe_observer{nullptr};

char* copy_of(std::string_view text) {
    if (text.empty()) {
        return nullptr;
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    return data;
}

}  // namespace

SecretString::SecretString(std::string_view text) : data_(copy_of(text)), size_(text.size()) {}

// The delegated constructor takes its copy first; only then is the caller's string wiped.
SecretString::SecretString(std::string&& text) : SecretString(std::string_view(text)) {
    // The whole capacity: an earlier, longer content may still sit beyond the current size.
    sodium_memzero(text.data(), text.capacity());
    text.clear();
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    // Without this test a self-move would wipe the secret it is meant to keep.
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretString::~SecretString() {
    clear();
}

void SecretString::clear() noexcept {
    if (data_ == nullptr) {
        return;
    }
    // The order matters: the observer sees the buffer after wiping but while it is still
    // allocated.
    sodium_memzero(data_, size_);
    if (const SecretWipeObserver observer = wipe_observer.load(std::memory_order_acquire)) {
        observer(data_, size_);
    }
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

bool operator==(const SecretString& a, const SecretString& b) noexcept {
    if (a.size_ != b.size_) {
        return false;
    }
    // Equal sizes are compared in constant time; two empty secrets match without passing null
    // pointers on.
    return a.size_ == 0 || sodium_memcmp(a.data_, b.data_, a.size_) == 0;
}

void set_secret_wipe_observer_for_testing(SecretWipeObserver observer) noexcept {
    wipe_observer.store(observer, std::memory_order_release);
}

}  // namespace qm
