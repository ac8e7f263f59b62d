/*
 * Checks that a shared token cell hands out independent copies and that dropped token text is
 * overwritten. The fixture's collector records wiped buffers while a test runs. Tests empty that
 * record just before the step under test, then search it for zeros.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-client/session_token.hpp>

#include "wiped_buffers.hpp"

namespace {

using namespace qm::api;

class SessionTokenTest : public ::testing::Test {
  protected:
    bool a_zeroed_buffer_of(std::size_t size) const {
        // One buffer must be both long enough and entirely zero; the size test also rejects empty
        // buffers, for which all_of is true.
        return std::ranges::any_of(wiped_.buffers, [size](const std::string& buffer) {
            return buffer.size() >= size &&
                   std::ranges::all_of(buffer, [](char c) { return c == '\0'; });
        });
    }

    qm::api::testing::WipedBuffers wiped_;
};

TEST_F(SessionTokenTest, TheSourceGivesCopiesOfWhatTheCellHolds) {
    auto cell = std::make_shared<SessionToken>();
    SessionTokenSource source(cell);
    EXPECT_FALSE(source.current_token());
    cell->set(qm::SecretString("first-token"));
    cell->set(qm::SecretString("second"));
    auto copy = source.current_token();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->expose(), "second");
    cell->clear();
    EXPECT_FALSE(source.current_token());
    EXPECT_EQ(copy->expose(), "second");  // a copy taken before stays the caller's
}

TEST_F(SessionTokenTest, ReplacingOrClearingWipesTheOldText) {
    SessionToken cell;
    cell.set(qm::SecretString("0123456789abcdef0123"));
    // Forgets wipes from storing the 20-character text, so a match must come from the replacement.
    wiped_.buffers.clear();
    cell.set(qm::SecretString("x"));
    EXPECT_TRUE(a_zeroed_buffer_of(20));
    cell.set(qm::SecretString("fedcba9876543210fedcba98"));
    wiped_.buffers.clear();
    cell.clear();
    EXPECT_TRUE(a_zeroed_buffer_of(24));
    EXPECT_FALSE(cell.current());
}

}  // namespace
