/*
 * Mutes the named sources one request at a time: next_request() builds the SetInputMute for the
 * name at index, and on_response() moves index on only when the last request was not refused.
 */
#include <quillmarsh/obs/mute_flow.hpp>

namespace qm::obs {

MuteStep MuteFlow::next_request() const {
    if (index >= names.size()) {
        return mute_step::Done{};
    }
    // Built in place: a converted temporary made g++ 12 warn of maybe-uninitialised members.
    MuteStep step(std::in_place_type<mute_step::Send>);
    ObsRequest& request = std::get<mute_step::Send>(step).request;
    request.request_type = "SetInputMute";
    request.data = JsonObject{{"inputName", names[index]}, {"inputMuted", true}};
    return step;
}

MuteStep MuteFlow::on_response(ObsReply reply) {
    if (auto* failed = std::get_if<obs_reply::Failed>(&reply)) {
        // Moving index to the end makes a later next_request() yield Done, so names after the
        // refused one are not sent.
        index = names.size();
        return mute_step::Failed{setup_error::Refused{.request = "SetInputMute",
                                                      .comment = std::move(failed->comment),
                                                      .code = failed->code}};
    }
    ++index;
    return next_request();
}

}  // namespace qm::obs
