/*
 * Paints quads, text, images and SVGs with a QPainter between begin_frame and end_frame, or, while
 * a recording is open, notes the device area and a digest of each instead. The drawing methods
 * test for a recording first, so it needs no painter and puts nothing on one. changed_area
 * compares two recordings and gives the area that differs. Costly results such as shaped text,
 * decoded images and rasters stay in caches_; each use stamps an entry with the current frame
 * number, which trim compares when the frame ends.
 */
#include <QByteArray>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

#include <quillmarsh/ui/renderer.hpp>

#include "renderer_caches.hpp"

namespace qm::ui {

namespace {

// Ids start at 1 and are the cache keys for images and SVGs, so two handles made from the same
// bytes are decoded separately. Relaxed order is enough because only uniqueness matters.
std::uint64_t next_handle_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

QColor to_qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

QRectF to_qrect(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

// A rectangle with four corner radii, each limited to half the shorter side.
QPainterPath rounded_path(const Rect& r, Radius radius) {
    QPainterPath path;
    // A 100 x 20 rectangle limits each radius to 10, so a radius of 50 gives round ends. A
    // negative size gives a limit of 0, which keeps the clamp's range valid.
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
    // Runs clockwise from the top edge. Qt's angles grow counter-clockwise, hence the sweeps of
    // -90, and each arc begins where the line before it ended, so no extra segment appears.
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

// Keeps an inner edge parallel to the outer one: radius 8 inside a border of 2 becomes 6, and a
// radius smaller than the border becomes a square corner.
Radius inset_radius(Radius r, float by) {
    auto in = [by](float v) { return std::max(0.0f, v - by); };
    return {in(r.top_left), in(r.top_right), in(r.bottom_right), in(r.bottom_left)};
}

// FNV-1a, 64 bits.
std::uint64_t digest_of(const void* data, std::size_t size,
                        std::uint64_t seed = 1469598103934665603ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t h = seed;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

// Hashes the value's raw bytes, so T must be plain data without padding or pointers. Passing the
// previous digest as the seed chains several values into one.
template <typename T>
std::uint64_t digest_value(const T& value, std::uint64_t seed) {
    return digest_of(&value, sizeof(value), seed);
}

void append(std::string& key, const void* data, std::size_t size) {
    key.append(static_cast<const char*>(data), size);
}

template <typename T>
void append_value(std::string& key, const T& value) {
    append(key, &value, sizeof(value));
}

void append_font(std::string& key, const Font& font) {
    key += font.family;
    // Ends the name, so its last letters cannot run into the weight bytes that follow.
    key += '\0';
    append_value(key, font.weight);
    append_value(key, font.italic);
}

// Builds a binary key from raw bytes; it may hold zero bytes and is not meant to be read.
std::string paragraph_key(const TextSpec& spec) {
    std::string key;
    append_font(key, spec.font);
    append_value(key, spec.size_px);
    append_value(key, spec.line_height.value);
    append_value(key, spec.line_height.absolute);
    append_value(key, spec.wrapping);
    append_value(key, spec.align);
    // Width matters only when lines wrap.
    const float width = spec.wrapping == Wrapping::Word ? spec.max_width : 0.0f;
    append_value(key, width);
    for (const auto& span : spec.spans) {
        // The length goes first so that span borders count: "ab" then "c" gives another key than
        // "a" then "bc".
        append_value(key, span.text.size());
        key += span.text;
        key += span.font ? '\1' : '\0';
        if (span.font) {
            append_font(key, *span.font);
        }
        append_value(key, span.size_px.value_or(-1.0f));
        const Color c = span.color.value_or(Color{0, 0, 0, 0});
        append_value(key, c);
        // The flag tells a span without a colour from one that asks for transparent black, as both
        // append the same four values.
        key += span.color ? '\1' : '\0';
        key += span.underline ? '\1' : '\0';
    }
    return key;
}

}  // namespace

void RendererCaches::trim() {
    auto sweep = [this](auto& map) {
        // Entries used in the frame now ending carry its number and stay. At frame 7, those
        // stamped 6 or lower go; the counter then moves to 8, so it must be raised only after the
        // sweeps.
        std::erase_if(map, [this](const auto& item) { return item.second.frame < frame; });
    };
    sweep(paragraphs);
    sweep(images);
    sweep(svgs);
    sweep(svg_rasters);
    sweep(quads);
    ++frame;
}

ImageHandle ImageHandle::from_bytes(std::vector<std::uint8_t> bytes) {
    ImageHandle h;
    h.id_ = next_handle_id();
    h.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return h;
}

ImageHandle ImageHandle::from_path(std::string path) {
    ImageHandle h;
    h.id_ = next_handle_id();
    h.path_ = std::make_shared<const std::string>(std::move(path));
    return h;
}

SvgHandle SvgHandle::from_memory(std::string svg_text) {
    SvgHandle h;
    h.id_ = next_handle_id();
    h.text_ = std::make_shared<const std::string>(std::move(svg_text));
    return h;
}

Renderer::Renderer() : caches_(std::make_unique<RendererCaches>()) {}
Renderer::~Renderer() = default;

// The painter is borrowed, not owned, and has to live until end_frame. Outside that span the fill
// and draw methods put nothing on screen.
void Renderer::begin_frame(QPainter& painter) {
    painter_ = &painter;
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void Renderer::end_frame() {
    painter_ = nullptr;
    caches_->trim();
}

// Starts from an empty list, no transformation and no clip, whatever an earlier recording left
// behind.
void Renderer::begin_recording() {
    recording_.emplace();
    recording_transform_ = {};
    recording_clip_.reset();
}

std::vector<DrawnPrimitive> Renderer::end_recording() {
    std::vector<DrawnPrimitive> out = std::move(recording_).value_or(std::vector<DrawnPrimitive>{});
    // Moving from an optional leaves it engaged, so without the reset the drawing methods would go
    // on recording.
    recording_.reset();
    return out;
}

// Stores bounds in device coordinates, cut to the clip in force. What the clip hides entirely is
// left out, so a change there does not count. Needs an open recording.
void Renderer::record(const Rect& bounds, std::uint64_t digest) {
    Rect device = recording_transform_.apply(bounds);
    if (recording_clip_) {
        device = device.intersection(*recording_clip_);
    }
    if (device.width <= 0 || device.height <= 0) {
        return;
    }
    // The position is part of the look: a moved primitive differs.
    recording_->push_back(DrawnPrimitive{device, digest});
}

// For content whose look cannot be digested. The counter changes the digest on each call, so the
// area counts as changed from one recording to the next.
void Renderer::record_opaque(const Rect& bounds) {
    if (recording_) {
        record(bounds, digest_value(++opaque_count_, 5));
    }
}

// Returns the smallest rectangle around all primitives that differ, or nothing when both lists are
// equal. One that moves from x = 0 to x = 20 with a size of 10 x 10 differs in both lists, so the
// area is 30 x 10 and covers the old and the new place.
std::optional<Rect> changed_area(std::span<const DrawnPrimitive> before,
                                 std::span<const DrawnPrimitive> after) {
    auto less = [](const DrawnPrimitive& a, const DrawnPrimitive& b) {
        return std::tie(a.digest, a.bounds.x, a.bounds.y, a.bounds.width, a.bounds.height) <
               std::tie(b.digest, b.bounds.x, b.bounds.y, b.bounds.width, b.bounds.height);
    };
    // Sorted copies, because the set difference needs one common order while the originals are
    // still needed for the stacking check below. Duplicates count: two equal primitives before and
    // one after leave one difference.
    std::vector<DrawnPrimitive> a(before.begin(), before.end());
    std::vector<DrawnPrimitive> b(after.begin(), after.end());
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    std::vector<DrawnPrimitive> differing;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                  std::back_inserter(differing), less);
    // The order of drawing matters too: the same primitives in another stacking order.
    if (differing.empty()) {
        if (std::equal(before.begin(), before.end(), after.begin(), after.end())) {
            return std::nullopt;
        }
        // Both lists hold the same primitives here, so their lengths match and at least one index
        // differs. Going from A, B to B, A puts both into the area.
        for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
            if (!(before[i] == after[i])) {
                differing.push_back(before[i]);
                differing.push_back(after[i]);
            }
        }
    }
    // Not empty at this point: either the set difference found something or the loop above did.
    Rect area = differing.front().bounds;
    for (const auto& p : differing) {
        const float left = std::min(area.x, p.bounds.x);
        const float top = std::min(area.y, p.bounds.y);
        area = {left, top, std::max(area.right(), p.bounds.right()) - left,
                std::max(area.bottom(), p.bounds.bottom()) - top};
    }
    return area;
}

std::size_t Renderer::cached_paragraphs() const {
    return caches_->paragraphs.size();
}

namespace {

// Paints from back to front: shadow, background, border. The shadow is the outer shape moved and
// filled in one colour, without blur, and shows through a translucent background.
void paint_quad(QPainter& p, const Quad& quad, Color background) {
    const QPainterPath outer = rounded_path(quad.bounds, quad.radius);
    if (quad.shadow && quad.shadow->color.a > 0) {
        p.fillPath(outer.translated(quad.shadow->offset.x, quad.shadow->offset.y),
                   to_qcolor(quad.shadow->color));
    }
    // At most half the shorter side, so the inner shape cannot turn inside out: a 20 x 10 quad
    // with a border of 8 gets 5.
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
    // With the odd-even rule the inside is enclosed twice and stays unfilled, so a translucent
    // border does not tint the background within it.
    QPainterPath ring = outer;
    ring.addPath(inner);
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, to_qcolor(quad.border.color));
}

// Paragraphs up to this many pixels are drawn from a raster kept with the shaped text.
constexpr float kCachedTextMaxArea = 800.0f * 200.0f;
// Margin on each side of a text raster, also added to the recorded area of a paragraph, so that
// both cover glyphs reaching outside the line boxes.
constexpr int kTextBleedPx = 4;
constexpr std::size_t kRastersPerParagraph = 8;

// Quads up to this many pixels are drawn from a cached raster when the painter only
// translates.
constexpr float kCachedQuadMaxArea = 600.0f * 400.0f;

// Quarter-pixel steps keep the key small while antialiased edges stay exact enough.
int quarter(float v) {
    return static_cast<int>(std::lround(v * 4.0f));
}

// Position enters only as the fraction of a pixel, so equal quads at different whole pixels share
// one raster.
std::string quad_key(const Quad& quad, Color background, float fx, float fy) {
    std::string key;
    for (float v : {quad.bounds.width, quad.bounds.height, fx, fy, quad.radius.top_left,
                    quad.radius.top_right, quad.radius.bottom_right, quad.radius.bottom_left,
                    quad.border.width}) {
        append_value(key, quarter(v));
    }
    append_value(key, background);
    append_value(key, quad.border.color);
    if (quad.shadow) {
        append_value(key, quad.shadow->color);
        append_value(key, quarter(quad.shadow->offset.x));
        append_value(key, quarter(quad.shadow->offset.y));
    }
    return key;
}

}  // namespace

void Renderer::fill_quad(const Quad& quad, Color background) {
    if (recording_) {
        // The digest holds size and look but not x and y; the position is compared through the
        // bounds that record stores.
        std::uint64_t d = digest_value(quad.bounds.width, 1);
        for (float v : {quad.bounds.height, quad.radius.top_left, quad.radius.top_right,
                        quad.radius.bottom_right, quad.radius.bottom_left, quad.border.width}) {
            d = digest_value(v, d);
        }
        d = digest_value(background, digest_value(quad.border.color, d));
        // The area takes in the shadow too: a 100 x 40 quad with a shadow 4 px lower covers 100 x
        // 44. The extra pixel added when recording leaves room for antialiased edges.
        Rect area = quad.bounds;
        if (quad.shadow) {
            d = digest_value(
                quad.shadow->offset.y,
                digest_value(quad.shadow->offset.x, digest_value(quad.shadow->color, d)));
            const Rect moved = quad.bounds.translated(quad.shadow->offset);
            const float left = std::min(area.x, moved.x);
            const float top = std::min(area.y, moved.y);
            area = {left, top, std::max(area.right(), moved.right()) - left,
                    std::max(area.bottom(), moved.bottom()) - top};
        }
        record(area.expanded(1), d);
        return;
    }
    if (painter_ == nullptr || quad.bounds.width <= 0 || quad.bounds.height <= 0) {
        return;
    }
    QPainter& p = *painter_;
    const QTransform& t = p.worldTransform();
    // A raster is copied pixel for pixel, so it fits only while the painter does no more than
    // translate at a device ratio of 1. Square-cornered quads are cheap to fill and are painted
    // directly.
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
    // How far the shadow reaches left of or above the quad, as 0 or a negative number; the raster
    // has to begin there.
    const float left = std::min(0.0f, shadow.x);
    const float top = std::min(0.0f, shadow.y);
    const float device_x = quad.bounds.x + dx + left;
    const float device_y = quad.bounds.y + dy + top;
    // With x = 10.25, no translation and a shadow 3 px to the left, device_x is 7.25 and fx is
    // 0.25. The quad then sits at 3.25 inside a raster drawn at 7, which is 10.25 again.
    const float fx = device_x - std::floor(device_x);
    const float fy = device_y - std::floor(device_y);
    std::string key = quad_key(quad, background, fx, fy);
    auto it = caches_->quads.find(key);
    if (it == caches_->quads.end()) {
        // The shadow widens the raster by its offset on whichever side it falls. The spare pixel
        // leaves room for an antialiased edge: fraction 0.25, width 20 and offset 3 give 25.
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
    // Stamped on hits and on new entries alike; a new one starts at 0 and would be dropped at the
    // end of this frame without it.
    it->second.frame = caches_->frame;
    // The painter adds its translation again, so it is taken off here and the raster lands on
    // whole device pixels without being resampled.
    p.drawImage(QPointF(std::floor(device_x) - dx, std::floor(device_y) - dy), it->second.value);
}

Paragraph Renderer::paragraph(const TextSpec& spec) {
    std::string key = paragraph_key(spec);
    auto it = caches_->paragraphs.find(key);
    if (it == caches_->paragraphs.end()) {
        auto impl = std::make_shared<ParagraphImpl>(spec);
        // Has to come before the key is moved into the map. Recordings use this digest in place of
        // the text itself.
        impl->digest = digest_of(key.data(), key.size());
        it = caches_->paragraphs
                 .emplace(std::move(key),
                          RendererCaches::Entry<std::shared_ptr<const ParagraphImpl>>{
                              std::move(impl), 0})
                 .first;
    }
    // A paragraph shaped between two frames already gets the coming frame's number, as trim has
    // raised the counter, so it lasts through that frame.
    it->second.frame = caches_->frame;
    return Paragraph(it->second.value);
}

void Renderer::fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                              const Rect& clip) {
    if (recording_) {
        const Size size = paragraph.size();
        const Rect covered{position.x, position.y, size.width, size.height};
        if (covered.intersects(clip)) {
            record(covered.intersection(clip).expanded(kTextBleedPx),
                   digest_value(color, paragraph.impl().digest));
        }
        return;
    }
    if (painter_ == nullptr) {
        return;
    }
    const Size size = paragraph.size();
    const Rect covered{position.x, position.y, size.width, size.height};
    if (!covered.intersects(clip)) {
        return;
    }
    QPainter& p = *painter_;
    // Only a paragraph that sticks out of the clip pays for saving and restoring the painter.
    const bool needs_clip = covered.intersection(clip) != covered;
    if (needs_clip) {
        p.save();
        p.setClipRect(to_qrect(clip), Qt::IntersectClip);
    }
    const QColor base = to_qcolor(color);
    const ParagraphImpl& impl = paragraph.impl();
    // Runs with their own colour keep it and the others take the paragraph's, so one shaped
    // paragraph can be drawn in several colours.
    auto draw_runs = [&](QPainter& target, QPointF origin) {
        for (const auto& run : impl.runs) {
            target.setPen(run.color.value_or(base));
            target.drawGlyphRun(origin, run.glyphs);
        }
    };
    const QTransform& t = p.worldTransform();
    const float area = size.width * size.height;
    // Scaled, high-density, empty or very large text is drawn glyph by glyph. The raster path
    // needs a plain translation, so that one raster pixel is one device pixel.
    if (t.type() > QTransform::TxTranslate || p.device()->devicePixelRatioF() != 1.0 || area <= 0 ||
        area > kCachedTextMaxArea) {
        draw_runs(p, QPointF(position.x, position.y));
    } else {
        // Drawn once per colour and sub-pixel position, then copied.
        // Positions snapped to quarter pixels: the whole pixel and the quarter within it.
        const double snapped_x = std::round((position.x + t.dx()) * 4) / 4;
        const double snapped_y = std::round((position.y + t.dy()) * 4) / 4;
        const double device_x = std::floor(snapped_x);
        const double device_y = std::floor(snapped_y);
        const int qx = static_cast<int>((snapped_x - device_x) * 4);
        const int qy = static_cast<int>((snapped_y - device_y) * 4);
        // A paragraph drawn in ever new colours (a fading label) keeps only its latest few.
        if (impl.rasters.size() >= kRastersPerParagraph &&
            impl.rasters.find({base.rgba(), qx, qy}) == impl.rasters.end()) {
            // A ninth combination of colour and quarters empties the map and starts again with
            // itself; one that is already held leaves the map alone.
            impl.rasters.clear();
        }
        auto [it, fresh] = impl.rasters.try_emplace({base.rgba(), qx, qy});
        if (fresh) {
            // Glyphs may reach a little outside the line boxes (accents, descenders).
            QImage raster(static_cast<int>(std::ceil(size.width)) + 2 * kTextBleedPx + 1,
                          static_cast<int>(std::ceil(size.height)) + 2 * kTextBleedPx + 1,
                          QImage::Format_ARGB32_Premultiplied);
            raster.fill(Qt::transparent);
            QPainter rp(&raster);
            // Takes over the target's hints so that the cached glyphs are rendered like those
            // drawn directly.
            rp.setRenderHints(p.renderHints());
            draw_runs(rp, QPointF(kTextBleedPx + qx / 4.0, kTextBleedPx + qy / 4.0));
            rp.end();
            it->second = std::move(raster);
        }
        // The origin inside the raster lies one margin in from its corner, so the margin comes off
        // again here, as does the translation the painter will add.
        p.drawImage(QPointF(device_x - kTextBleedPx - t.dx(), device_y - kTextBleedPx - t.dy()),
                    it->second);
    }
    if (needs_clip) {
        p.restore();
    }
}

namespace {

// A failed decode is kept as a null pixmap, so it is not tried again while frames go on using it.
// The reference holds until trim drops the entry.
const QPixmap& cached_pixmap(RendererCaches& caches, const ImageHandle& image) {
    auto it = caches.images.find(image.id());
    if (it == caches.images.end()) {
        QPixmap pixmap;
        if (image.is_path()) {
            pixmap.load(QString::fromStdString(image.path()));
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

// Text that does not parse is kept as well, so callers have to check isValid before they use the
// result.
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

// Decodes the image if needed and keeps it, so asking for the size during layout saves the work
// when it is drawn. Gives nothing for an image that cannot be decoded.
std::optional<Size> Renderer::image_size(const ImageHandle& image) {
    const QPixmap& pixmap = cached_pixmap(*caches_, image);
    if (pixmap.isNull()) {
        return std::nullopt;
    }
    return Size{static_cast<float>(pixmap.width()), static_cast<float>(pixmap.height())};
}

std::optional<Size> Renderer::svg_size(const SvgHandle& svg) {
    QSvgRenderer& renderer = cached_svg(*caches_, svg);
    if (!renderer.isValid()) {
        return std::nullopt;
    }
    const QSizeF size = renderer.defaultSize();
    return Size{static_cast<float>(size.width()), static_cast<float>(size.height())};
}

void Renderer::draw_image(const ImageHandle& image, const Rect& bounds, float opacity) {
    if (recording_) {
        // The last seed differs by kind (1 for quads, 2 for images, 3 and 4 for SVGs with and
        // without a tint, 5 for opaque areas), so an image and an SVG with equal ids are kept
        // apart.
        record(bounds.expanded(1), digest_value(opacity, digest_value(image.id(), 2)));
        return;
    }
    if (painter_ == nullptr) {
        return;
    }
    const QPixmap& pixmap = cached_pixmap(*caches_, image);
    if (pixmap.isNull()) {
        return;
    }
    const qreal previous = painter_->opacity();
    // Multiplies with the opacity already set, so nested fades add up: 0.5 within 0.5 draws at
    // 0.25. The old value is put back afterwards.
    painter_->setOpacity(previous * std::clamp(opacity, 0.0f, 1.0f));
    painter_->drawPixmap(to_qrect(bounds), pixmap, QRectF(pixmap.rect()));
    painter_->setOpacity(previous);
}

void Renderer::draw_svg(const SvgHandle& svg, const Rect& bounds, std::optional<Color> tint) {
    if (recording_) {
        record(bounds.expanded(1),
               digest_value(tint.value_or(Color{}), digest_value(svg.id(), tint ? 3 : 4)));
        return;
    }
    if (painter_ == nullptr || bounds.width <= 0 || bounds.height <= 0) {
        return;
    }
    QSvgRenderer& renderer = cached_svg(*caches_, svg);
    if (!renderer.isValid()) {
        return;
    }
    // Rasterised at the size it covers on the device, so scaled layers stay sharp.
    const QTransform& t = painter_->worldTransform();
    // The root of the determinant is the scale of a uniform transformation: a 24 px icon under
    // scale 2 at device ratio 1.5 gets a raster of 72 px.
    const qreal scale =
        std::sqrt(std::abs(t.determinant())) * painter_->device()->devicePixelRatioF();
    const int w = std::max(1, static_cast<int>(std::ceil(bounds.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(bounds.height * scale)));
    const Color tint_color = tint.value_or(Color{});
    // The size is part of the key, so each zoom level has its own raster. The last field separates
    // no tint from a tint whose colour packs to the same number.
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
            // Keeps the drawing's alpha and replaces its colours, so a tinted icon becomes a flat
            // shape in the tint.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(0, 0, w, h), to_qcolor(*tint));
        }
        // The painter must let go of the image before it is moved into the cache.
        p.end();
        it = caches_->svg_rasters.emplace(key, RendererCaches::Entry<QImage>{std::move(raster), 0})
                 .first;
    }
    it->second.frame = caches_->frame;
    painter_->drawImage(to_qrect(bounds), it->second.value);
}

void Renderer::with_clip(const Rect& clip, const std::function<void()>& draw) {
    if (recording_) {
        const std::optional<Rect> outer = recording_clip_;
        const Rect device = recording_transform_.apply(clip);
        // Clips nest by intersection in device coordinates, as painter clips do, so an inner clip
        // cannot widen an outer one. The outer value is restored after the callback.
        recording_clip_ = outer ? outer->intersection(device) : device;
        draw();
        recording_clip_ = outer;
        return;
    }
    if (painter_ == nullptr) {
        // The callback still runs without a painter, so whatever else it does takes place.
        draw();
        return;
    }
    painter_->save();
    painter_->setClipRect(to_qrect(clip), Qt::IntersectClip);
    draw();
    painter_->restore();
}

void Renderer::with_translation(Vector translation, const std::function<void()>& draw) {
    with_transformation(Transformation::translate(translation), draw);
}

void Renderer::with_transformation(const Transformation& t, const std::function<void()>& draw) {
    if (recording_) {
        const Transformation outer = recording_transform_;
        // The inner offset goes through the outer transformation, so it is measured in the outer
        // scale, while the scales multiply: 2 within 3 gives 6.
        recording_transform_ = Transformation{
            outer.scale * t.scale, outer.apply(Point{t.translation.x, t.translation.y}) - Point{}};
        draw();
        recording_transform_ = outer;
        return;
    }
    if (painter_ == nullptr) {
        draw();
        return;
    }
    painter_->save();
    // Translating before scaling keeps the offset in outer units: with offset 10 and scale 2, x =
    // 5 lands at 20. The other order would give 30 and no longer match what a recording notes.
    painter_->translate(t.translation.x, t.translation.y);
    painter_->scale(t.scale, t.scale);
    draw();
    painter_->restore();
}

}  // namespace qm::ui
