/*
 * Gives the layout and drawing headers plain values for places, extents, insets, colours and
 * zooming, with the arithmetic on them. The functions return new values and leave their operands
 * alone, so there is no shared state and no order of calls beyond checking a transformation before
 * inverting it. Fields are public and unchecked: a negative size or a NaN goes straight into the
 * results.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace qm::ui {

// Logical pixels, y grows downwards.
struct Vector {
    float x = 0.0f;
    float y = 0.0f;

    friend Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector operator-(Vector a, Vector b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector operator-(Vector a) { return {-a.x, -a.y}; }
    friend Vector operator*(Vector a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vector, Vector) = default;
};

// Kept apart from Vector so that the types catch mix-ups: two points subtract to an offset, but
// adding two points does not compile.
struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend Point operator+(Point p, Vector v) { return {p.x + v.x, p.y + v.y}; }
    friend Point operator-(Point p, Vector v) { return {p.x - v.x, p.y - v.y}; }
    friend Vector operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend bool operator==(Point, Point) = default;
};

template <typename T = float>
struct SizeOf {
    T width{};
    T height{};
    friend bool operator==(const SizeOf&, const SizeOf&) = default;
};
using Size = SizeOf<float>;

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    static Rect from(Point position, Size size) {
        return {position.x, position.y, size.width, size.height};
    }
    Point position() const { return {x, y}; }
    Size size() const { return {width, height}; }
    Point center() const { return {x + width / 2.0f, y + height / 2.0f}; }
    float right() const { return x + width; }
    float bottom() const { return y + height; }

    // Left and top edges inside, right and bottom edges outside.
    bool contains(Point p) const {
        return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
    }
    bool intersects(const Rect& o) const {
        // Strict comparisons, so rectangles that merely share an edge do not intersect: spans 0 to
        // 10 and 10 to 20 give false.
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    Rect intersection(const Rect& o) const {
        const float left = std::max(x, o.x);
        const float top = std::max(y, o.y);
        const float r = std::min(right(), o.right());
        const float b = std::min(bottom(), o.bottom());
        // Clamping keeps disjoint inputs from yielding a negative size. {0, 0, 10, 10} with {20,
        // 0, 5, 5} gives {20, 0, 0, 5}: empty, but not at the origin.
        return {left, top, std::max(0.0f, r - left), std::max(0.0f, b - top)};
    }
    // The smallest rectangle that holds both.
    Rect united(const Rect& o) const {
        // An empty rectangle still counts by its position: a default one united with {10, 10, 5,
        // 5} gives {0, 0, 15, 15}, so don't start a running union from a default value.
        const float left = std::min(x, o.x);
        const float top = std::min(y, o.y);
        return {left, top, std::max(right(), o.right()) - left,
                std::max(bottom(), o.bottom()) - top};
    }
    Rect translated(Vector v) const { return {x + v.x, y + v.y, width, height}; }
    // A negative `by` shrinks without a floor: a width of 10 expanded by -6 becomes -2.
    Rect expanded(float by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Padding {
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;

    static Padding all(float p) { return {p, p, p, p}; }
    // The vertical amount comes first, unlike the width-then-height order of Size.
    static Padding symmetric(float vertical, float horizontal) {
        return {vertical, horizontal, vertical, horizontal};
    }
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// 8-bit sRGB colour with straight alpha.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    // Opaque by default, so a default Color is solid black; use transparent() for no colour.
    std::uint8_t a = 255;

    static constexpr Color rgb(std::uint32_t rgb) {
        // The narrowing casts keep the low byte of each shift: 0x336699 becomes 0x33, 0x66, 0x99,
        // and bits above the lowest 24 are dropped.
        return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
    }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    friend bool operator==(Color, Color) = default;
};

// Four corner radii: top left, top right, bottom right, bottom left.
struct Radius {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    static Radius all(float r) { return {r, r, r, r}; }
    bool is_zero() const {
        // Negative radii count as zero, so they too mean square corners.
        return top_left <= 0 && top_right <= 0 && bottom_right <= 0 && bottom_left <= 0;
    }
};

// A uniform scale about the origin followed by a translation: p -> p * scale + translation.
struct Transformation {
    float scale = 1.0f;
    Vector translation;

    static Transformation translate(Vector v) { return {1.0f, v}; }
    // Scales by `s` about `center`, then moves by `offset`.
    static Transformation scale_about(Point center, float s, Vector offset = {}) {
        // The translation cancels the centre's own movement: for x = 10 and s = 2 it is -10, and
        // 10 * 2 - 10 is 10 again.
        return {s, Vector{center.x - s * center.x + offset.x, center.y - s * center.y + offset.y}};
    }
    Point apply(Point p) const {
        return {p.x * scale + translation.x, p.y * scale + translation.y};
    }
    Rect apply(const Rect& r) const {
        // Only the position is translated; the size is just scaled.
        const Point p = apply(r.position());
        return {p.x, p.y, r.width * scale, r.height * scale};
    }
    // Undefined for a zero scale; callers check `is_invertible` first.
    Point inverse(Point p) const {
        return {(p.x - translation.x) / scale, (p.y - translation.y) / scale};
    }
    // NaN is the one value unequal to itself, so the second test rejects it.
    bool is_invertible() const { return scale != 0.0f && scale == scale; }
};

}  // namespace qm::ui
