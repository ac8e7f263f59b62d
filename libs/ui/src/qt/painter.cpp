/*
 * Draws quads, shaped text, images and SVGs through a QPainter lent to the renderer between
 * begin_frame and end_frame, and answers size queries that need no painter. Draw calls look up
 * finished results in a shared RendererCaches under keys that describe the request, build what is
 * absent, and stamp the entry with the current frame number. Small quads and text under a
 * translation-only transform are rendered once into an image and then copied at whole device
 * pixels; scaled or rotated painters take the direct path. end_frame lets go of the painter and
 * drops the entries that went without a stamp during the frame, so a cached result lives for as
 * long as it keeps being used.
 */
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <tuple>

#include <quillmarsh/ui/qt/painter.hpp>

#include "qt/renderer_caches.hpp"

namespace qm::ui {

namespace {

QColor to_qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

QRectF to_qrect(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

// A rectangle with four corner radii, each limited to half the shorter side.
QPainterPath rounded_path(const Rect& r, Radius radius) {
    QPainterPath path;
    // A 100 by 20 rectangle asked for radius 50 gets limit 10, so its short ends become half
    // circles. A negative size gives limit 0, which keeps the range passed to std::clamp in order,
    // and a radius that is not finite counts as 0.
    const float limit = std::max(0.0f, std::min(r.width, r.height) / 2.0f);
    auto clamp = [limit](float v) { return std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, limit); };
    const float tl = clamp(radius.top_left);
    const float tr = clamp(radius.top_right);
    const float br = clamp(radius.bottom_right);
    const float bl = clamp(radius.bottom_left);
    if (tl + tr + br + bl <= 0.0f) {
        path.addRect(to_qrect(r));
        return path;
    }
    // The outline runs clockwise from the end of the top-left corner. Qt measures arc angles
    // anticlockwise from three o'clock, hence the negative sweeps: the top-right arc starts at 90
    // degrees, the top, and turns to 0, the right. A zero radius skips its arc, and the two edges
    // meet in a point.
    path.moveTo(r.x + tl, r.y);
    path.lineTo(r.right() - tr, r.y);
    if (tr > 0) {
        path.arcTo(r.right() - 2 * tr, r.y, 2 * tr, 2 * tr, 90, -90);
    }
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) {
        path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    }
    path.lineTo(r.x + bl, r.bottom());
    if (bl > 0) {
        path.arcTo(r.x, r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    }
    path.lineTo(r.x, r.y + tl);
    if (tl > 0) {
        path.arcTo(r.x, r.y, 2 * tl, 2 * tl, 180, -90);
    }
    path.closeSubpath();
    return path;
}

// Radii for an outline moved inwards by a border, so that the inner and outer curves share their
// centres: radius 8 inside a border of 3 becomes 5, while radius 2 becomes a square corner.
Radius inset_radius(Radius r, float by) {
    auto in = [by](float v) { return std::max(0.0f, v - by); };
    return {in(r.top_left), in(r.top_right), in(r.bottom_right), in(r.bottom_left)};
}

// FNV-1a, 64 bits.
std::uint64_t digest_of_key(const std::string& key) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : key) {
        // The cast keeps bytes of 128 and above in the range 0 to 255. Where char is signed they
        // would otherwise extend to negative numbers and flip the upper bits of the hash as well.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

void append(std::string& key, const void* data, std::size_t size) {
    key.append(static_cast<const char*>(data), size);
}

// Appends the bytes of the value as they lie in memory. This suits plain values without pointers
// or padding, because equal values must give equal bytes for a lookup to succeed. The keys have
// meaning only inside the running process.
template <typename T>
void append_value(std::string& key, const T& value) {
    append(key, &value, sizeof(value));
}

// The default family is written out in place of an empty one, so text that names it and text that
// relies on it share an entry, and a changed default leads to a new key. The zero byte ends the
// name before the fixed-size fields.
void append_font(std::string& key, const Font& font, const std::string& default_family) {
    key += font.family.empty() ? default_family : font.family;
    key += '\0';
    append_value(key, font.weight);
    append_value(key, font.italic);
}

// Everything that affects shaping has to be in this key, since two specs with equal keys share one
// paragraph. The colour passed to fill_paragraph is absent because it is applied when drawing.
std::string paragraph_key(const TextSpec& spec, const std::string& default_family) {
    std::string key;
    append_font(key, spec.font, default_family);
    append_value(key, spec.size_px);
    append_value(key, spec.line_height.value);
    append_value(key, spec.line_height.absolute);
    append_value(key, spec.wrapping);
    append_value(key, spec.align);
    // Width matters only when lines wrap.
    const float width = spec.wrapping != Wrapping::None ? spec.max_width : 0.0f;
    append_value(key, width);
    for (const auto& span : spec.spans) {
        // The length in front of the text keeps span borders distinct: "ab" followed by "c" must
        // not give the same key as "a" followed by "bc".
        append_value(key, span.text.size());
        key += span.text;
        key += span.font ? '\1' : '\0';
        if (span.font) {
            append_font(key, *span.font, default_family);
        }
        append_value(key, span.size_px.value_or(-1.0f));
        // An absent colour is written as four zero bytes, the same as an explicit transparent
        // black; the flag after it tells the two apart.
        const Color c = span.color.value_or(Color{0, 0, 0, 0});
        append_value(key, c);
        key += span.color ? '\1' : '\0';
        key += span.underline ? '\1' : '\0';
    }
    return key;
}

}  // namespace

// Entries used since the last call carry the current frame number and stay; older ones go. The
// number rises after the sweeps, so a survivor must be used again before the next call. References
// and pointers into an erased entry dangle, so none may be kept across this call.
void RendererCaches::trim() {
    auto sweep = [this](auto& map) {
        std::erase_if(map, [this](const auto& item) { return item.second.frame < frame; });
    };
    sweep(paragraphs);
    sweep(images);
    sweep(svgs);
    sweep(svg_rasters);
    sweep(quads);
    sweep(pictures);
    sweep(placed_svgs);
    ++frame;
}

QtRenderer::QtRenderer() : caches_(std::make_unique<RendererCaches>()) {}
// Defined where RendererCaches is a complete type, which unique_ptr needs in order to delete it.
QtRenderer::~QtRenderer() = default;

// The painter is borrowed, not owned, and has to stay alive and active until end_frame. Without
// one the fill and draw methods return at once, while paragraph, image_size and svg_size still
// work and fill the caches.
void QtRenderer::begin_frame(QPainter& painter) {
    painter_ = &painter;
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Lookups made after this point carry the new frame number, so measuring between two frames counts
// towards the next one.
void QtRenderer::end_frame() {
    painter_ = nullptr;
    caches_->trim();
}

std::size_t QtRenderer::cached_paragraphs() const {
    return caches_->paragraphs.size();
}

namespace {

// Paints from back to front: the shadow as a solid, shifted copy of the outline, then background
// and border. Both fill_quad paths end here, directly or through a raster.
void paint_quad(QPainter& p, const Quad& quad, Color background) {
    const QPainterPath outer = rounded_path(quad.bounds, quad.radius);
    if (quad.shadow && quad.shadow->color.a > 0) {
        p.fillPath(outer.translated(quad.shadow->offset.x, quad.shadow->offset.y),
                   to_qcolor(quad.shadow->color));
    }
    // The border is at most half the shorter side, so the inner outline cannot turn inside out: a
    // 10 by 6 quad with a border of 5 gets 3.
    const float width =
        std::min(quad.border.width, std::min(quad.bounds.width, quad.bounds.height) / 2);
    const bool has_border = width > 0 && quad.border.color.a > 0;
    if (!has_border) {
        if (background.a > 0) {
            p.fillPath(outer, to_qcolor(background));
        }
        return;
    }
    const QPainterPath inner =
        rounded_path(quad.bounds.expanded(-width), inset_radius(quad.radius, width));
    if (background.a == 255) {
        // An opaque fill hides whatever lies under it: the border colour fills the whole
        // shape and the background the inside, which is cheaper than filling a ring.
        p.fillPath(outer, to_qcolor(quad.border.color));
        p.fillPath(inner, to_qcolor(background));
        return;
    }
    if (background.a > 0) {
        p.fillPath(outer, to_qcolor(background));
    }
    // With odd-even filling, points between the two outlines are inside one shape and get painted,
    // while points within the inner one are inside both and stay clear. A see-through background
    // therefore keeps its own colour in the middle, and the border blends over it only along the
    // rim.
    QPainterPath ring = outer;
    ring.addPath(inner);
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, to_qcolor(quad.border.color));
}

// Paragraphs up to this many pixels are drawn from a raster kept with the shaped text.
constexpr float kCachedTextMaxArea = 800.0f * 200.0f;
// Margin on each side of a text raster; fill_paragraph adds it when drawing into the raster and
// subtracts it again when placing the copy.
constexpr int kRasterBleedPx = 4;
constexpr std::size_t kRastersPerParagraph = 8;

// Quads up to this many pixels are drawn from a cached raster when the painter only
// translates.
constexpr float kCachedQuadMaxArea = 600.0f * 400.0f;

// Quarter-pixel steps keep the key small while antialiased edges stay exact enough.
int quarter(float v) {
    return static_cast<int>(std::lround(v * 4.0f));
}

// The position enters only as the fractions fx and fy, so equal quads in different places, or one
// quad moved by whole pixels, share a raster. What paint_quad reads must be represented here, or a
// quad would be shown with another one's looks.
std::string quad_key(const Quad& quad, Color background, float fx, float fy) {
    std::string key;
    for (float v : {quad.bounds.width, quad.bounds.height, fx, fy, quad.radius.top_left,
                    quad.radius.top_right, quad.radius.bottom_right, quad.radius.bottom_left,
                    quad.border.width}) {
        append_value(key, quarter(v));
    }
    append_value(key, background);
    append_value(key, quad.border.color);
    // A quad with a shadow gets a longer key, which keeps it apart from the same quad without one.
    if (quad.shadow) {
        append_value(key, quad.shadow->color);
        append_value(key, quarter(quad.shadow->offset.x));
        append_value(key, quarter(quad.shadow->offset.y));
    }
    return key;
}

}  // namespace

// Qt 6's raster engine hands the rows of a blit of 96 rows or more to its thread pool and waits
// for them; for rasters of this size handing out the work costs far more than the blend (a
// 224-row card face: 54 us instead of 22 on one core, ten times that spread over busy cores).
// Taller rasters are drawn in bands below that height, which paints the same pixels.
constexpr int kBlitBandRows = 95;

// Copies an image with its top-left corner at the given point in painter coordinates. Callers
// choose a point that lands on a whole device pixel, so the copy needs no resampling.
void blit(QPainter& p, QPointF at, const QImage& image) {
    if (image.height() <= kBlitBandRows) {
        p.drawImage(at, image);
        return;
    }
    // A height of 224 gives bands of 95, 95 and 34 rows; they meet without overlap, so translucent
    // pixels are not blended twice.
    for (int y = 0; y < image.height(); y += kBlitBandRows) {
        const int rows = std::min(kBlitBandRows, image.height() - y);
        p.drawImage(at + QPointF(0, y), image, QRectF(0, y, image.width(), rows));
    }
}

void QtRenderer::fill_quad(const Quad& quad, Color background) {
    if (painter_ == nullptr || quad.bounds.width <= 0 || quad.bounds.height <= 0) {
        return;
    }
    QPainter& p = *painter_;
    const QTransform& t = p.worldTransform();
    // A raster is valid only where one unit is one device pixel, which rules out scaling, rotation
    // and a device pixel ratio other than 1. Quads with square corners are filled directly, and so
    // are those above 240000 square pixels.
    const bool cacheable =
        t.type() <= QTransform::TxTranslate && p.device()->devicePixelRatioF() == 1.0 &&
        quad.bounds.width * quad.bounds.height <= kCachedQuadMaxArea && !quad.radius.is_zero();
    if (!cacheable) {
        paint_quad(p, quad, background);
        return;
    }
    // The raster covers the quad and its shadow, with the quad's sub-pixel position kept.
    const float dx = static_cast<float>(t.dx());
    const float dy = static_cast<float>(t.dy());
    const Vector shadow = quad.shadow ? quad.shadow->offset : Vector{};
    // A shadow that falls to the left or upwards moves the raster's origin with it. For a quad at
    // x 10.25, no translation and a shadow offset of -4, left is -4, device_x is 6.25 and fx is
    // 0.25. The quad is painted at 0.25 + 4 = 4.25 inside the raster, which is placed at 6, and so
    // lands on 10.25 again.
    const float left = std::min(0.0f, shadow.x);
    const float top = std::min(0.0f, shadow.y);
    const float device_x = quad.bounds.x + dx + left;
    const float device_y = quad.bounds.y + dy + top;
    const float fx = device_x - std::floor(device_x);
    const float fy = device_y - std::floor(device_y);
    std::string key = quad_key(quad, background, fx, fy);
    auto it = caches_->quads.find(key);
    if (it == caches_->quads.end()) {
        // The shadow widens the raster by its offset, whichever way it points. A width of 50 with
        // fx 0.25 and an offset of -4 gives 55 after rounding up, plus one spare pixel.
        const int w = static_cast<int>(std::ceil(fx + quad.bounds.width + std::fabs(shadow.x))) + 1;
        const int h =
            static_cast<int>(std::ceil(fy + quad.bounds.height + std::fabs(shadow.y))) + 1;
        QImage raster(w, h, QImage::Format_ARGB32_Premultiplied);
        raster.fill(Qt::transparent);
        QPainter rp(&raster);
        rp.setRenderHint(QPainter::Antialiasing, true);
        Quad local = quad;
        local.bounds.x = fx - left;
        local.bounds.y = fy - top;
        paint_quad(rp, local, background);
        rp.end();
        it = caches_->quads
                 .emplace(std::move(key), RendererCaches::Entry<QImage>{std::move(raster), 0})
                 .first;
    }
    // Set for found and new entries alike; this stamp is what carries the entry through the next
    // trim.
    it->second.frame = caches_->frame;
    // The painter adds its translation to the point, so it is subtracted here to arrive at the
    // whole device pixel.
    blit(p, QPointF(std::floor(device_x) - dx, std::floor(device_y) - dy), it->second.value);
}

// Shapes the text on the first request for a key and hands out the stored result afterwards, so
// measuring and drawing the same spec share one shaping pass.
Paragraph QtRenderer::paragraph(const TextSpec& spec) {
    const std::string& default_family = text_defaults().font.family;
    std::string key = paragraph_key(spec, default_family);
    auto it = caches_->paragraphs.find(key);
    if (it == caches_->paragraphs.end()) {
        auto impl = std::make_shared<ParagraphImpl>(spec, default_family);
        // Computed before the key is moved into the map, after which its contents can no longer be
        // relied on.
        impl->digest_value = digest_of_key(key);
        it = caches_->paragraphs
                 .emplace(std::move(key),
                          RendererCaches::Entry<std::shared_ptr<const ParagraphImpl>>{
                              std::move(impl), 0})
                 .first;
    }
    it->second.frame = caches_->frame;
    return Paragraph(it->second.value);
}

void QtRenderer::fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                                const Rect& clip) {
    if (painter_ == nullptr) {
        return;
    }
    const Size size = paragraph.size();
    const Rect covered{position.x, position.y, size.width, size.height};
    // Paragraphs wholly outside the clip are skipped before any painter state changes.
    if (!covered.intersects(clip)) {
        return;
    }
    QPainter& p = *painter_;
    const bool needs_clip = covered.intersection(clip) != covered;
    if (needs_clip) {
        p.save();
        p.setClipRect(to_qrect(clip), Qt::IntersectClip);
    }
    const QColor base = to_qcolor(color);
    // Text shaped by another text system cannot be drawn here.
    const auto* shaped = dynamic_cast<const ParagraphImpl*>(&paragraph.shaped());
    if (shaped == nullptr) {
        return;
    }
    const ParagraphImpl& impl = *shaped;
    // Runs with a colour of their own keep it and the rest take the base colour. Apart from the
    // paragraph itself, a raster therefore depends just on the base colour and the sub-pixel
    // position, which form its key.
    auto draw_runs = [&](QPainter& target, QPointF origin) {
        for (const auto& run : impl.runs) {
            target.setPen(run.color.value_or(base));
            target.drawGlyphRun(origin, run.glyphs);
        }
    };
    const QTransform& t = p.worldTransform();
    const float area = size.width * size.height;
    if (t.type() > QTransform::TxTranslate || p.device()->devicePixelRatioF() != 1.0 || area <= 0 ||
        area > kCachedTextMaxArea) {
        draw_runs(p, QPointF(position.x, position.y));
    } else {
        // Drawn once per colour and sub-pixel position, then copied.
        // Positions snapped to quarter pixels: the whole pixel and the quarter within it.
        const double snapped_x = std::round((position.x + t.dx()) * 4) / 4;
        const double snapped_y = std::round((position.y + t.dy()) * 4) / 4;
        // Position 10.6 snaps to 10.5, giving device_x 10 and qx 2. Floor keeps the quarter
        // positive to the left of zero: -0.3 snaps to -0.25, giving -1 and 3. Quarters are exact
        // in binary, so the casts below lose nothing.
        const double device_x = std::floor(snapped_x);
        const double device_y = std::floor(snapped_y);
        const int qx = static_cast<int>((snapped_x - device_x) * 4);
        const int qy = static_cast<int>((snapped_y - device_y) * 4);
        // A paragraph drawn in ever new colours (a fading label) keeps only its latest few.
        if (impl.rasters.size() >= kRastersPerParagraph &&
            impl.rasters.find({base.rgba(), qx, qy}) == impl.rasters.end()) {
            // All rasters go at once when a ninth combination arrives. Quarter positions count
            // towards the limit as well as colours.
            impl.rasters.clear();
        }
        auto [it, fresh] = impl.rasters.try_emplace({base.rgba(), qx, qy});
        if (fresh) {
            // Glyphs may reach a little outside the line boxes (accents, descenders).
            QImage raster(static_cast<int>(std::ceil(size.width)) + 2 * kRasterBleedPx + 1,
                          static_cast<int>(std::ceil(size.height)) + 2 * kRasterBleedPx + 1,
                          QImage::Format_ARGB32_Premultiplied);
            raster.fill(Qt::transparent);
            QPainter rp(&raster);
            // The hints come from the target painter so that the copied text is smoothed like text
            // drawn directly.
            rp.setRenderHints(p.renderHints());
            draw_runs(rp, QPointF(kRasterBleedPx + qx / 4.0, kRasterBleedPx + qy / 4.0));
            rp.end();
            it->second = std::move(raster);
        }
        // Taking off the margin puts the glyph origin back in place: with device_x 10 the raster
        // goes to 6, and the text inside it starts at 4.5, which makes 10.5.
        blit(p, QPointF(device_x - kRasterBleedPx - t.dx(), device_y - kRasterBleedPx - t.dy()),
             it->second);
    }
    if (needs_clip) {
        p.restore();
    }
}

