#pragma once

#include <functional>
#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

enum class SliderStatus : std::uint8_t { Active, Hovered, Dragged };

// A slider's rail (filled up to the handle, unfilled after it) and its round handle.
struct SliderStyle {
    Color rail_filled;
    Color rail_unfilled;
    float rail_width = 0.0f;
    Border rail_border{};
    float rail_radius = 0.0f;
    float handle_radius = 0.0f;
    Color handle_background;
    Border handle_border{};
};

struct SliderState {
    bool dragging = false;
};

// The erased part of the horizontal slider: the whole width of its bounds maps onto the range,
// so a press anywhere on it jumps there and dragging follows the pointer. Each value the step
// grid gives that differs from the current one publishes the change message; the release
// ends the drag and publishes the release message. Keys are left to the widgets around it.
class SliderBase : public Widget {
  public:
    Lengths size() const override { return {width_, Length::fixed(height_)}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override { return state_tag_of<SliderState>(); }
    std::any new_state() const override { return SliderState{}; }
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;

    // The value at `x` for a slider over `bounds`: on the step grid from the minimum, within
    // the range.
    float value_at(const Rect& bounds, float x) const;

  protected:
    SliderBase(float min, float max, float value) : min_(min), max_(max), value_(value) {}

    float min_;
    float max_;
    float value_;
    float step_ = 1.0f;
    float height_ = 16.0f;
    Length width_ = Length::fill();
    std::function<Message(float)> on_change_;
    std::optional<Message> on_release_;
    std::function<SliderStyle(const Style&, SliderStatus)> style_;
};

//     Slider<Msg>(0.0f, 100.0f, volume, [](float v) { return Msg{SetVolume{v}}; })
//         .step(1.0f).height(30).on_release(Msg{SaveVolume{}})
template <typename M = Message>
class Slider final : public SliderBase {
  public:
    using message_type = M;

    // A slider without a change function shows its value and publishes nothing.
    Slider(float min, float max, float value, std::function<M(float)> on_change = {})
        : SliderBase(min, max, value) {
        if (on_change) {
            on_change_ = [f = std::move(on_change)](float v) { return Message(f(v)); };
        }
    }
    Slider&& step(float s) && {
        step_ = s;
        return std::move(*this);
    }
    Slider&& height(float px) && {
        height_ = px;
        return std::move(*this);
    }
    Slider&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Slider&& on_release(M m) && {
        on_release_ = Message(std::move(m));
        return std::move(*this);
    }
    Slider&& style(std::function<SliderStyle(const Style&, SliderStatus)> s) && {
        style_ = std::move(s);
        return std::move(*this);
    }
};

}  // namespace qm::ui
