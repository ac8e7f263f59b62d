/*
 * Finds widgets by walking the built interface with one operation. The walk reports widgets
 * through a callback per kind, the callbacks feed a single matching step, and matches are kept in
 * the order they are reported, with bounds converted to where they are shown.
 */
#include <quillmarsh/ui-testing/find.hpp>

namespace qm::ui::testing {

namespace {

// Reports what matches, where it is shown.
class Finder final : public ShownOperation {
  public:
    explicit Finder(const Target& target) : target_(target) {}

    void container(const WidgetId* id, Rect bounds) override {
        take(Found::Kind::Container, id, bounds, {});
    }
    void focusable(Focusable&, const WidgetId* id, Rect bounds) override {
        take(Found::Kind::Focusable, id, bounds, {});
    }
    void text_input(Focusable&, const WidgetId* id, Rect bounds) override {
        take(Found::Kind::TextInput, id, bounds, {});
    }
    void scrollable(ScrollableState& state, const WidgetId* id, Rect bounds, Rect content_bounds,
                    Vector translation) override {
        take(Found::Kind::Scrollable, id, bounds, {});
        // This override replaces the base class's handler, so the report is passed on by hand. The
        // match comes first, so the scrollable's own bounds are converted before the base class
        // hears of it.
        ShownOperation::scrollable(state, id, bounds, content_bounds, translation);
    }
    void text(const WidgetId* id, Rect bounds, std::string_view text) override {
        take(Found::Kind::Text, id, bounds, text);
    }

    std::vector<Found> found;

  private:
    void take(Found::Kind kind, const WidgetId* id, Rect bounds, std::string_view text) {
        // An id target skips widgets without an id. Any other target matches text widgets by their
        // whole string, so "Item 1" does not find "Item 10".
        const bool matches = target_.by == Target::By::Id
                                 ? id != nullptr && *id == target_.value
                                 : kind == Found::Kind::Text && text == target_.value;
        if (matches) {
            found.push_back(Found{.kind = kind,
                                  .bounds = shown(bounds),
                                  .id = id != nullptr ? std::optional<WidgetId>(*id) : std::nullopt,
                                  .text = std::string(text)});
        }
    }

    const Target& target_;
};

}  // namespace

std::vector<Found> find_all(UserInterface& ui, Renderer& renderer, const Target& target) {
    Finder finder(target);
    ui.operate(renderer, finder);
    return std::move(finder.found);
}

}  // namespace qm::ui::testing
