#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <quillmarsh/ui/geometry.hpp>
#include <quillmarsh/ui/text.hpp>

class QPainter;

namespace qm::ui {

struct Border {
    Color color = Color::transparent();
    float width = 0.0f;
};

// An unblurred copy of a quad drawn under it, moved by the offset.
struct HardShadow {
    Color color;
    Vector offset;
};

// A rectangle with per-corner radii, a fill and a border drawn inside its bounds.
struct Quad {
    Rect bounds;
    Radius radius;
    Border border;
    std::optional<HardShadow> shadow;
};

// An image kept in memory or on disk, decoded once and kept as a pixmap by the renderer's
// cache. PNG and JPEG (anything Qt's image readers take).
class ImageHandle {
  public:
    static ImageHandle from_bytes(std::vector<std::uint8_t> bytes);
    static ImageHandle from_path(std::string path);
    std::uint64_t id() const { return id_; }
    const std::vector<std::uint8_t>& bytes() const { return *bytes_; }
    const std::string& path() const { return *path_; }
    bool is_path() const { return path_ != nullptr; }

  private:
    std::uint64_t id_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::shared_ptr<const std::string> path_;
};

// An SVG document in memory, rasterised per drawn size and kept by the renderer's cache.
class SvgHandle {
  public:
    static SvgHandle from_memory(std::string svg_text);
    std::uint64_t id() const { return id_; }
    const std::string& text() const { return *text_; }

  private:
    std::uint64_t id_ = 0;
    std::shared_ptr<const std::string> text_;
};

class RendererCaches;

// One primitive of a frame as recorded: its area in the window and a digest of its look.
struct DrawnPrimitive {
    Rect bounds;
    std::uint64_t digest = 0;
    friend bool operator==(const DrawnPrimitive&, const DrawnPrimitive&) = default;
};

// The area in which two recorded frames differ (the union of the primitives found in only one
// of them), or nothing when they look the same.
std::optional<Rect> changed_area(std::span<const DrawnPrimitive> before,
                                 std::span<const DrawnPrimitive> after);

// Draws with QPainter; measures and shapes text for layout. One renderer lives as long as
// the window; its caches keep shaped text, decoded images and rasterised SVGs between frames
// and drop what a frame did not use when the frame ends.
//
//     Renderer renderer;
//     QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
//     QPainter painter(&image);
//     renderer.begin_frame(painter);
//     ui.draw(renderer, style, cursor);
//     renderer.end_frame();
class Renderer {
  public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void begin_frame(QPainter& painter);
    // Forgets cache entries this frame did not touch.
    void end_frame();
    bool is_drawing() const { return painter_ != nullptr; }
    QPainter* painter() { return painter_; }

    void fill_quad(const Quad& quad, Color background);
    void fill_paragraph(const Paragraph& paragraph, Point position, Color color, const Rect& clip);
    void draw_image(const ImageHandle& image, const Rect& bounds, float opacity = 1.0f);
    void draw_svg(const SvgHandle& svg, const Rect& bounds, std::optional<Color> tint = {});
    std::optional<Size> image_size(const ImageHandle& image);
    std::optional<Size> svg_size(const SvgHandle& svg);

    // Shapes text (cached by text, fonts, sizes, line height and width).
    Paragraph paragraph(const TextSpec& spec);

    // Draws whatever `draw` draws clipped to `clip`.
    void with_clip(const Rect& clip, const std::function<void()>& draw);
    void with_translation(Vector translation, const std::function<void()>& draw);
    void with_transformation(const Transformation& transformation,
                             const std::function<void()>& draw);

    // Records the primitives a draw pass would paint instead of painting them, so a loop can
    // compare two frames and repaint only the area that changed (see `changed_area`).
    void begin_recording();
    std::vector<DrawnPrimitive> end_recording();
    bool is_recording() const { return recording_.has_value(); }
    // Something that cannot be compared between frames (a canvas drawing): always changed.
    void record_opaque(const Rect& bounds);

    RendererCaches& caches() { return *caches_; }
    // Entries in the text cache (for tests and benchmarks).
    std::size_t cached_paragraphs() const;

  private:
    void record(const Rect& bounds, std::uint64_t digest);

    QPainter* painter_ = nullptr;
    std::unique_ptr<RendererCaches> caches_;
    std::optional<std::vector<DrawnPrimitive>> recording_;
    Transformation recording_transform_;
    std::optional<Rect> recording_clip_;
    std::uint64_t opaque_count_ = 0;
};

}  // namespace qm::ui
