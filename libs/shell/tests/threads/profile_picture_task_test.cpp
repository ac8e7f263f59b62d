// The profile picture task: the avatar that reaches the views is masked exactly once (by its
// processing), and a picture that cannot be loaded is logged with the silhouette warning.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "service_tasks.hpp"
#include "support/net_test_helpers.hpp"

namespace qm::shell {
namespace {

// A loader that hands out one answer, whatever the URL.
class FixedLoader final : public twitch::ProfilePictureLoader {
  public:
    explicit FixedLoader(std::expected<std::string, twitch::PictureError> answer)
        : answer_(std::move(answer)) {}
    net::Awaitable<std::expected<std::string, twitch::PictureError>> load(std::string) override {
        return give(answer_);
    }
    net::Awaitable<void> forget(std::string) override { return nothing(); }

  private:
    static net::Awaitable<std::expected<std::string, twitch::PictureError>> give(
        std::expected<std::string, twitch::PictureError> answer) {
        co_return answer;
    }
    static net::Awaitable<void> nothing() { co_return; }
    std::expected<std::string, twitch::PictureError> answer_;
};

// A PNG of one opaque pixel, red 200, green 30, blue 60: the processing spreads it over the whole
// avatar and masks it.
std::string opaque_png() {
    static constexpr char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
        "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
        "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x38\x21\x67\x03"
        "\x00\x02\xd4\x01\x23\x72\x62\xd8\x76\x00\x00\x00\x00\x49\x45\x4e"
        "\x44\xae\x42\x60\x82";
    return std::string(bytes, sizeof bytes - 1);
}

// The task run to its end on a runtime of its own.
net::Awaitable<std::optional<Message>> run_task(net::Awaitable<Message> task) {
    Message message = co_await std::move(task);
    co_return std::optional<Message>(std::move(message));
}

message::ProfilePictureFetched fetch(std::shared_ptr<twitch::ProfilePictureLoader> loader,
                                     const std::string& url) {
    std::shared_ptr<net::Runtime> runtime = net::testing::make_test_runtime();
    auto task = profile_picture_task(runtime, std::move(loader), url);
    std::optional<Message> message = runtime->block_on(run_task(std::move(task))).value();
    runtime->stop();
    return std::get<message::ProfilePictureFetched>(std::move(message.value()));
}

TEST(ProfilePictureTask, TheAvatarIsMaskedOnce) {
    const std::string url = "https://static-cdn.jtvnw.net/a.png";
    const auto fetched = fetch(std::make_shared<FixedLoader>(opaque_png()), url);
    EXPECT_EQ(fetched.url, url);
    ASSERT_TRUE(fetched.picture.has_value());
    const ui::ImageHandle& picture = *fetched.picture;
    ASSERT_TRUE(picture.is_rgba());
    ASSERT_EQ(picture.width(), twitch::AVATAR_SIDE);
    ASSERT_EQ(picture.height(), twitch::AVATAR_SIDE);
    ASSERT_EQ(picture.bytes().size(), std::size_t{160} * 160 * 4);

    // The mask's coverage at a few pixels of a 160-pixel side; a second mask would square the
    // edge's coverage (105 would become 43).
    struct Case {
        std::uint32_t x, y;
        std::uint8_t alpha;
    };
    const Case cases[] = {{0, 0, 0}, {13, 14, 105}, {14, 14, 255}, {80, 0, 255}, {80, 80, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const std::size_t at = (std::size_t{c.y} * 160 + c.x) * 4;
        EXPECT_EQ(picture.bytes()[at + 3], c.alpha);
        EXPECT_EQ(picture.bytes()[at], 200) << "colour is left as it is";
    }
}

std::string read_logs(const std::filesystem::path& dir) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

TEST(ProfilePictureTask, APictureThatCannotBeLoadedIsLoggedAndLeavesTheSilhouette) {
    qm::testing::TempDir dir;
    const std::string url = "https://example.com/a.png";
    {
        auto guard = platform::init_logging(dir.path(), {});
        ASSERT_TRUE(guard) << guard.error().message();
        const auto fetched = fetch(std::make_shared<FixedLoader>(std::unexpected(
                                       twitch::PictureError::not_twitch_image_url())),
                                   url);
        EXPECT_FALSE(fetched.picture.has_value());
        EXPECT_EQ(fetched.url, url);
        guard->logger().finish();
    }
    const std::string logs = read_logs(dir.path());
    EXPECT_NE(logs.find("the Twitch profile picture could not be loaded; showing the silhouette"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("not a Twitch image URL"), std::string::npos) << logs;
}

}  // namespace
}  // namespace qm::shell
