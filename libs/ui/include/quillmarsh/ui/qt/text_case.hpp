#pragma once

#include <string>
#include <string_view>

namespace qm::ui {

// [any thread] Full Unicode upper-casing of UTF-8 text by the text system's case tables: one
// character may become several ("straße" becomes "STRASSE"); malformed bytes become U+FFFD.
//
//     ui::to_upper("live") == "LIVE"
std::string to_upper(std::string_view utf8);

}  // namespace qm::ui
