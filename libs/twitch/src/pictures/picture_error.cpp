/*
 * Turns a picture error into one line of text, adding the status number or the detail text only
 * for the kinds whose message uses it.
 */
#include <quillmarsh/twitch/profile_picture.hpp>

namespace qm::twitch {

std::string PictureError::message() const {
    switch (kind) {
        case Kind::NotTwitchImageUrl:
            return "not a Twitch image URL";
        case Kind::TooLarge:
            return "the picture is larger than " + std::to_string(MAX_PICTURE_BYTES) + " bytes";
        case Kind::HttpStatus:
            return "HTTP " + std::to_string(status);
        case Kind::Network:
            return "network: " + detail;
        case Kind::Decode:
            return "decode: " + detail;
    }
    // Reached only when kind matches none of the cases above.
    return {};
}

}  // namespace qm::twitch
