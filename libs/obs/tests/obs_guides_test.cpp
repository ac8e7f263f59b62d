/*
 * Pins down the set-up guides that obs_guide_steps gives for each pairing of system and streaming
 * app used here. Supported pairings share their opening and closing steps and differ in the second
 * title, the requirement text and the number of steps. The unsupported pairing gives an empty
 * list, and its requirement text says what to use instead.
 */
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/obs/obs_guides.hpp>

namespace qm::obs {
namespace {

TEST(ObsGuides, EveryGuideWithStepsStartsAndEndsWithTheSharedSteps) {
    struct Expected {
        ObsGuideOs os;
        ObsGuideApp app;
        std::size_t steps;
        std::string_view second_title;
        std::string_view requirement;
    };
    const Expected cases[] = {
        {ObsGuideOs::Windows, ObsGuideApp::ObsStudio, 5, "Add an Application Audio Capture source",
         "OBS Studio 28 or newer on Windows 10 version 2004 or newer, or Windows 11."},
        {ObsGuideOs::Windows, ObsGuideApp::StreamlabsDesktop, 5,
         "Add an application audio capture source",
         "Streamlabs Desktop on Windows 10 version 2004 or newer, or Windows 11."},
        {ObsGuideOs::MacOs, ObsGuideApp::ObsStudio, 6, "Add a macOS Audio Capture source",
         "OBS Studio 30 or newer on macOS 13 Ventura or newer."},
    };
    for (const Expected& c : cases) {
        const ObsGuide guide = obs_guide_steps(c.os, c.app);
        SCOPED_TRACE(c.requirement);
        // Stops the test on a wrong count, because the indexing below would otherwise read past
        // the end of the list.
        ASSERT_EQ(guide.steps.size(), c.steps);
        EXPECT_TRUE(guide.supported);
        EXPECT_EQ(guide.requirement, c.requirement);
        EXPECT_EQ(guide.steps[0].title, "Keep QuillMarsh running");
        EXPECT_EQ(guide.steps[1].title, c.second_title);
        EXPECT_EQ(guide.steps[2].title, "Pick QuillMarsh");
        // Counted from the end because the lists differ in length: index 3 of five steps, but
        // index 4 of six.
        EXPECT_EQ(guide.steps[c.steps - 2].title, "Mute or remove your raw mic source");
        EXPECT_EQ(guide.steps[c.steps - 1].title, "Test it");
    }
    // The sixth step of the macOS guide sits between picking the app and muting the mic, so the
    // shared steps keep their places around it.
    EXPECT_EQ(obs_guide_steps(ObsGuideOs::MacOs, ObsGuideApp::ObsStudio).steps[3].title,
              "Allow Screen & System Audio Recording");
}

// Callers can tell this case by either the flag or the empty list, and the requirement then holds
// an explanation instead of a version.
TEST(ObsGuides, StreamlabsOnMacOsHasNoSteps) {
    const ObsGuide guide = obs_guide_steps(ObsGuideOs::MacOs, ObsGuideApp::StreamlabsDesktop);
    EXPECT_TRUE(guide.steps.empty());
    EXPECT_FALSE(guide.supported);
    EXPECT_EQ(guide.requirement,
              "Streamlabs Desktop on macOS cannot capture a single app. Use OBS Studio 30 or newer "
              "instead, or install BlackHole yourself.");
}

}  // namespace
}  // namespace qm::obs
