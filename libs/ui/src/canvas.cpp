/*
 * Turns drawing calls into QPainter work for canvas widgets. A Path gathers shapes in a
 * QPainterPath, and a Frame paints paths and text on a painter whose origin is the canvas's top
 * left corner. A drawing reaches the screen in one of two ways: Cache::draw records it once and
 * replays the picture, while draw_uncached runs it on the renderer's painter at each call. The
 * Canvas widget at the end does no drawing of its own: it passes its bounds, and the state kept in
 * the tree, to its program.
 */
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <cmath>

#include <quillmarsh/ui/canvas.hpp>

#include "paragraph_impl.hpp"

namespace qm::ui {

namespace canvas {

class PathData {
  public:
    QPainterPath path;
};

namespace {

QColor qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

}  // namespace

Path::Path() : data_(std::make_unique<PathData>()) {}
// Defaulted here, where PathData is complete, because a unique_ptr needs the full type to delete
// it.
Path::~Path() = default;
// A copy gets its own PathData, so adding to one path leaves the other as it was.
Path::Path(const Path& other) : data_(std::make_unique<PathData>(*other.data_)) {}
Path& Path::operator=(const Path& other) {
    *data_ = *other.data_;
    return *this;
}

Path& Path::move_to(Point p) {
    data_->path.moveTo(p.x, p.y);
    return *this;
}
Path& Path::line_to(Point p) {
    data_->path.lineTo(p.x, p.y);
    return *this;
}
// Angles are in degrees as Qt counts them: 0 is at three o'clock and a positive sweep runs
// counter-clockwise. Frame::rotate takes radians instead. Qt joins the current point to the start
// of the arc with a line.
Path& Path::arc_to(const Rect& b, float start_degrees, float sweep_degrees) {
    data_->path.arcTo(b.x, b.y, b.width, b.height, start_degrees, sweep_degrees);
    return *this;
}
Path& Path::rectangle(const Rect& r) {
    data_->path.addRect(r.x, r.y, r.width, r.height);
    return *this;
}
Path& Path::rounded_rectangle(const Rect& r, Radius radius) {
    // One radius for all corners is what canvas drawings use; the largest is taken.
    const float rr = std::min(
        {std::max({radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left}),
         r.width / 2, r.height / 2});
    data_->path.addRoundedRect(r.x, r.y, r.width, r.height, rr, rr);
    return *this;
}
Path& Path::circle(Point c, float radius) {
    data_->path.addEllipse(QPointF(c.x, c.y), radius, radius);
    return *this;
}
Path& Path::close() {
    data_->path.closeSubpath();
    return *this;
}

// Qt's default odd-even rule applies, so a circle added inside a rectangle of the same path leaves
// a hole.
void Frame::fill(const Path& path, Color color) {
    painter_->fillPath(path.data().path, qcolor(color));
}

void Frame::fill_rectangle(const Rect& r, Color color) {
    painter_->fillRect(QRectF(r.x, r.y, r.width, r.height), qcolor(color));
}

// The line is centred on the path, half its width on each side, and grows with the frame's scale.
// A width of 0 is Qt's cosmetic pen, one pixel wide at any scale.
void Frame::stroke(const Path& path, Color color, float width) {
    QPen pen(qcolor(color));
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::RoundJoin);
    painter_->strokePath(path.data().path, pen);
}

void Frame::fill_text(const std::string& text, const Rect& area, Color color, const Font& font,
                      float size_px, Alignment horizontal, Alignment vertical) {
    auto flag = [](Alignment a, Qt::AlignmentFlag start, Qt::AlignmentFlag center,
                   Qt::AlignmentFlag end) {
        return a == Alignment::Start ? start : a == Alignment::Center ? center : end;
    };
    // The font and pen stay set on the painter after this call, until an enclosing restore.
    painter_->setFont(to_qfont(font, size_px));
    painter_->setPen(qcolor(color));
    painter_->drawText(QRectF(area.x, area.y, area.width, area.height),
                       flag(horizontal, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight) |
                           flag(vertical, Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom) |
                           Qt::TextSingleLine,
                       QString::fromStdString(text));
}

void Frame::translate(Vector v) {
    painter_->translate(v.x, v.y);
}
// Qt wants degrees, so pi / 2 becomes 90; with y pointing down, a positive angle turns clockwise.
// Like translate and scale, it adds to the transform already in force, so the order of calls
// matters.
void Frame::rotate(float radians) {
    painter_->rotate(radians * 180.0 / M_PI);
}
void Frame::scale(float s) {
    painter_->scale(s, s);
}

// Undoes whatever transform, pen or font `draw` sets. Any save made inside must have its own
// restore, or this one pops the wrong state.
void Frame::with_save(const std::function<void()>& draw) {
    painter_->save();
    draw();
    painter_->restore();
}

struct Cache::Impl {
    std::optional<QPicture> picture;
    Size size;
    std::size_t recordings = 0;
};

Cache::Cache() : impl_(std::make_shared<Impl>()) {}
// Only the picture goes; the count of recordings runs on. Needed whenever the drawing's content
// changes, as draw() notices nothing but a new size.
void Cache::clear() {
    impl_->picture.reset();
}
std::size_t Cache::recordings() const {
    return impl_->recordings;
}

void Cache::draw(Renderer& renderer, const Rect& bounds,
                 const std::function<void(Frame&)>& draw) const {
    // Position plays no part: moving a 100 by 50 canvas replays the picture, while widening it to
    // 120 records again.
    if (!impl_->picture || impl_->size != bounds.size()) {
        QPicture picture;
        QPainter recorder(&picture);
        recorder.setRenderHint(QPainter::Antialiasing, true);
        Frame frame(recorder, bounds.size());
        draw(frame);
        // The recorder must finish before the picture is moved, since it still writes to it until
        // then.
        recorder.end();
        impl_->picture = std::move(picture);
        impl_->size = bounds.size();
        ++impl_->recordings;
    }
    if (QPainter* painter = renderer.painter()) {
        painter->drawPicture(QPointF(bounds.x, bounds.y), *impl_->picture);
    }
}

void draw_uncached(Renderer& renderer, const Rect& bounds,
                   const std::function<void(Frame&)>& draw) {
    QPainter* painter = renderer.painter();
    // Without a painter `draw` is not called at all, whereas Cache::draw still makes its
    // recording.
    if (painter == nullptr) {
        return;
    }
    painter->save();
    painter->translate(bounds.x, bounds.y);
    Frame frame(*painter, bounds.size());
    draw(frame);
    painter->restore();
}

}  // namespace canvas

Node Canvas::layout(Tree&, Renderer&, const Limits& limits) const {
    // A canvas has no content to measure, so an empty content size goes to resolve.
    return Node::leaf(limits.width(width_).height(height_).resolve(width_, height_, {}));
}

void Canvas::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                  Cursor cursor, const Rect&) const {
    const Rect bounds = layout.bounds();
    if (bounds.width <= 0 || bounds.height <= 0) {
        return;
    }
    if (renderer.is_recording()) {
        // A program's drawing cannot be compared between frames.
        renderer.record_opaque(bounds);
        return;
    }
    program_->draw(tree.state, renderer, style, bounds, cursor);
}

void Canvas::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&,
                      Shell& shell, const Rect&) const {
    // Events are passed on without a hit test, and the bounds are not shifted to the canvas's
    // origin, so the program must compare the cursor with them itself.
    program_->update(tree.state, event, layout.bounds(), cursor, shell);
}

Interaction Canvas::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rect&,
                                      Renderer&) const {
    return program_->mouse_interaction(tree.state, layout.bounds(), cursor);
}

}  // namespace qm::ui
