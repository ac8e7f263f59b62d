#include <quillmarsh/twitch/profile_picture.hpp>

namespace qm::twitch {

bool is_twitch_image_url(const net::Url& url) {
    // The parser has lower-cased the scheme and the host and dropped a default port.
    return url.scheme() == "https" && !url.host().empty() && url.host() == TWITCH_IMAGE_HOST &&
           !url.port().has_value() && url.username().empty() && url.password().empty();
}

}  // namespace qm::twitch
