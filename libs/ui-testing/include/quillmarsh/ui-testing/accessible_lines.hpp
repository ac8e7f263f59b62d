#pragma once

#include <string>
#include <vector>

#include <quillmarsh/ui/core/accessible_tree.hpp>

namespace qm::ui::testing {

// The accessible tree as a screen reader would list it, one node a line: two spaces per level
// of nesting, the role, the key (and the name, when the key differs), the states, a slider's
// value and range, and a field's or a text's text in quotes.
//
//     EXPECT_EQ(accessible_lines(collect_accessible_tree(sim.interface(), sim.renderer())),
//               (std::vector<std::string>{"dialog Sign in", "  button Cancel focusable"}));
std::vector<std::string> accessible_lines(const AccessibleTree& tree);

}  // namespace qm::ui::testing
