#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// One named value of a log event, written as name=value.
struct LogField {
    std::string_view name;
    std::string value;
};

// A warning-level event: where it comes from, the fixed message, then the fields.
struct Warning {
    std::string_view target;
    std::string_view message;
    std::vector<LogField> fields;
};

// Where platform services send their warnings; the logger connects here. An empty sink drops
// them.
//
//     WarningSink sink = [](const Warning& w) { std::fprintf(stderr, "%s\n", w.message.data()); };
using WarningSink = std::function<void(const Warning&)>;

}  // namespace qm::platform
