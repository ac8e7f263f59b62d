#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::net {

// Whether a lower-case ASCII domain has a label in "xn--" (ACE) form.
bool has_ace_label(std::string_view domain) noexcept;

// Unicode's IDNA Compatibility Processing (UTS #46) ToASCII with the URL Standard's options
// (nontransitional, bidi and joiner rules checked, hyphens and DNS lengths not): the domain in
// ASCII form, or nothing when a label is not valid, such as an "xn--" label that is no valid
// Punycode, decodes to nothing or to ASCII only, or to a label that is not in NFC or breaks the
// bidi rule.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace qm::net
