/*
 * Pins the exact wording of set-up errors. A table pairs an error value with the headline and the
 * detail text expected of it, and one loop asks the error for both and compares them. Whole
 * strings are compared, so a changed word, space or full stop in the library has to be changed
 * here too.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/obs/obs_setup_error.hpp>

namespace qm::obs {
namespace {

// A row starts with a bare alternative such as setup_error::WrongPassword{}, which converts
// implicitly to ObsSetupError.
struct Texts {
    ObsSetupError error;
    std::string headline;
    std::string detail;
};

TEST(ObsSetupError, EveryKindHasItsHeadlineAndDetail) {
    // Ends without punctuation because both password rows continue the sentence, one with "to copy
    // the server password", the other with "to copy the current one".
    const std::string connect_info =
        "In OBS, open Tools > WebSocket Server Settings and click Show Connect Info";
    // Empty text is handled per field: an empty version falls back to "This OBS", while an empty
    // platform or request name is inserted as it is, which gives "runs on ," and two blanks after
    // "answered". An absent comment reads "no details". The minimum goes into the text as a
    // number, so 28 and 30 give different advice.
    const std::vector<Texts> cases = {
        {setup_error::Unreachable{.host = "localhost", .port = 4455}, "Can't reach OBS",
         "Nothing answered at localhost:4455. Make sure OBS is running, then open Tools > "
         "WebSocket Server Settings in OBS, tick Enable WebSocket server and check that the port "
         "matches."},
        {setup_error::PasswordRequired{}, "OBS needs a password",
         connect_info + " to copy the server password, paste it here and try again."},
        {setup_error::WrongPassword{}, "Wrong OBS password",
         "OBS did not accept the password. " + connect_info +
             " to copy the current one and try again."},
        {setup_error::TooOld{.version = "27.1.3", .minimum = 28}, "OBS is too old",
         "OBS 27.1.3 cannot capture a single app. Update to OBS 28 or newer from obsproject.com "
         "and try again."},
        {setup_error::TooOld{.version = std::nullopt, .minimum = 28}, "OBS is too old",
         "This OBS cannot capture a single app. Update to OBS 28 or newer from obsproject.com "
         "and try again."},
        // An empty version is as unknown as a missing one: no double blank.
        {setup_error::TooOld{.version = "", .minimum = 30}, "OBS is too old",
         "This OBS cannot capture a single app. Update to OBS 30 or newer from obsproject.com "
         "and try again."},
        {setup_error::UnsupportedPlatform{.platform = ""}, "This OS is not supported",
         "OBS runs on , where it cannot capture a single app. QuillMarsh works with OBS on "
         "Windows and macOS."},
        {setup_error::UnsupportedPlatform{.platform = "debian"}, "This OS is not supported",
         "OBS runs on debian, where it cannot capture a single app. QuillMarsh works with OBS on "
         "Windows and macOS."},
        {setup_error::NoAppCapture{.macos = true}, "OBS can't capture apps here",
         "This OBS has no macOS Audio Capture. It needs macOS 13 Ventura or newer and OBS 30 or "
         "newer."},
        {setup_error::NoAppCapture{.macos = false}, "OBS can't capture apps here",
         "This OBS has no Application Audio Capture. It needs Windows 10 version 2004 or newer: "
         "update Windows, or follow the guide with a virtual audio cable."},
        {setup_error::ConnectionLost{}, "Lost the connection to OBS",
         "OBS closed the connection or stopped answering. Check that OBS is still open and try "
         "again."},
        {setup_error::Refused{.request = "CreateInput", .comment = "exists", .code = 601},
         "OBS refused a change",
         "OBS answered CreateInput with error 601 (exists). Add the source by hand with the steps "
         "below."},
        {setup_error::Refused{.request = "", .comment = std::nullopt, .code = 0},
         "OBS refused a change",
         "OBS answered  with error 0 (no details). Add the source by hand with the steps below."},
    };
    for (const Texts& c : cases) {
        // Names the failing row by its detail, since several rows share a headline.
        SCOPED_TRACE(c.detail);
        // EXPECT rather than ASSERT, so a wrong headline still lets the detail and the remaining
        // rows be checked.
        EXPECT_EQ(c.error.headline(), c.headline);
        EXPECT_EQ(c.error.detail_text(), c.detail);
    }
}

}  // namespace
}  // namespace qm::obs
