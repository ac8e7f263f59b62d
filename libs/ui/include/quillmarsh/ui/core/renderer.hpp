#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/drawing.hpp>
#include <quillmarsh/ui/core/geometry.hpp>
#include <quillmarsh/ui/core/text.hpp>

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
// cache: an encoded file (PNG, JPEG: anything Qt's image readers take) or pixels already
// decoded. Every handle takes a new id from one process-wide counter, so the cache never
// mistakes a new picture for an old one.
//
//     ImageHandle::from_rgba(160, 160, std::move(avatar_pixels))
class ImageHandle {
  public:
    static ImageHandle from_bytes(std::vector<std::uint8_t> bytes);
    static ImageHandle from_path(std::string path);
    // `width` x `height` pixels of 4 bytes (red, green, blue, straight alpha), rows from top
    // to bottom. A buffer of another length draws nothing, like an undecodable file.
    static ImageHandle from_rgba(std::uint32_t width, std::uint32_t height,
                                 std::vector<std::uint8_t> rgba);
    std::uint64_t id() const { return id_; }
    // The encoded file, or the pixels of a decoded picture.
    const std::vector<std::uint8_t>& bytes() const { return *bytes_; }
    const std::string& path() const { return *path_; }
    bool is_path() const { return path_ != nullptr; }
    bool is_rgba() const { return rgba_; }
    // The decoded picture's size; 0 for the other kinds.
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    std::uint64_t id_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::shared_ptr<const std::string> path_;
    bool rgba_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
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

// What widgets draw with and measure text by: QPainter on the window (`QtRenderer`), or a
// recording of the primitives for comparing frames and for tests (`RecordingRenderer`).
// Everything runs on the GUI thread.
class Renderer {
  public:
    virtual ~Renderer() = default;

    // The font and size of text that names none; a font with an empty family takes the
    // default family when it is shaped.
    const TextDefaults& text_defaults() const { return text_defaults_; }
    void set_text_defaults(TextDefaults defaults) { text_defaults_ = std::move(defaults); }
    // Tells renderers apart for as long as the process runs (an address may be taken again by
    // a later one): what one renderer shaped is kept for that renderer alone.
    std::uint64_t identity() const { return identity_; }

    // Shapes text (cached by text, fonts, sizes, line height and width).
    virtual Paragraph paragraph(const TextSpec& spec) = 0;
    virtual std::optional<Size> image_size(const ImageHandle& image) = 0;
    virtual std::optional<Size> svg_size(const SvgHandle& svg) = 0;

    virtual void fill_quad(const Quad& quad, Color background) = 0;
    virtual void fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                                const Rect& clip) = 0;
    virtual void draw_image(const ImageHandle& image, const Rect& bounds, float opacity) = 0;
    // An optional tint replaces the picture's colours.
    virtual void draw_svg(const SvgHandle& svg, const Rect& bounds, std::optional<Color> tint) = 0;
    // A free-form drawing straight onto the frame at `bounds`, not kept.
    virtual void draw_canvas(const Rect& bounds,
                             const std::function<void(canvas::Frame&)>& draw) = 0;
    // Records a free-form drawing of `size` for replaying with `draw_picture`.
    virtual std::shared_ptr<const canvas::Picture> record_picture(
        Size size, const std::function<void(canvas::Frame&)>& draw) = 0;
    virtual void draw_picture(const canvas::Picture& picture, Point position) = 0;

    // Draws whatever `draw` draws clipped to `clip`.
    virtual void with_clip(const Rect& clip, const std::function<void()>& draw) = 0;
    virtual void with_transformation(const Transformation& transformation,
                                     const std::function<void()>& draw) = 0;
    void with_translation(Vector translation, const std::function<void()>& draw) {
        with_transformation(Transformation::translate(translation), draw);
    }

  private:
    static std::uint64_t next_identity();

    TextDefaults text_defaults_;
    std::uint64_t identity_ = next_identity();
};

}  // namespace qm::ui
