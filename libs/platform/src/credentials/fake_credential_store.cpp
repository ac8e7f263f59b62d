/*
 * An in-memory credential store that logs its calls and fails on request. The get, set and remove
 * operations each take the lock, pass through record, and touch the entries only when no failure
 * was planned for that operation and entry. The remaining methods plan failures or inspect and
 * prepare the state, and they neither appear in the call log nor fail by plan.
 */
#include <quillmarsh/platform/fake_credential_store.hpp>

namespace qm::platform {

// Called with the lock held.
std::optional<CredentialError> FakeCredentialStore::record(Op op, std::string_view entry) {
    const char* verb = op == Op::Get ? "get " : op == Op::Set ? "set " : "delete ";
    // Logged before the failure lookup, so calls that fail are in the log too. A removal is
    // written with the verb "delete", as in "delete meta".
    calls_.push_back(verb + std::string(entry));
    // The key is the operation together with the entry, so a planned failure of Set on one entry
    // leaves Get on it working. The lookup does not use the plan up: it fails every matching call
    // until stop_failing.
    const auto failure = failures_.find({op, std::string(entry)});
    if (failure == failures_.end()) {
        return std::nullopt;
    }
    return credential_error_from_store(failure->second);
}

std::expected<std::optional<SecretString>, CredentialError> FakeCredentialStore::get(
    std::string_view entry) {
    std::lock_guard lock(mutex_);
    if (auto failure = record(Op::Get, entry)) {
        return std::unexpected(std::move(*failure));
    }
    const auto found = entries_.find(entry);
    if (found == entries_.end()) {
        // A missing entry is a successful result holding no value, not an error.
        return std::nullopt;
    }
    return SecretString(found->second.expose());
}

std::expected<void, CredentialError> FakeCredentialStore::set(std::string_view entry,
                                                              const SecretString& text) {
    std::lock_guard lock(mutex_);
    // Returning here leaves the entry's earlier text in place, as a failed write should.
    if (auto failure = record(Op::Set, entry)) {
        return std::unexpected(std::move(*failure));
    }
    entries_.insert_or_assign(std::string(entry), SecretString(text.expose()));
    return {};
}

std::expected<void, CredentialError> FakeCredentialStore::remove(std::string_view entry) {
    std::lock_guard lock(mutex_);
    if (auto failure = record(Op::Delete, entry)) {
        return std::unexpected(std::move(*failure));
    }
    // Removing an entry that is not there succeeds, though the call is still logged.
    if (const auto found = entries_.find(entry); found != entries_.end()) {
        entries_.erase(found);
    }
    return {};
}

void FakeCredentialStore::fail_on(Op op, std::string_view entry, CredentialStoreFailure failure) {
    std::lock_guard lock(mutex_);
    // Planning again for the same operation and entry replaces the earlier failure.
    failures_.insert_or_assign({op, std::string(entry)}, failure);
}

void FakeCredentialStore::stop_failing() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void FakeCredentialStore::put(std::string_view entry, std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::string(entry), SecretString(text));
}

std::optional<std::string> FakeCredentialStore::peek(std::string_view entry) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(entry);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return std::string(found->second.expose());
}

std::vector<std::string> FakeCredentialStore::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, text] : entries_) {
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> FakeCredentialStore::calls() const {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so later calls do not change the list the caller
    // got.
    return calls_;
}

void FakeCredentialStore::forget_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace qm::platform
