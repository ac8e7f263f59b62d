#pragma once

// Canvas drawings as geometry: a frame that records what a drawing does instead of painting it
// (every fill, stroke, text and picture with the transformation it was drawn under, in the
// canvas's coordinates), and a renderer that runs every canvas drawing of a view on such
// frames, so tests read what a canvas program drew without comparing pixels.
//
//     FrameRecorder frame({200, 26});
//     program.paint(frame, /*dark=*/false);
//     EXPECT_EQ(frame.ops[1].kind, Drawn::Kind::Fill);
//
//     CanvasRecorder canvases(sim.renderer());
//     sim.interface().draw(canvases, sim.style(), sim.cursor());
//     EXPECT_EQ(canvases.drawings.size(), 1u);

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/drawing.hpp>
#include <quillmarsh/ui/core/renderer.hpp>

namespace qm::ui::testing {

// p -> (a x + c y + e, b x + d y + f)
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Point map(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // The turn in radians (clockwise on screen).
    float angle() const { return std::atan2(b, a); }
};

struct Drawn {
    enum class Kind { Fill, FillRectangle, Stroke, Text, Image };
    Kind kind = Kind::Fill;
    canvas::Path path{};
    Rect rect{};
    Color color{};
    canvas::Stroke stroke{};
    std::string text{};
    Font font{};
    float size_px = 0;
    std::optional<std::uint64_t> image{};
    Affine transform{};

    // The first command of the path (most drawings use one shape per call).
    const canvas::Path::Command& shape(std::size_t i = 0) const { return path.commands().at(i); }
};

class FrameRecorder final : public canvas::Frame {
  public:
    explicit FrameRecorder(Size size) : size_(size) {}

    std::vector<Drawn> ops;

    Size size() const override { return size_; }
    void fill(const canvas::Path& path, Color color) override {
        ops.push_back({.kind = Drawn::Kind::Fill, .path = path, .color = color, .transform = m_});
    }
    void fill_rectangle(const Rect& r, Color color) override {
        ops.push_back(
            {.kind = Drawn::Kind::FillRectangle, .rect = r, .color = color, .transform = m_});
    }
    void stroke(const canvas::Path& path, Color color, const canvas::Stroke& stroke) override {
        ops.push_back({.kind = Drawn::Kind::Stroke,
                       .path = path,
                       .color = color,
                       .stroke = stroke,
                       .transform = m_});
    }
    void fill_text(const std::string& text, const Rect& area, Color color, const Font& font,
                   float size_px, Alignment, Alignment) override {
        ops.push_back({.kind = Drawn::Kind::Text,
                       .rect = area,
                       .color = color,
                       .text = text,
                       .font = font,
                       .size_px = size_px,
                       .transform = m_});
    }
    void draw_image(const ImageHandle& image, const Rect& area, float) override {
        ops.push_back(
            {.kind = Drawn::Kind::Image, .rect = area, .image = image.id(), .transform = m_});
    }
    void translate(Vector v) override {
        m_.e += m_.a * v.x + m_.c * v.y;
        m_.f += m_.b * v.x + m_.d * v.y;
    }
    void rotate(float radians) override {
        const float cs = std::cos(radians);
        const float sn = std::sin(radians);
        const Affine m = m_;
        m_.a = m.a * cs + m.c * sn;
        m_.b = m.b * cs + m.d * sn;
        m_.c = -m.a * sn + m.c * cs;
        m_.d = -m.b * sn + m.d * cs;
    }
    void scale(float s) override {
        m_.a *= s;
        m_.b *= s;
        m_.c *= s;
        m_.d *= s;
    }
    void with_save(const std::function<void()>& draw) override {
        const Affine saved = m_;
        draw();
        m_ = saved;
    }

  private:
    Size size_;
    Affine m_;
};

// A drawing recorded by `CanvasRecorder`, replayed where it is drawn.
class RecordedDrawing final : public canvas::Picture {
  public:
    RecordedDrawing(Size size, std::vector<Drawn> ops) : Picture(size), ops_(std::move(ops)) {}
    const std::vector<Drawn>& ops() const { return ops_; }

  private:
    std::vector<Drawn> ops_;
};

// One canvas drawing as drawn: where, and what.
struct DrawnCanvas {
    Rect bounds;
    std::vector<Drawn> ops;
};

// A renderer that keeps the canvas drawings of a frame (recorded or not) as geometry and
// paints nothing else; it measures text and pictures with `measure`.
class CanvasRecorder final : public Renderer {
  public:
    explicit CanvasRecorder(Renderer& measure) : measure_(&measure) {
        set_text_defaults(measure.text_defaults());
    }

    std::vector<DrawnCanvas> drawings;
    // How many drawings were recorded for replaying (cached drawings count once).
    std::size_t recorded = 0;

    Paragraph paragraph(const TextSpec& spec) override { return measure_->paragraph(spec); }
    std::optional<Size> image_size(const ImageHandle& image) override {
        return measure_->image_size(image);
    }
    std::optional<Size> svg_size(const SvgHandle& svg) override { return measure_->svg_size(svg); }
    void fill_quad(const Quad&, Color) override {}
    void fill_paragraph(const Paragraph&, Point, Color, const Rect&) override {}
    void draw_image(const ImageHandle&, const Rect&, float) override {}
    void draw_svg(const SvgHandle&, const Rect&, std::optional<Color>) override {}
    void draw_canvas(const Rect& bounds, const std::function<void(canvas::Frame&)>& draw) override {
        FrameRecorder frame(bounds.size());
        draw(frame);
        drawings.push_back({bounds, std::move(frame.ops)});
    }
    std::shared_ptr<const canvas::Picture> record_picture(
        Size size, const std::function<void(canvas::Frame&)>& draw) override {
        FrameRecorder frame(size);
        draw(frame);
        ++recorded;
        return std::make_shared<RecordedDrawing>(size, std::move(frame.ops));
    }
    void draw_picture(const canvas::Picture& picture, Point position) override {
        if (const auto* recorded_drawing = dynamic_cast<const RecordedDrawing*>(&picture)) {
            drawings.push_back(
                {{position.x, position.y, picture.size().width, picture.size().height},
                 recorded_drawing->ops()});
        }
    }
    void with_clip(const Rect&, const std::function<void()>& draw) override { draw(); }
    void with_transformation(const Transformation&, const std::function<void()>& draw) override {
        draw();
    }

  private:
    Renderer* measure_;
};

}  // namespace qm::ui::testing
