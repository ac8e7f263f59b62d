#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-client/session_token.hpp>

namespace {

using namespace qm::api;

std::vector<std::string>* wiped_buffers = nullptr;

void record_wipe(const char* data, std::size_t size) {
    if (wiped_buffers != nullptr) {
        wiped_buffers->emplace_back(data, size);
    }
}

class SessionTokenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wiped_buffers = &wiped_;
        qm::set_secret_wipe_observer_for_testing(&record_wipe);
    }
    void TearDown() override {
        qm::set_secret_wipe_observer_for_testing(nullptr);
        wiped_buffers = nullptr;
    }
    bool a_zeroed_buffer_of(std::size_t size) const {
        return std::ranges::any_of(wiped_, [size](const std::string& buffer) {
            return buffer.size() >= size &&
                   std::ranges::all_of(buffer, [](char c) { return c == '\0'; });
        });
    }

    std::vector<std::string> wiped_;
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
    wiped_.clear();
    cell.set(qm::SecretString("x"));
    EXPECT_TRUE(a_zeroed_buffer_of(20));
    cell.set(qm::SecretString("fedcba9876543210fedcba98"));
    wiped_.clear();
    cell.clear();
    EXPECT_TRUE(a_zeroed_buffer_of(24));
    EXPECT_FALSE(cell.current());
}

}  // namespace
