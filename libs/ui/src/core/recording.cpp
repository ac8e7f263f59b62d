// Frames recorded as primitives and compared by a digest of each primitive's look (FNV-1a,
// 64 bits, over the values that decide how it is painted).
#include <algorithm>
#include <atomic>
#include <iterator>
#include <tuple>

#include <quillmarsh/ui/core/recording.hpp>

namespace qm::ui {

namespace {

// Digests are chained by passing the previous result as the seed, so the order of the values
// matters as well as the values.
std::uint64_t digest_of(const void* data, std::size_t size, std::uint64_t seed) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t h = seed;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

// Hashes the raw bytes of the value, so T should be a plain type without padding, whose bytes
// would otherwise enter the digest.
template <typename T>
std::uint64_t digest_value(const T& value, std::uint64_t seed) {
    return digest_of(&value, sizeof(value), seed);
}

// Quads, images, SVGs, canvases and pictures each add their own number to this seed, so equal
// values in two kinds do not start from the same state.
constexpr std::uint64_t kSeed = 1469598103934665603ull;

// Glyphs may reach a little outside the line boxes (accents, descenders).
constexpr float kTextBleedPx = 4.0f;

}  // namespace

// Stores bounds in device coordinates. The transformation comes first because clip_ is already in
// device space. Primitives with nothing left after clipping are dropped, so hidden changes do not
// show up in a comparison.
void RecordingRenderer::record(DrawnPrimitive primitive) {
    Rect device = transform_.apply(primitive.bounds);
    if (clip_) {
        device = device.intersection(*clip_);
    }
    if (device.width <= 0 || device.height <= 0) {
        return;
    }
    // The position is part of the look: a moved primitive differs.
    primitive.bounds = device;
    primitives_.push_back(std::move(primitive));
}

void RecordingRenderer::fill_quad(const Quad& quad, Color background) {
    // Width and height go into the digest although the bounds are recorded too: those may be cut
    // by the clip, and a resized quad could then look unchanged.
    std::uint64_t d = digest_value(quad.bounds.width, kSeed + 1);
    for (float v : {quad.bounds.height, quad.radius.top_left, quad.radius.top_right,
                    quad.radius.bottom_right, quad.radius.bottom_left, quad.border.width}) {
        d = digest_value(v, d);
    }
    d = digest_value(background, digest_value(quad.border.color, d));
    Rect area = quad.bounds;
    if (quad.shadow) {
        d = digest_value(quad.shadow->offset.y,
                         digest_value(quad.shadow->offset.x, digest_value(quad.shadow->color, d)));
        // The shadow is painted outside the quad, so its area has to count as touched. A quad 50
        // high with a shadow offset of 4 downwards covers a height of 54 before the final
        // expansion.
        area = area.united(quad.bounds.translated(quad.shadow->offset));
    }
    record(DrawnPrimitive{.kind = DrawnPrimitive::Kind::Quad,
                          .bounds = area.expanded(1),
                          .digest = d,
                          .color = background,
                          .border = quad.border,
                          .text = nullptr});
}

void RecordingRenderer::fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                                       const Rect& clip) {
    const Size size = paragraph.size();
    const Rect covered{position.x, position.y, size.width, size.height};
    // Text wholly outside the clip is not recorded at all.
    if (!covered.intersects(clip)) {
        return;
    }
    // The bleed is added after intersecting with the clip, so glyph parts just outside the line
    // boxes still fall into the recorded area. An outer clip_ cuts it again in record.
    record(DrawnPrimitive{.kind = DrawnPrimitive::Kind::Text,
                          .bounds = covered.intersection(clip).expanded(kTextBleedPx),
                          .digest = digest_value(color, paragraph.digest()),
                          .color = color,
                          .border = {},
                          .text = paragraph.shared()});
}

// Images are compared by handle id and opacity, never by content. Two handles made from the same
// bytes have different ids and so count as a change; keep the handle to keep the frame equal.
void RecordingRenderer::draw_image(const ImageHandle& image, const Rect& bounds, float opacity) {
    record(DrawnPrimitive{.kind = DrawnPrimitive::Kind::Image,
                          .bounds = bounds.expanded(1),
                          .digest = digest_value(opacity, digest_value(image.id(), kSeed + 2)),
                          .color = Color::transparent(),
                          .border = {},
                          .text = nullptr});
}

void RecordingRenderer::draw_svg(const SvgHandle& svg, const Rect& bounds,
                                 std::optional<Color> tint) {
    // Separate seeds for tinted and untinted keep an SVG tinted with the default Color from
    // matching one without a tint.
    record(
        DrawnPrimitive{.kind = DrawnPrimitive::Kind::Svg,
                       .bounds = bounds.expanded(1),
                       .digest = digest_value(tint.value_or(Color{}),
                                              digest_value(svg.id(), tint ? kSeed + 3 : kSeed + 4)),
                       .color = tint.value_or(Color::transparent()),
                       .border = {},
                       .text = nullptr});
}

