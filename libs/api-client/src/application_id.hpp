#pragma once

#include <string_view>

namespace qm::api {

// The application's id, which the web API reads from every request and from the realtime
// channel's upgrade.
inline constexpr std::string_view application_id = "com.quillmarsh.QuillMarshApp";

}  // namespace qm::api