namespace {

// Straight-alpha RGBA rows, copied into the pixmap; a buffer that does not match the size gives
// the null pixmap of an undecodable file.
QPixmap pixmap_of_rgba(const ImageHandle& image) {
    const std::uint64_t w = image.width();
    const std::uint64_t h = image.height();
    const auto& pixels = image.bytes();
    // With both sides limited to a quarter of the int range, the casts and the row length in bytes
    // fit an int, and w * h * 4 stays below 2^61, so the size comparison cannot wrap around.
    constexpr std::uint64_t kLargest = std::numeric_limits<int>::max() / 4;
    if (w == 0 || h == 0 || w > kLargest || h > kLargest || pixels.size() != w * h * 4) {
        return {};
    }
    // The view borrows the handle's bytes without copying them; fromImage then makes a pixmap that
    // no longer depends on them.
    const QImage view(pixels.data(), static_cast<int>(w), static_cast<int>(h),
                      static_cast<qsizetype>(w * 4), QImage::Format_RGBA8888);
    return QPixmap::fromImage(view);
}

// Parses the document once per id, so an id has to stand for the same text throughout. A document
// that fails to parse is kept too, and callers must check isValid. The reference holds until the
// entry is trimmed.
QSvgRenderer& cached_svg(RendererCaches& caches, const SvgHandle& svg) {
    auto it = caches.svgs.find(svg.id());
    if (it == caches.svgs.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(QByteArray::fromStdString(svg.text()));
        it = caches.svgs
                 .emplace(
                     svg.id(),
                     RendererCaches::Entry<std::shared_ptr<QSvgRenderer>>{std::move(renderer), 0})
                 .first;
    }
    it->second.frame = caches.frame;
    return *it->second.value;
}

}  // namespace