// The drawing callback is not run, so what it would paint is unknown here, and the area counts as
// changed in every comparison.
void RecordingRenderer::draw_canvas(const Rect& bounds,
                                    const std::function<void(canvas::Frame&)>&) {
    // Never equal to anything recorded before, in this recording or another.
    static std::atomic<std::uint64_t> opaque_count{0};
    record(DrawnPrimitive{.kind = DrawnPrimitive::Kind::Canvas,
                          .bounds = bounds,
                          .digest = digest_value(++opaque_count, kSeed + 5),
                          .color = Color::transparent(),
                          .border = {},
                          .text = nullptr});
}

// A picture carries its id from construction, so drawing the same one again at the same place
// compares as equal without looking at its contents.
void RecordingRenderer::draw_picture(const canvas::Picture& picture, Point position) {
    const Size size = picture.size();
    record(DrawnPrimitive{.kind = DrawnPrimitive::Kind::Picture,
                          .bounds = Rect{position.x, position.y, size.width, size.height},
                          .digest = digest_value(picture.id(), kSeed + 6),
                          .color = Color::transparent(),
                          .border = {},
                          .text = nullptr});
}

void RecordingRenderer::with_clip(const Rect& clip, const std::function<void()>& draw) {
    const std::optional<Rect> outer = clip_;
    const Rect device = transform_.apply(clip);
    // Nested clips can only narrow the area. The clip is turned into device space now, so a
    // transformation set inside draw does not move it.
    clip_ = outer ? outer->intersection(device) : device;
    draw();
    clip_ = outer;
}

void RecordingRenderer::with_transformation(const Transformation& t,
                                            const std::function<void()>& draw) {
    const Transformation outer = transform_;
    // Points go through t first and the outer transformation second. This relies on apply scaling
    // before it translates: outer scale 2 and translation 10 with inner scale 3 and translation 5
    // give scale 6 and translation 2 * 5 + 10 = 20.
    transform_ = Transformation{outer.scale * t.scale,
                                outer.apply(Point{t.translation.x, t.translation.y}) - Point{}};
    draw();
    transform_ = outer;
}

// Returns one rectangle around everything that differs between two frames, or nothing when they
// match pair by pair. Both the old and the new bounds count, since a moved primitive has to be
// cleared at one place and painted at the other.
std::optional<Rect> changed_area(std::span<const DrawnPrimitive> before,
                                 std::span<const DrawnPrimitive> after) {
    // Frames mostly repeat each other primitive for primitive: a pair that looks the same at the
    // same place in both cancels out, and only the rest is sorted to tell what one frame has and
    // the other lacks.
    std::vector<const DrawnPrimitive*> a;
    std::vector<const DrawnPrimitive*> b;
    const std::size_t common = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (!before[i].looks_like(after[i])) {
            a.push_back(&before[i]);
            b.push_back(&after[i]);
        }
    }
    for (std::size_t i = common; i < before.size(); ++i) {
        a.push_back(&before[i]);
    }
    for (std::size_t i = common; i < after.size(); ++i) {
        b.push_back(&after[i]);
    }
    if (a.empty() && b.empty()) {
        return std::nullopt;
    }
    // The tuple holds references into the primitive, which is fine here because the spans outlive
    // the sort.
    auto key = [](const DrawnPrimitive& p) {
        return std::tie(p.digest, p.bounds.x, p.bounds.y, p.bounds.width, p.bounds.height);
    };
    auto less = [&](const DrawnPrimitive* x, const DrawnPrimitive* y) { return key(*x) < key(*y); };
    std::vector<const DrawnPrimitive*> differing;
    {
        // Copies are sorted because a and b are still needed in drawing order if the difference
        // turns out empty.
        std::vector<const DrawnPrimitive*> sorted_a = a;
        std::vector<const DrawnPrimitive*> sorted_b = b;
        std::sort(sorted_a.begin(), sorted_a.end(), less);
        std::sort(sorted_b.begin(), sorted_b.end(), less);
        // One primitive inserted at the front shifts all later pairs. Before A B C and after X A B
        // C leave every entry in a and b, but the difference is only X. Duplicates are counted:
        // three equal ones against one leave two.
        std::set_symmetric_difference(sorted_a.begin(), sorted_a.end(), sorted_b.begin(),
                                      sorted_b.end(), std::back_inserter(differing), less);
    }
    // The order of drawing matters too: the same primitives in another stacking order change
    // where they are out of place.
    if (differing.empty()) {
        // With A B before and B A after, the difference is empty, yet the overlap may look
        // different, so the bounds of both are taken.
        differing = std::move(a);
        differing.insert(differing.end(), b.begin(), b.end());
    }
    // differing has at least one entry here: if the difference was empty, it was filled from a and
    // b, which are not both empty.
    Rect area = differing.front()->bounds;
    for (const DrawnPrimitive* p : differing) {
        area = area.united(p->bounds);
    }
    return area;
}

}  // namespace qm::ui
