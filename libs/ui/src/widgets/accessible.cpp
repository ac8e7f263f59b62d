/*
 * Reports its role over its bounds, then passes the operation to its content with the same tree
 * and layout.
 */
#include <quillmarsh/ui/widgets/accessible.hpp>

namespace qm::ui {

void AccessibleBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                             Operation& operation) const {
    operation.control(ControlReport{.role = role_}, nullptr, layout.bounds());
    content().widget().operate(tree, layout, renderer, operation);
}

}  // namespace qm::ui
