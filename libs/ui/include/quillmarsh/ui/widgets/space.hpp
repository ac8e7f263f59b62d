/*
 * Holds room open between other widgets and paints nothing: the two lengths given at construction
 * are reported by `size` and resolved against the parent's limits in `layout`.
 */
#pragma once

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// Empty space.
class Space final : public Widget {
  public:
    using message_type = NoMessage;

    Space(Length width, Length height) : width_(width), height_(height) {}
    // The other axis shrinks, so `with_width(Length::fixed(8))` asks for 8 across and no height of
    // its own.
    static Space with_width(Length w) { return Space(w, Length::shrink()); }
    static Space with_height(Length h) { return Space(Length::shrink(), h); }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree&, Renderer&, const Limits& limits) const override {
        // The empty content size leaves a shrinking axis nothing to wrap.
        return Node::leaf(limits.width(width_).height(height_).resolve(width_, height_, {}));
    }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}

  private:
    Length width_;
    Length height_;
};

}  // namespace qm::ui
