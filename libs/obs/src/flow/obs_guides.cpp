/*
 * Holds the texts of the guide for adding the capture source by hand, one guide for each pairing
 * of system and streaming app. Three of the four pairings have steps, which open with keep_running
 * and close with mute_raw_mic and test_it; only the steps between them differ. The fourth has no
 * steps and gives its reason in the requirement text. The texts repeat names and minimum versions
 * from obs_setup_values as literals, so a change there has to be made here too.
 */
#include <quillmarsh/obs/obs_guides.hpp>

namespace qm::obs {
namespace {

// Shared by the three guides with steps, so a change of wording here reaches all of them.
constexpr GuideStep keep_running{
    "Keep QuillMarsh running",
    "Start QuillMarsh before you go live and leave it open: your streaming app can only capture "
    "QuillMarsh while it runs. QuillMarsh always plays your full voice, with or without an "
    "effect."};
constexpr GuideStep mute_raw_mic{
    "Mute or remove your raw mic source",
    "QuillMarsh already sends your voice. Mute your old microphone source (Mic/Aux or Audio Input "
    "Capture) in the Audio Mixer, or remove it, or viewers hear you twice."};
constexpr GuideStep test_it{
    "Test it",
    "Talk and watch the QuillMarsh meter in the Audio Mixer move. Then play an effect in "
    "QuillMarsh and make a short test recording to hear what your viewers hear."};

}  // namespace

ObsGuide obs_guide_steps(ObsGuideOs os, ObsGuideApp app) {
    // Two yes-or-no questions pick the guide: an os other than MacOs gets the Windows texts, and
    // an app other than ObsStudio gets the Streamlabs texts.
    const bool mac = os == ObsGuideOs::MacOs;
    const bool obs_studio = app == ObsGuideApp::ObsStudio;
    // The window named in the steps is the one capture_input_settings() selects, and OBS 28 equals
    // windows_minimum_major.
    if (!mac && obs_studio) {
        return {
            .steps = {keep_running,
                      {"Add an Application Audio Capture source",
                       "In OBS, click + under Sources, choose Application Audio Capture (BETA), "
                       "name it QuillMarsh and click OK."},
                      {"Pick QuillMarsh",
                       "In Window, choose [quillmarsh-desktop.exe]: Quill Marsh. Set Window Match "
                       "Priority to Match title, otherwise find window of same executable. Click "
                       "OK."},
                      mute_raw_mic,
                      test_it},
            .requirement =
                "OBS Studio 28 or newer on Windows 10 version 2004 or newer, or "
                "Windows 11.",
            .supported = true,
        };
    }
    if (!mac) {
        return {
            .steps = {keep_running,
                      {"Add an application audio capture source",
                       "In Streamlabs, click + in Sources, choose Application Audio Capture, name "
                       "it QuillMarsh and click Add Source."},
                      {"Pick QuillMarsh",
                       "Choose the Quill Marsh window (quillmarsh-desktop.exe) and click Done."},
                      mute_raw_mic,
                      test_it},
            .requirement = "Streamlabs Desktop on Windows 10 version 2004 or newer, or Windows 11.",
            .supported = true,
        };
    }
    // Only macOS is left here. This guide has one step more than the others, for the recording
    // permission, and its OBS 30 equals macos_minimum_major.
    if (obs_studio) {
        return {
            .steps = {keep_running,
                      {"Add a macOS Audio Capture source",
                       "In OBS, click + under Sources, choose macOS Audio Capture, name it "
                       "QuillMarsh and click OK."},
                      {"Pick QuillMarsh",
                       "Set Method to Application Audio Capture and Application to Quill Marsh. "
                       "Click OK."},
                      {"Allow Screen & System Audio Recording",
                       "macOS asks whether OBS may record your screen and system audio. Allow it "
                       "in System Settings > Privacy & Security, then restart OBS. macOS asks "
                       "again from time to time."},
                      mute_raw_mic,
                      test_it},
            .requirement = "OBS Studio 30 or newer on macOS 13 Ventura or newer.",
            .supported = true,
        };
    }
    // Streamlabs on macOS: with `supported` false the empty step list is intended, and
    // `requirement` carries the explanation and the alternatives.
    return {
        .steps = {},
        .requirement =
            "Streamlabs Desktop on macOS cannot capture a single app. Use OBS Studio 30 "
            "or newer instead, or install BlackHole yourself.",
        .supported = false,
    };
}

}  // namespace qm::obs
