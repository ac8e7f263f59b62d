/*
 * Keeps one optional token behind a shared mutex: readers copy it side by side, writers replace it
 * alone.
 */
#include <mutex>
#include <utility>

#include <quillmarsh/api-client/session_token.hpp>

namespace qm::api {

void SessionToken::set(SecretString token) {
    std::optional<SecretString> old;
    {
        std::unique_lock lock(mutex_);
        old = std::exchange(token_, std::move(token));
    }
    // `old` wipes its text here, outside the lock.
}

void SessionToken::clear() noexcept {
    // Declared outside the inner block so that it outlives the lock.
    std::optional<SecretString> old;
    {
        std::unique_lock lock(mutex_);
        old = std::exchange(token_, std::nullopt);
    }
}

std::optional<SecretString> SessionToken::current() const {
    std::shared_lock lock(mutex_);
    if (!token_) {
        return std::nullopt;
    }
    // Copied under the lock, since a view could dangle after the next set or clear.
    return SecretString(token_->expose());
}

}  // namespace qm::api
