#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <quillmarsh/ui/core/geometry.hpp>

namespace qm::ui {

using Instant = std::chrono::steady_clock::time_point;

// Where the mouse is, or that it is not available to a widget (outside the window, or hidden
// by something on top of it).
class Cursor {
  public:
    static Cursor at(Point p) { return Cursor(p); }
    static Cursor unavailable() { return Cursor(); }

    std::optional<Point> position() const { return position_; }
    bool is_available() const { return position_.has_value(); }
    // Inside by the bounds' rule: left and top edges included, right and bottom excluded.
    bool is_over(const Rect& bounds) const { return position_ && bounds.contains(*position_); }
    std::optional<Point> position_in(const Rect& bounds) const {
        if (!is_over(bounds)) {
            return std::nullopt;
        }
        return Point{position_->x - bounds.x, position_->y - bounds.y};
    }
    Cursor shifted(Vector by) const { return position_ ? Cursor(*position_ + by) : Cursor(); }
    friend bool operator==(const Cursor&, const Cursor&) = default;

  private:
    Cursor() = default;
    explicit Cursor(Point p) : position_(p) {}
    std::optional<Point> position_;
};

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool logo = false;
    // The platform's command key: Control here and on Windows.
    bool command() const { return control; }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class NamedKey : std::uint8_t {
    Enter,
    Space,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    Shift,
    Control,
    Alt,
    Super,
    CapsLock,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Unidentified,
};

// A logical key: a named key or the character the layout gives (lower case unless shifted).
using Key = std::variant<NamedKey, std::string>;

inline bool is_named(const Key& key, NamedKey named) {
    const auto* n = std::get_if<NamedKey>(&key);
    return n != nullptr && *n == named;
}
inline bool is_character(const Key& key, std::string_view c) {
    const auto* s = std::get_if<std::string>(&key);
    return s != nullptr && *s == c;
}

namespace mouse {
enum class Button : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
struct CursorMoved {
    Point position;
};
struct CursorEntered {};
struct CursorLeft {};
struct ButtonPressed {
    Button button;
};
struct ButtonReleased {
    Button button;
};
// Lines for a stepped wheel, pixels for a touchpad.
struct WheelScrolled {
    Vector delta;
    bool in_pixels = false;
};
using Event = std::variant<CursorMoved, CursorEntered, CursorLeft, ButtonPressed, ButtonReleased,
                           WheelScrolled>;
}  // namespace mouse

namespace touch {
using FingerId = std::uint64_t;
struct FingerPressed {
    FingerId id;
    Point position;
};
struct FingerMoved {
    FingerId id;
    Point position;
};
struct FingerLifted {
    FingerId id;
    Point position;
};
struct FingerLost {
    FingerId id;
    Point position;
};
using Event = std::variant<FingerPressed, FingerMoved, FingerLifted, FingerLost>;
}  // namespace touch

namespace keyboard {
struct KeyPressed {
    Key key;
    Modifiers modifiers;
    // The text the key produces, if any ("a", "A", "é"); empty for named keys like arrows.
    std::string text;
};
struct KeyReleased {
    Key key;
    Modifiers modifiers;
};
struct ModifiersChanged {
    Modifiers modifiers;
};
using Event = std::variant<KeyPressed, KeyReleased, ModifiersChanged>;
}  // namespace keyboard

// The input method: composition shown in place, then committed as text.
namespace ime {
struct Opened {};
struct Preedit {
    std::string text;
    // Caret within the preedit text, in bytes, when the input method places one.
    std::optional<std::size_t> cursor_byte;
};
struct Commit {
    std::string text;
};
struct Closed {};
using Event = std::variant<Opened, Preedit, Commit, Closed>;
}  // namespace ime

namespace window {
struct Resized {
    Size size;
};
struct Focused {};
struct Unfocused {};
struct CloseRequested {};
// Sent once per frame before drawing; animations step to `now`.
struct RedrawRequested {
    Instant now;
};
using Event = std::variant<Resized, Focused, Unfocused, CloseRequested, RedrawRequested>;
}  // namespace window

using Event = std::variant<mouse::Event, touch::Event, keyboard::Event, ime::Event, window::Event>;

// Small helpers for widgets reading one kind of event.
template <typename T, typename Group>
const T* event_as(const Event& event) {
    const auto* group = std::get_if<Group>(&event);
    return group ? std::get_if<T>(group) : nullptr;
}
template <typename T>
const T* mouse_event(const Event& e) {
    return event_as<T, mouse::Event>(e);
}
template <typename T>
const T* touch_event(const Event& e) {
    return event_as<T, touch::Event>(e);
}
template <typename T>
const T* keyboard_event(const Event& e) {
    return event_as<T, keyboard::Event>(e);
}
template <typename T>
const T* ime_event(const Event& e) {
    return event_as<T, ime::Event>(e);
}
template <typename T>
const T* window_event(const Event& e) {
    return event_as<T, window::Event>(e);
}

bool is_left_press(const Event& e);
bool is_left_release(const Event& e);

// The mouse cursor shape a widget asks for.
enum class Interaction : std::uint8_t {
    None,
    Idle,
    Pointer,
    Text,
    Grab,
    Grabbing,
    Crosshair,
    NotAllowed,
    ResizingHorizontally,
    ResizingVertically,
    Working,
};

}  // namespace qm::ui
