#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/platform/credential_store.hpp>

namespace qm::platform {

// A credential store in memory for tests: entries kept in secrets, every call recorded as
// "get <entry>", "set <entry>" or "delete <entry>", and failures scripted per operation and
// entry. [any thread]
//
//     FakeCredentialStore store;
//     store.fail_on(FakeCredentialStore::Op::Set, "meta", CredentialStoreFailure::PlatformFailure);
//     EXPECT_FALSE(save_session(store, session));
//     EXPECT_EQ(store.calls().back(), "set meta");
class FakeCredentialStore final : public CredentialStore {
  public:
    enum class Op { Get, Set, Delete };

    std::expected<std::optional<SecretString>, CredentialError> get(
        std::string_view entry) override;
    std::expected<void, CredentialError> set(std::string_view entry,
                                             const SecretString& text) override;
    std::expected<void, CredentialError> remove(std::string_view entry) override;

    // Makes every later `op` on `entry` fail with `failure` (recorded like any call) until
    // stop_failing.
    void fail_on(Op op, std::string_view entry, CredentialStoreFailure failure);
    void stop_failing();

    // Puts an entry in place without recording a call.
    void put(std::string_view entry, std::string_view text);
    // The entry's text, for checks.
    std::optional<std::string> peek(std::string_view entry) const;
    // The names of the entries held, in byte order.
    std::vector<std::string> entries() const;
    // The calls so far, in order.
    std::vector<std::string> calls() const;
    void forget_calls();

  private:
    std::optional<CredentialError> record(Op op, std::string_view entry);

    mutable std::mutex mutex_;
    std::map<std::string, SecretString, std::less<>> entries_;
    std::map<std::pair<Op, std::string>, CredentialStoreFailure> failures_;
    std::vector<std::string> calls_;
};

}  // namespace qm::platform
