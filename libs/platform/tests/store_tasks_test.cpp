/*
 * Runs the credential and picture cache jobs directly on the test thread, against a fake store and
 * a temporary folder. The password test also listens to the hook that reports released secret
 * buffers, through a global list that a scoped watch clears and fills. The other tests write with
 * one job and read with the next, so only the shared store or cache links them.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/platform/fake_credential_store.hpp>
#include <quillmarsh/platform/store_tasks.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace {

using qm::SecretString;
using qm::platform::CredentialStoreFailure;
using qm::platform::FakeCredentialStore;
using qm::platform::FilePictureCache;

// The buffers of secrets released while a test watches, and whether each held only zeros.
struct Wiped {
    // Kept only to compare addresses; the buffer may be gone by the time a test looks, so it must
    // not be read through this pointer.
    const char* data;
    std::size_t size;
    bool zeros;
};
std::vector<Wiped> wiped;

// The content has to be examined during the call, while the buffer still exists.
void observe(const char* data, std::size_t size) {
    wiped.push_back({data, size, std::all_of(data, data + size, [](char c) { return c == 0; })});
}

class WipeWatch {
  public:
    WipeWatch() {
        wiped.clear();
        qm::set_secret_wipe_observer_for_testing(&observe);
    }
    // Unhooks the observer so that secrets released after the watch ends are no longer recorded.
    ~WipeWatch() { qm::set_secret_wipe_observer_for_testing(nullptr); }
    bool saw_wiped(const char* data, std::size_t size) const {
        return std::any_of(wiped.begin(), wiped.end(), [&](const Wiped& w) {
            return w.data == data && w.size == size && w.zeros;
        });
    }
};

TEST(StoreTasks, TheObsPasswordJobWipesItsCopyOnSuccessAndOnFailure) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the store fails" : "the store keeps it");
        auto store = std::make_shared<FakeCredentialStore>();
        if (fails) {
            store->fail_on(FakeCredentialStore::Op::Set, "obs.websocket_password",
                           CredentialStoreFailure::PlatformFailure);
        }
        SecretString password("hünter2 ✓");
        // Noted before the move, since afterwards the password no longer owns it. The check below
        // matches only if moving hands over this same buffer instead of copying it.
        const char* buffer = password.expose().data();
        const std::size_t size = password.size();
        const WipeWatch watch;
        const auto done = qm::platform::write_obs_password(store, std::move(password));
        EXPECT_EQ(done.has_value(), !fails);
        EXPECT_TRUE(watch.saw_wiped(buffer, size)) << "the job's buffer was zeroed before release";
        EXPECT_EQ(store->peek("obs.websocket_password"),
                  fails ? std::nullopt : std::optional<std::string>("hünter2 ✓"));
    }
}

TEST(StoreTasks, TheObsPasswordIsReadBackFromItsEntry) {
    auto store = std::make_shared<FakeCredentialStore>();
    auto none = qm::platform::read_obs_password(store);
    // Two layers: the read itself succeeded, and the optional inside it is empty because there is
    // no entry.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ASSERT_TRUE(qm::platform::write_obs_password(store, SecretString("pw")));
    auto read = qm::platform::read_obs_password(store);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->expose(), "pw");
    store->fail_on(FakeCredentialStore::Op::Get, "obs.websocket_password",
                   CredentialStoreFailure::NoStorageAccess);
    const auto failed = qm::platform::read_obs_password(store);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "credential store unavailable: no storage access");
}

TEST(StoreTasks, APictureWrittenByOneJobIsFoundByTheNext) {
    const qm::testing::TempDir dir;
    auto cache = std::make_shared<FilePictureCache>(dir / "profile-picture");
    EXPECT_FALSE(qm::platform::read_cached_picture(cache, "https://cdn/p.png"));
    ASSERT_TRUE(qm::platform::write_cached_picture(cache, "https://cdn/p.png", "bytes"));
    EXPECT_EQ(qm::platform::read_cached_picture(cache, "https://cdn/p.png"), "bytes");
}

}  // namespace
