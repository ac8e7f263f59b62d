#include <quillmarsh/obs/mute_flow.hpp>

namespace qm::obs {

MuteStep MuteFlow::next_request() const {
    if (index >= names.size()) {
        return mute_step::Done{};
    }
    return mute_step::Send{ObsRequest{
        .request_type = "SetInputMute",
        .data = JsonObject{{"inputName", names[index]}, {"inputMuted", true}},
    }};
}

MuteStep MuteFlow::on_response(ObsReply reply) {
    if (auto* failed = std::get_if<obs_reply::Failed>(&reply)) {
        index = names.size();
        return mute_step::Failed{setup_error::Refused{
            .request = "SetInputMute", .comment = std::move(failed->comment), .code = failed->code}};
    }
    ++index;
    return next_request();
}

}  // namespace qm::obs
