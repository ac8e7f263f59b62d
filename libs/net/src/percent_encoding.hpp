#pragma once

#include <string>
#include <string_view>

namespace qm::net {

// The WHATWG URL Standard's percent-encode sets, plus the one for a single appended path
// segment (every delimiter and "%" encoded, so the text stays one literal segment).
enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo, Segment, Form };

// Bytes of `text` in `set` become "%XX" (upper-case hex); for Form a space becomes "+".
std::string percent_encode(std::string_view text, EncodeSet set);

// "%XX" sequences with two hex digits become their byte; anything else stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace qm::net
