// The program's go-live page driven like a streamer would, through the whole program in process
// (the shell's update step, the core and the real OBS port): set up against a real OBS Studio,
// and against a port where nothing listens.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "stand_in_ports.hpp"
#include "support/private_obs.hpp"

// Qt last: its headers leave macros that clash with names in the project's headers.
#include <QImage>
#include <QString>

namespace qm::shell {
namespace {

using namespace std::chrono_literals;
using ui::testing::by_id;
using ui::testing::by_text;

constexpr const char* kPassword = "qm-go-live-password";

using Sim = ui::testing::AppSimulator<App>;

// The window in the simulator, saved as a picture when QM_SCREENSHOT_DIR is set.
void save_window(Sim& sim, const char* name) {
    const char* dir = std::getenv("QM_SCREENSHOT_DIR");
    if (dir == nullptr) {
        return;
    }
    // Let the panel finish growing in.
    sim.advance(1s);
    sim.window().expose();
    const std::vector<std::uint32_t> pixels = sim.window().pixels();
    const ui::Size size = sim.window().size();
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), static_cast<int>(size.width),
                 static_cast<int>(size.height), QImage::Format_ARGB32_Premultiplied);
    image.copy().save(QString::fromUtf8(dir) + "/" + name);
}

class GoLiveWithObs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The program hands its fonts to the GUI run before the first view; so does the test.
        ds::register_embedded_fonts();
        if (obs::testing::PrivateObs::installed()) {
            obs_ = std::make_unique<obs::testing::PrivateObs>(QM_OBS_SCRIPT, kPassword);
        }
    }
    static void TearDownTestSuite() { obs_.reset(); }

    // A signed-in program on the go-live page, tall enough to show all of it.
    void open_go_live(Sim& sim) {
        sim.loop().queue(ui::Message(Message{message::SettingsLoaded{
            .data = std::make_shared<core::StartupData>(), .loaded = true}}));
        sim.settle();
        app.core.auth = core::auth::SignedIn{};
        sim.loop().queue(
            ui::Message(core_message(core::msg::Navigate{.page = core::Page::GoLiveWithObs})));
        sim.settle();
        ASSERT_TRUE(sim.exists(by_text("Set up OBS for me")));
    }

    // Replaces a field's whole text by typing, as a streamer would.
    static void retype(Sim& sim, const std::string& field, const std::string& text) {
        ASSERT_TRUE(sim.click(by_id("a11y:" + field)));
        sim.press(ui::Key{std::string("a")}, {.control = true});
        sim.type(text);
        sim.settle();
    }

    static inline std::unique_ptr<obs::testing::PrivateObs> obs_;
    testing::StandIns stand_ins;
    App app{stand_ins.ports};
};

TEST_F(GoLiveWithObs, ASetUpAgainstRealObsShowsThisPlatformsPanel) {
    if (!obs_) {
        GTEST_SKIP() << "OBS Studio (Debian package obs-studio) or Xvfb is not installed; "
                        "scripts/setup installs them";
    }
    ASSERT_TRUE(obs_->started()) << "OBS Studio did not start (see its log above)";
    Sim sim(app, {.window = {1400, 2000}});
    open_go_live(sim);
    retype(sim, "OBS port", std::to_string(obs_->port()));
    retype(sim, "OBS password", kPassword);
    ASSERT_TRUE(sim.click(by_id("a11y:Set Up OBS For Me")));
    sim.settle();

    // OBS here runs on Linux, where it cannot capture one app: the set-up stops there.
    ASSERT_TRUE(sim.wait_until([&] { return sim.exists(by_text("This OS is not supported")); }));
    const auto* failed = std::get_if<core::obs_status::Failed>(&app.core.obs_setup);
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(std::holds_alternative<obs::setup_error::UnsupportedPlatform>(failed->error.kind))
        << failed->error.detail_text();
    EXPECT_TRUE(sim.exists(by_text(failed->error.detail_text())));
    EXPECT_TRUE(sim.exists(by_id("a11y:Try Again")));
    // OBS took the typed password, so the keychain keeps it for the next set-up.
    EXPECT_EQ(stand_ins.keychain->peek(platform::credential_entry::obs_password), kPassword);
    save_window(sim, "go-live-real-obs.png");
}

TEST_F(GoLiveWithObs, AClosedPortShowsCantReachObsWithinFiveSeconds) {
    const std::uint16_t closed = obs::testing::PrivateObs::free_port();
    ASSERT_NE(closed, 0);
    Sim sim(app, {.window = {1400, 2000}});
    open_go_live(sim);
    retype(sim, "OBS host", "127.0.0.1");
    retype(sim, "OBS port", std::to_string(closed));

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    ASSERT_TRUE(sim.click(by_id("a11y:Set Up OBS For Me")));
    const auto shown = [&] { return sim.exists(by_text("Can't reach OBS")); };
    sim.wait_until([&] { return shown() || std::chrono::steady_clock::now() >= deadline; });
    ASSERT_TRUE(shown()) << "no failure before the 5 s limit";
    EXPECT_TRUE(sim.exists(by_text(
        obs::ObsSetupError(obs::setup_error::Unreachable{.host = "127.0.0.1", .port = closed})
            .detail_text())));
    save_window(sim, "go-live-closed-port.png");
}

}  // namespace
}  // namespace qm::shell
