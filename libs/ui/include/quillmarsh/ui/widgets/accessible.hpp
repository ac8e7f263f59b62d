#pragma once

#include <quillmarsh/ui/core/accessible_control.hpp>
#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ui {

// Tells assistive technology what a labelled part of the view is when none of its widgets says
// it: a dialog, an item of a list. It goes inside the element that carries the label ("a11y:"
// id), before anything labelled in there, and that element's node takes the role. Transparent
// in the state tree, like every wrapper, and silent: it publishes nothing of its own.
//
//     ui::Container<Msg>(ui::Accessible(std::move(card), ui::AccessibleRole::ListItem))
//         .id("a11y:Card Robot voice")
class AccessibleBase : public Wrapper {
  public:
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;

  protected:
    AccessibleBase(Element content, AccessibleRole role)
        : Wrapper(std::move(content)), role_(role) {}

  private:
    AccessibleRole role_;
};

template <typename M = Message>
class Accessible final : public AccessibleBase {
  public:
    using message_type = M;
    Accessible(ElementOf<M> content, AccessibleRole role)
        : AccessibleBase(Element(std::move(content)), role) {}
};

template <typename M>
Accessible(ElementOf<M>, AccessibleRole) -> Accessible<M>;
template <std::derived_from<Widget> W>
Accessible(W, AccessibleRole) -> Accessible<message_of_t<W>>;

}  // namespace qm::ui
