#include <quillmarsh/design-system/builder_styles.hpp>

namespace qm::ds {

ContainerStyle divider_style(UiTheme theme) {
    return {.background = Palette::for_theme(theme.dark).ink};
}

}  // namespace qm::ds