// A failed load is stored as a null pixmap, so a missing or damaged image is not tried again while
// it stays in use. A file that changes on disk is likewise not read again until its entry has been
// dropped. The reference holds until then.
const QPixmap& cached_pixmap(RendererCaches& caches, const ImageHandle& image) {
    auto it = caches.images.find(image.id());
    if (it == caches.images.end()) {
        QPixmap pixmap;
        if (image.is_path()) {
            pixmap.load(QString::fromStdString(image.path()));
        } else if (image.is_rgba()) {
            pixmap = pixmap_of_rgba(image);
        } else {
            const auto& bytes = image.bytes();
            pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
        }
        it = caches.images.emplace(image.id(), RendererCaches::Entry<QPixmap>{std::move(pixmap), 0})
                 .first;
    }
    it->second.frame = caches.frame;
    return it->second.value;
}

// Size in pixels of the decoded image, or nothing if it could not be loaded. This decodes the
// whole image, and a draw in the same frame reuses the result.
std::optional<Size> QtRenderer::image_size(const ImageHandle& image) {
    const QPixmap& pixmap = cached_pixmap(*caches_, image);
    if (pixmap.isNull()) {
        return std::nullopt;
    }
    return Size{static_cast<float>(pixmap.width()), static_cast<float>(pixmap.height())};
}

