#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <quillmarsh/ui/core/renderer.hpp>

namespace qm::ui {

// One primitive of a frame as recorded: where it lands in the window (after transformations
// and clips), a digest of its look, and what a reader needs to tell primitives apart.
struct DrawnPrimitive {
    enum class Kind : std::uint8_t { Quad, Text, Image, Svg, Picture, Canvas };
    Kind kind = Kind::Quad;
    Rect bounds;
    std::uint64_t digest = 0;
    // The fill of a quad, the colour of a text, the tint of an SVG.
    Color color = Color::transparent();
    // A quad's border.
    Border border;
    // A text's shaped paragraph.
    std::shared_ptr<const ShapedText> text;

    // Two primitives look the same: same place, same digest.
    bool looks_like(const DrawnPrimitive& other) const {
        return digest == other.digest && bounds == other.bounds;
    }
};

// The area in which two recorded frames differ (the union of the primitives found in only one
// of them, or of those drawn in another order), or nothing when they look the same.
std::optional<Rect> changed_area(std::span<const DrawnPrimitive> before,
                                 std::span<const DrawnPrimitive> after);

// A renderer that records the primitives a draw pass would paint instead of painting them:
// the application loop compares two frames with it and repaints only what changed, and
// tests read what was drawn. Text shaping, picture sizes and recorded drawings come from the
// renderer it measures with.
//
//     RecordingRenderer recording(window.renderer());
//     ui.draw(recording, style, cursor);
//     auto area = changed_area(previous, recording.primitives());
class RecordingRenderer final : public Renderer {
  public:
    explicit RecordingRenderer(Renderer& measure) : measure_(&measure) {
        set_text_defaults(measure.text_defaults());
    }

    const std::vector<DrawnPrimitive>& primitives() const { return primitives_; }
    std::vector<DrawnPrimitive> take() { return std::move(primitives_); }

    Paragraph paragraph(const TextSpec& spec) override { return measure_->paragraph(spec); }
    std::optional<Size> image_size(const ImageHandle& image) override {
        return measure_->image_size(image);
    }
    std::optional<Size> svg_size(const SvgHandle& svg) override { return measure_->svg_size(svg); }
    std::shared_ptr<const canvas::Picture> record_picture(
        Size size, const std::function<void(canvas::Frame&)>& draw) override {
        return measure_->record_picture(size, draw);
    }

    void fill_quad(const Quad& quad, Color background) override;
    void fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                        const Rect& clip) override;
    void draw_image(const ImageHandle& image, const Rect& bounds, float opacity) override;
    void draw_svg(const SvgHandle& svg, const Rect& bounds, std::optional<Color> tint) override;
    // A drawing that is not kept cannot be compared between frames: it always counts as
    // changed.
    void draw_canvas(const Rect& bounds, const std::function<void(canvas::Frame&)>& draw) override;
    void draw_picture(const canvas::Picture& picture, Point position) override;
    void with_clip(const Rect& clip, const std::function<void()>& draw) override;
    void with_transformation(const Transformation& transformation,
                             const std::function<void()>& draw) override;

  private:
    void record(DrawnPrimitive primitive);

    Renderer* measure_;
    std::vector<DrawnPrimitive> primitives_;
    Transformation transform_;
    std::optional<Rect> clip_;
};

}  // namespace qm::ui
