/*
 * Checks that SecretString overwrites its bytes before giving up a buffer, and that moves hand the
 * buffer on. An observer installed by the fixture copies each buffer it is shown into a global
 * list, which the tests compare with runs of zero bytes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/base/secret_string.hpp>

namespace {

using qm::SecretString;

// Records every wiped buffer as the observer sees it, just before it is freed.
std::vector<std::string> wiped;
// The bytes are copied during the call, as the pointer is of no use once the buffer is freed.
void record_wipe(const char* data, std::size_t size) {
    wiped.emplace_back(data, size);
}

// The list and the observer outlive a single test, so each test starts with an empty list and
// takes the observer out again.
class SecretStringTest : public testing::Test {
  protected:
    void SetUp() override {
        wiped.clear();
        qm::set_secret_wipe_observer_for_testing(&record_wipe);
    }
    void TearDown() override { qm::set_secret_wipe_observer_for_testing(nullptr); }
};

TEST_F(SecretStringTest, WipesOnDestructionClearAndReassignment) {
    {
        SecretString token("access-token");
        EXPECT_EQ(token.expose(), "access-token");
    }
    ASSERT_EQ(wiped, std::vector<std::string>{std::string(12, '\0')});

    SecretString code("code");
    code.clear();
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(wiped.back(), std::string(4, '\0'));

    SecretString target("old-secret");
    target = SecretString("new");
    EXPECT_EQ(target.expose(), "new");
    // The three wipes are token, code and the old value of target. The temporary adds none, since
    // its buffer went to target.
    ASSERT_EQ(wiped.size(), 3u);
    EXPECT_EQ(wiped.back(), std::string(10, '\0'));
}

TEST_F(SecretStringTest, MovingHandsTheBufferOverWithoutACopy) {
    SecretString source("verifier");
    // Taken before the move, so that an equal address afterwards proves no second copy of the
    // secret was made.
    const char* buffer = source.expose().data();
    SecretString moved(std::move(source));
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(moved.expose().data(), buffer);
    EXPECT_TRUE(wiped.empty());
}

TEST_F(SecretStringTest, TakingAStdStringWipesTheSource) {
    std::string password = "hunter2";  // short enough to sit inside the string object
    // The short text lies inside password itself, which is still alive after the move, so its old
    // bytes can be read through this pointer. The capacity is saved too, since the move may change
    // it.
    const char* bytes = password.data();
    const std::size_t capacity = password.capacity();
    SecretString secret(std::move(password));
    EXPECT_EQ(secret.expose(), "hunter2");
    EXPECT_EQ(std::string(bytes, capacity), std::string(capacity, '\0'));
}

TEST(SecretStringEquality, ComparesLengthAndBytes) {
    EXPECT_EQ(SecretString("token"), SecretString("token"));
    EXPECT_EQ(SecretString(), SecretString(""));
    EXPECT_NE(SecretString("token"), SecretString("tokem"));
    EXPECT_NE(SecretString("token"), SecretString("token2"));
    EXPECT_NE(SecretString(), SecretString("a"));
}

}  // namespace
