#pragma once

#include <utility>

#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "support/window_fixture.hpp"

// A signed-in window on the go-live page in a given set-up status, and the page alone in a
// simulator tall enough to show all of it.
namespace qm::screens::testing {

struct GoLiveFixture : WindowFixture {
    explicit GoLiveFixture(core::ObsSetupStatus status = core::obs_status::Idle{}) {
        core.page = core::Page::GoLiveWithObs;
        core.obs_setup = std::move(status);
    }
    ui::testing::Simulator<ViewMessage> show() const {
        return ui::testing::Simulator<ViewMessage>(
            obs_setup_view(core, motion), ui::testing::SimulatorSettings{.window = {1100, 2600}});
    }
};

}  // namespace qm::screens::testing
