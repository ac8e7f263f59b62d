#pragma once

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

// The toolkit button inside a focus ring shows no focus of its own and never sees keys: the
// ring around it is the one focus stop, and its key handler the one way keys activate it.
ui::Element without_own_focus(ui::Element button);

}  // namespace qm::ds
