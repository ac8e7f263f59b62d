#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/obs/obs_records.hpp>
#include <quillmarsh/obs/obs_setup_error.hpp>

// Mutes the named OBS inputs one SetInputMute at a time and stops at the first refusal (the
// names before it stay muted, the ones after it are not touched). Pure, like the set-up flow.
//
//     MuteFlow flow{.names = {"Mic/Aux", "Webcam"}};
//     MuteStep step = flow.next_request();
//     while (auto* send = std::get_if<mute_step::Send>(&step)) {
//         step = flow.on_response(answer_to(send->request));
//     }
namespace qm::obs {

namespace mute_step {

struct Send {
    ObsRequest request{};
    friend bool operator==(const Send&, const Send&) = default;
};
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};
struct Failed {
    ObsSetupError error;
    friend bool operator==(const Failed&, const Failed&) = default;
};

}  // namespace mute_step

using MuteStep = std::variant<mute_step::Send, mute_step::Done, mute_step::Failed>;

struct MuteFlow {
    std::vector<std::string> names{};
    // The next name to mute.
    std::size_t index = 0;

    // SetInputMute for the name at `index`, or Done past the last; `index` stays.
    MuteStep next_request() const;
    // The answer to the last SetInputMute: a refusal ends the flow as Refused, an answer moves
    // on to the next name.
    MuteStep on_response(ObsReply reply);
};

}  // namespace qm::obs
