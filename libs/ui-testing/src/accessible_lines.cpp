/*
 * Turns an accessibility tree into indented text, one line for each node in list order, so a whole
 * screen can be compared as strings. A line grows left to right: indent, role and key, then the
 * parts that apply to that node.
 */
#include <cstdio>
#include <utility>

#include <quillmarsh/ui-testing/accessible_lines.hpp>

namespace qm::ui::testing {

namespace {

std::string number(float value) {
    char buffer[32];
    // %g drops trailing zeros, so 0.50 prints as 0.5 and 100 as 100. It keeps six significant
    // digits, and 32 bytes is ample for that.
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

}  // namespace

std::vector<std::string> accessible_lines(const AccessibleTree& tree) {
    std::vector<std::string> out;
    std::vector<std::size_t> depth(tree.nodes.size(), 0);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const AccessibleNode& n = tree.nodes[i];
        // A parent must come before its children in the list, because its depth is read from the
        // entry already filled in. A negative parent marks a root, which stays at 0; its
        // grandchild gets 2, so four spaces.
        if (n.parent >= 0) {
            depth[i] = depth[static_cast<std::size_t>(n.parent)] + 1;
        }
        std::string line(2 * depth[i], ' ');
        line += std::string(to_string(n.role)) + " " + std::string(n.key());
        if (n.key() != n.name) {
            line += " (" + n.name + ")";
        }
        for (const auto& [state, word] : {std::pair{AccessibleState::Disabled, " disabled"},
                                          std::pair{AccessibleState::Focusable, " focusable"},
                                          std::pair{AccessibleState::Focused, " focused"},
                                          std::pair{AccessibleState::Checked, " checked"},
                                          std::pair{AccessibleState::Secure, " secure"}}) {
            if (n.has(state)) {
                line += word;
            }
        }
        if (n.role == AccessibleRole::Slider) {
            line += " " + number(n.range.value) + " in " + number(n.range.min) + ".." +
                    number(n.range.max);
        }
        if (!n.text.empty()) {
            line += " \"" + n.text + "\"";
        }
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace qm::ui::testing
