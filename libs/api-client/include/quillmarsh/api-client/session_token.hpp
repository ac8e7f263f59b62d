#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include <quillmarsh/base/secret_string.hpp>

namespace qm::api {

// The signed-in streamer's ID token for the web API, shared by every request. Written at
// sign-in and token refresh, emptied (and its text wiped) at sign-out; read while a request is
// built. The lock is held only while the text is copied or replaced. [any thread]
//
//   auto cell = std::make_shared<SessionToken>();
//   cell->set(std::move(answer.id_token));
//   auto copy = cell->current();   // std::optional<SecretString>
//   cell->clear();
class SessionToken {
  public:
    void set(SecretString token);
    void clear() noexcept;
    std::optional<SecretString> current() const;

  private:
    mutable std::shared_mutex mutex_;
    std::optional<SecretString> token_;
};

// Where a request gets its bearer token from. [any thread]
class TokenSource {
  public:
    virtual ~TokenSource() = default;
    // An owned copy of the token to send, or none to send no Authorization header.
    virtual std::optional<SecretString> current_token() const = 0;
};

// The token source of the program: the session's token cell.
class SessionTokenSource final : public TokenSource {
  public:
    explicit SessionTokenSource(std::shared_ptr<const SessionToken> cell)
        : cell_(std::move(cell)) {}
    std::optional<SecretString> current_token() const override { return cell_->current(); }

  private:
    std::shared_ptr<const SessionToken> cell_;
};

}  // namespace qm::api
