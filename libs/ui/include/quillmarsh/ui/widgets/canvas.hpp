#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

namespace canvas {

// A drawing recorded once and replayed on later frames until it is cleared or the canvas
// changes size. A program keeps its caches in its state so they survive rebuilds.
//
//     cache.draw(renderer, bounds, [&](Frame& frame) { frame.fill(path, ink); });
class Cache {
  public:
    Cache();
    void clear();
    // Replays the recording at `bounds`, recording it first with `draw` when needed.
    void draw(Renderer& renderer, const Rect& bounds,
              const std::function<void(Frame&)>& draw) const;
    // How many times the drawing was recorded (for tests).
    std::size_t recordings() const;

  private:
    struct Impl {
        std::shared_ptr<const Picture> picture;
        std::size_t recordings = 0;
    };
    std::shared_ptr<Impl> impl_;
};

// A drawing recorded once and replayed while what it is drawn from, `Key`, stays the same:
// the state of a program that draws from its own fields and the theme, which come anew with
// every view. A drawing made straight onto the frame cannot be told apart from the last frame's,
// so the window repaints it in every frame; a kept one is repainted only when it changes.
//
//     struct DotsState { canvas::KeptDrawing<std::tuple<bool, int>> kept; };
//     state.kept.draw(renderer, bounds, {style.theme.dark, count}, [&](Frame& f) { ... });
template <typename Key>
class KeptDrawing {
  public:
    void draw(Renderer& renderer, const Rect& bounds, Key key,
              const std::function<void(Frame&)>& draw) const {
        if (!key_ || !(*key_ == key)) {
            cache_.clear();
            key_.emplace(std::move(key));
        }
        cache_.draw(renderer, bounds, draw);
    }
    // How many times the drawing was recorded (for tests).
    std::size_t recordings() const { return cache_.recordings(); }

  private:
    // Renewed by the draw, which sees the state read-only.
    mutable Cache cache_;
    mutable std::optional<Key> key_;
};

// Draws straight onto the frame being painted, at `bounds`, without recording: for drawings
// that change from frame to frame.
void draw_uncached(Renderer& renderer, const Rect& bounds, const std::function<void(Frame&)>& draw);

// What a canvas draws and how it reacts. State is kept in the widget state tree.
class Program {
  public:
    virtual ~Program() = default;
    virtual StateTag state_tag() const { return stateless(); }
    virtual std::any new_state() const { return {}; }
    virtual void update(std::any& /*state*/, const Event& /*event*/, const Rect& /*bounds*/,
                        Cursor /*cursor*/, Shell& /*shell*/) const {}
    virtual void draw(const std::any& state, Renderer& renderer, const Style& style,
                      const Rect& bounds, Cursor cursor) const = 0;
    virtual Interaction mouse_interaction(const std::any& /*state*/, const Rect& /*bounds*/,
                                          Cursor /*cursor*/) const {
        return Interaction::None;
    }
};

}  // namespace canvas

// The erased part of a widget drawn by a canvas program.
class CanvasBase : public Widget {
  public:
    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override { return program_->state_tag(); }
    std::any new_state() const override { return program_->new_state(); }
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;

  protected:
    explicit CanvasBase(std::shared_ptr<const canvas::Program> program)
        : program_(std::move(program)) {}

    std::shared_ptr<const canvas::Program> program_;
    Length width_ = Length::fill();
    Length height_ = Length::fill();
};

// A canvas publishes nothing unless its program does; a program that publishes names its
// message type here (`Canvas<Msg>(program)`).
//
//     Canvas(std::make_shared<TagProgram>(tag)).width(Length::fixed(w)).height(Length::fixed(h))
template <typename M = NoMessage>
class Canvas final : public CanvasBase {
  public:
    using message_type = M;

    explicit Canvas(std::shared_ptr<const canvas::Program> program)
        : CanvasBase(std::move(program)) {}

    Canvas&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Canvas&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
};

}  // namespace qm::ui
