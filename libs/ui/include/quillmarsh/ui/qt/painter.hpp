#pragma once

#include <memory>

#include <quillmarsh/ui/core/renderer.hpp>

class QPainter;

namespace qm::ui {

class RendererCaches;

// Draws with QPainter and shapes text with Qt's text layout. One renderer lives as long as
// the window; its caches keep shaped text, decoded images, rasterised SVGs and quads between
// frames and drop what a frame did not use when the frame ends. Outside a frame it still
// measures and shapes; drawing calls then do nothing.
//
//     QtRenderer renderer;
//     QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
//     QPainter painter(&image);
//     renderer.begin_frame(painter);
//     ui.draw(renderer, style, cursor);
//     renderer.end_frame();
class QtRenderer final : public Renderer {
  public:
    QtRenderer();
    ~QtRenderer() override;
    QtRenderer(const QtRenderer&) = delete;
    QtRenderer& operator=(const QtRenderer&) = delete;

    void begin_frame(QPainter& painter);
    // Forgets cache entries this frame did not touch.
    void end_frame();
    bool is_drawing() const { return painter_ != nullptr; }

    Paragraph paragraph(const TextSpec& spec) override;
    std::optional<Size> image_size(const ImageHandle& image) override;
    std::optional<Size> svg_size(const SvgHandle& svg) override;
    void fill_quad(const Quad& quad, Color background) override;
    void fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                        const Rect& clip) override;
    void draw_image(const ImageHandle& image, const Rect& bounds, float opacity) override;
    void draw_svg(const SvgHandle& svg, const Rect& bounds, std::optional<Color> tint) override;
    void draw_canvas(const Rect& bounds, const std::function<void(canvas::Frame&)>& draw) override;
    std::shared_ptr<const canvas::Picture> record_picture(
        Size size, const std::function<void(canvas::Frame&)>& draw) override;
    void draw_picture(const canvas::Picture& picture, Point position) override;
    void with_clip(const Rect& clip, const std::function<void()>& draw) override;
    void with_transformation(const Transformation& transformation,
                             const std::function<void()>& draw) override;

    // Entries in the text cache (for tests and benchmarks).
    std::size_t cached_paragraphs() const;

  private:
    QPainter* painter_ = nullptr;
    std::unique_ptr<RendererCaches> caches_;
};

}  // namespace qm::ui
