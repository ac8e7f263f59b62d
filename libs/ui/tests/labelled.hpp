#pragma once

#include <string>
#include <utility>

#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::ui::testing {

// `content` named for assistive technology the way the design system names its controls: by the
// "a11y:" id of a container around it.
//   labelled("Volume", Slider<Message>(0.0f, 1.0f, 0.5f, on_volume))
inline Element labelled(std::string label, Element content) {
    return Container(std::move(content)).id("a11y:" + label);
}

}  // namespace qm::ui::testing
