#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/geometry.hpp>
#include <quillmarsh/ui/core/length.hpp>
#include <quillmarsh/ui/core/text.hpp>

// The vocabulary of free-form drawings (canvas programs): outlines, and a frame to fill and
// stroke them on. The renderer provides the frame.
namespace qm::ui {
class ImageHandle;
}

namespace qm::ui::canvas {

// A vector outline built from lines, arcs and shapes.
//
//     Path p;
//     p.rounded_rectangle({0, 0, 36, 36}, Radius::all(10));
class Path {
  public:
    struct Command {
        enum class Op : std::uint8_t {
            MoveTo,
            LineTo,
            ArcTo,
            Rectangle,
            RoundedRectangle,
            Circle,
            Close
        };
        Op op;
        Rect rect;
        Point point;
        // ArcTo: start and sweep in degrees; Circle: the radius.
        float a = 0.0f;
        float b = 0.0f;
        // RoundedRectangle: the radius of each corner.
        Radius radius{};
    };

    Path& move_to(Point p) { return add({Command::Op::MoveTo, {}, p}); }
    Path& line_to(Point p) { return add({Command::Op::LineTo, {}, p}); }
    // An elliptic arc inside `bounds` from `start_degrees`, sweeping `sweep_degrees`
    // (counter-clockwise positive, as on a maths plot).
    Path& arc_to(const Rect& bounds, float start_degrees, float sweep_degrees) {
        return add({Command::Op::ArcTo, bounds, {}, start_degrees, sweep_degrees});
    }
    Path& rectangle(const Rect& r) { return add({Command::Op::Rectangle, r, {}}); }
    // Each corner's radius is held to half the shorter side; a radius of 0 or less gives a
    // square corner.
    Path& rounded_rectangle(const Rect& r, Radius radius) {
        Command c{Command::Op::RoundedRectangle, r, {}};
        c.radius = radius;
        return add(c);
    }
    Path& circle(Point center, float radius) {
        return add({Command::Op::Circle, {}, center, radius});
    }
    Path& close() { return add({Command::Op::Close, {}, {}}); }
    const std::vector<Command>& commands() const { return commands_; }

  private:
    Path& add(Command c) {
        commands_.push_back(c);
        return *this;
    }
    std::vector<Command> commands_;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// How a path is stroked: solid, with butt caps and miter joins unless asked otherwise.
//
//     frame.stroke(outline, ink, {.width = 3, .dash = {8, 6}});
struct Stroke {
    float width = 1.0f;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    // Lengths in pixels drawn and skipped in turn, starting with a drawn one `dash_offset`
    // pixels into the pattern; empty: a solid line.
    std::vector<float> dash{};
    float dash_offset = 0.0f;
};

// What a program draws on: fills, strokes, text and a transformation stack, in the drawing's
// own coordinates (0, 0 at its top-left corner).
class Frame {
  public:
    virtual ~Frame() = default;
    virtual Size size() const = 0;
    Point center() const { return {size().width / 2, size().height / 2}; }
    virtual void fill(const Path& path, Color color) = 0;
    virtual void fill_rectangle(const Rect& r, Color color) = 0;
    virtual void stroke(const Path& path, Color color, const Stroke& stroke) = 0;
    // Text in one line, aligned inside `area`.
    virtual void fill_text(const std::string& text, const Rect& area, Color color, const Font& font,
                           float size_px, Alignment horizontal, Alignment vertical) = 0;
    // A picture stretched over `area`, with the frame's transformation (it turns with the frame).
    virtual void draw_image(const ImageHandle& image, const Rect& area, float opacity) = 0;
    virtual void translate(Vector v) = 0;
    virtual void rotate(float radians) = 0;
    virtual void scale(float s) = 0;
    // Runs `draw` and then restores the transformation it had before.
    virtual void with_save(const std::function<void()>& draw) = 0;
};

// A drawing recorded once, replayed on later frames. Each recording has its own id, so two
// frames that replay the same recording at the same place look the same.
class Picture {
  public:
    virtual ~Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    Size size() const { return size_; }
    std::uint64_t id() const { return id_; }

  protected:
    explicit Picture(Size size);

  private:
    Size size_;
    std::uint64_t id_;
};

}  // namespace qm::ui::canvas