std::optional<Size> QtRenderer::svg_size(const SvgHandle& svg) {
    QSvgRenderer& renderer = cached_svg(*caches_, svg);
    if (!renderer.isValid()) {
        return std::nullopt;
    }
    const QSizeF size = renderer.defaultSize();
    return Size{static_cast<float>(size.width()), static_cast<float>(size.height())};
}

void QtRenderer::draw_image(const ImageHandle& image, const Rect& bounds, float opacity) {
    if (painter_ == nullptr) {
        return;
    }
    const QPixmap& pixmap = cached_pixmap(*caches_, image);
    if (pixmap.isNull()) {
        return;
    }
    const qreal previous = painter_->opacity();
    // Multiplied with the opacity already set, so nested fading adds up: 0.5 within 0.5 paints at
    // 0.25. The old value is put back afterwards.
    painter_->setOpacity(previous * std::clamp(opacity, 0.0f, 1.0f));
    painter_->drawPixmap(to_qrect(bounds), pixmap, QRectF(pixmap.rect()));
    painter_->setOpacity(previous);
}

// Works in two stages: the document is rendered at device size, then that raster is drawn into the
// bounds. Where the painter merely translates, the outcome of the second stage is cached as well.
void QtRenderer::draw_svg(const SvgHandle& svg, const Rect& bounds, std::optional<Color> tint) {
    if (painter_ == nullptr || bounds.width <= 0 || bounds.height <= 0) {
        return;
    }
    QSvgRenderer& renderer = cached_svg(*caches_, svg);
    if (!renderer.isValid()) {
        return;
    }
    // Rasterised at the size it covers on the device, so scaled layers stay sharp.
    const QTransform& t = painter_->worldTransform();
    // The root of the determinant is the average scale of the transform: doubling both axes gives
    // 4 and so 2, and a pure rotation gives 1. Bounds of 24 at scale 1.5 yield a raster of 36
    // pixels.
    const qreal scale =
        std::sqrt(std::abs(t.determinant())) * painter_->device()->devicePixelRatioF();
    const int w = std::max(1, static_cast<int>(std::ceil(bounds.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(bounds.height * scale)));
    const Color tint_color = tint.value_or(Color{});
    // The flag at the end separates an untinted raster from one tinted with a colour equal to the
    // default Color.
    const RendererCaches::SvgRaster key{svg.id(), w, h,
                                        (std::uint32_t{tint_color.r} << 24) |
                                            (std::uint32_t{tint_color.g} << 16) |
                                            (std::uint32_t{tint_color.b} << 8) | tint_color.a,
                                        tint.has_value()};
    auto it = caches_->svg_rasters.find(key);
    if (it == caches_->svg_rasters.end()) {
        QImage raster(w, h, QImage::Format_ARGB32_Premultiplied);
        raster.fill(Qt::transparent);
        QPainter p(&raster);
        p.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&p, QRectF(0, 0, w, h));
        if (tint) {
            // SourceIn replaces the drawn colours with the tint and multiplies its alpha by
            // theirs, so the shape and its soft edges remain and the original colours vanish.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(0, 0, w, h), to_qcolor(*tint));
        }
        p.end();
        it = caches_->svg_rasters.emplace(key, RendererCaches::Entry<QImage>{std::move(raster), 0})
                 .first;
    }
    it->second.frame = caches_->frame;
    const QImage& raster = it->second.value;
    if (t.type() > QTransform::TxTranslate || painter_->device()->devicePixelRatioF() != 1.0) {
        painter_->drawImage(to_qrect(bounds), raster);
        return;
    }
    // The raster is scaled into bounds that seldom fall on whole pixels, which resamples it
    // in every frame; a picture that stays in place keeps what that paints.
    const double device_x = bounds.x + t.dx();
    const double device_y = bounds.y + t.dy();
    const double whole_x = std::floor(device_x);
    const double whole_y = std::floor(device_y);
    const RendererCaches::PlacedSvg placed{key, device_x - whole_x, device_y - whole_y,
                                           bounds.width, bounds.height};
    // The first draw at a placement leaves an empty entry and paints directly; the second, in the
    // same frame or the next, builds the image. An SVG that moves by fractions or changes size in
    // each frame thus avoids building images that would be used once.
    auto [at, fresh] = caches_->placed_svgs.try_emplace(placed);
    at->second.frame = caches_->frame;
    if (fresh) {
        painter_->drawImage(to_qrect(bounds), raster);
        return;
    }
    QImage& image = at->second.value.image;
    if (image.isNull()) {
        // At a fraction of 0.25 and a width of 24 the image is 26 pixels wide: 24.25 rounded up,
        // plus one spare.
        image = QImage(static_cast<int>(std::ceil(placed.x + bounds.width)) + 1,
                       static_cast<int>(std::ceil(placed.y + bounds.height)) + 1,
                       QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(painter_->renderHints());
        p.drawImage(QRectF(placed.x, placed.y, bounds.width, bounds.height), raster);
        p.end();
    }
    blit(*painter_, QPointF(whole_x - t.dx(), whole_y - t.dy()), image);
}

// The clip is intersected with the current one, so nested calls can narrow the area but not widen
// it. The callback runs even without a painter, and draw calls made inside it then do nothing.
void QtRenderer::with_clip(const Rect& clip, const std::function<void()>& draw) {
    if (painter_ == nullptr) {
        draw();
        return;
    }
    painter_->save();
    painter_->setClipRect(to_qrect(clip), Qt::IntersectClip);
    draw();
    painter_->restore();
}

void QtRenderer::with_transformation(const Transformation& t, const std::function<void()>& draw) {
    if (painter_ == nullptr) {
        draw();
        return;
    }
    painter_->save();
    // Translating before scaling leaves the offset in outer units: with scale 2 and translation
    // 10, x = 5 lands on 20. Any scale other than 1 also sends the drawing inside to the direct
    // paths, since the copied rasters need a pure translation.
    painter_->translate(t.translation.x, t.translation.y);
    painter_->scale(t.scale, t.scale);
    draw();
    painter_->restore();
}

}  // namespace qm::ui
