// Free-form drawings on QPainter: paths become QPainterPaths, recorded drawings QPictures.
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/qt/painter.hpp>

#include "qt/paragraph_impl.hpp"
#include "qt/renderer_caches.hpp"

namespace qm::ui {

namespace {

// Recorded drawings up to this many pixels are drawn from a raster when the painter only
// translates: as large as a window's background, which is painted under every repaint and whose
// recording a clip does not shorten (a dot grid replays every dot to fill a meter's segment).
constexpr double kCachedPictureMaxArea = 1920.0 * 1200.0;
// Room for antialiased edges and for the shift of up to a pixel that draw_picture() puts into the
// raster: a recording of 100 by 50 gets a raster of 104 by 54.
constexpr int kPictureBleedPx = 2;

// Straight alpha, as QColor expects it; Qt multiplies it in when it paints.
QColor qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

// Clockwise from the top-left corner, each corner a quarter circle of its own radius.
void add_rounded_rectangle(QPainterPath& q, const Rect& r, const Radius& radius) {
    // Half the shorter side, so that arcs on one side cannot overlap: in a rectangle of 100 by 20
    // a radius of 50 is held to 10. A negative size gives 0, which keeps the clamp's limits in
    // order.
    const float most = std::max(std::min(r.width, r.height) / 2, 0.0f);
    // NaN is sorted out first: it compares false with both limits, so the clamp would hand it on
    // into the path.
    const auto held = [most](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, most); };
    const float tl = held(radius.top_left);
    const float tr = held(radius.top_right);
    const float br = held(radius.bottom_right);
    const float bl = held(radius.bottom_left);
    const float right = r.x + r.width;
    const float bottom = r.y + r.height;
    q.moveTo(r.x + tl, r.y);
    q.lineTo(right - tr, r.y);
    // Qt's angles start at three o'clock and grow anticlockwise, so a sweep of -90 from 90 runs
    // clockwise from the top edge to the right one. The box is that of the whole circle, hence
    // twice the radius.
    q.arcTo(right - 2 * tr, r.y, 2 * tr, 2 * tr, 90, -90);
    q.lineTo(right, bottom - br);
    q.arcTo(right - 2 * br, bottom - 2 * br, 2 * br, 2 * br, 0, -90);
    q.lineTo(r.x + bl, bottom);
    q.arcTo(r.x, bottom - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    q.lineTo(r.x, r.y + tl);
    q.arcTo(r.x, r.y, 2 * tl, 2 * tl, 180, -90);
    q.closeSubpath();
}

QPen to_qpen(Color color, const canvas::Stroke& stroke) {
    QPen pen(qcolor(color));
    pen.setWidthF(stroke.width);
    pen.setCapStyle(stroke.cap == canvas::LineCap::Round    ? Qt::RoundCap
                    : stroke.cap == canvas::LineCap::Square ? Qt::SquareCap
                                                            : Qt::FlatCap);
    pen.setJoinStyle(stroke.join == canvas::LineJoin::Round   ? Qt::RoundJoin
                     : stroke.join == canvas::LineJoin::Bevel ? Qt::BevelJoin
                                                              : Qt::MiterJoin);
    // The width divides the dash lengths and the offset below, so a stroke of zero width stays
    // solid.
    if (!stroke.dash.empty() && stroke.width > 0) {
        // Qt counts dashes in pen widths.
        QList<qreal> pattern;
        for (const float length : stroke.dash) {
            // With a width of 2, dashes of 6 and 4 become 3 and 2.
            pattern.push_back(length / stroke.width);
        }
        if (pattern.size() % 2 == 1) {
            // Qt takes pairs of dash and gap: an odd pattern is repeated once, as SVG does.
            const QList<qreal> once = pattern;
            // Three entries 1, 2, 3 become 1, 2, 3, 1, 2, 3, so dashes and gaps swap roles in the
            // second half.
            pattern.append(once);
        }
        pen.setDashPattern(pattern);
        pen.setDashOffset(stroke.dash_offset / stroke.width);
    }
    return pen;
}

// Replays the commands in their order into one QPainterPath. The fill rule stays Qt's default,
// odd-even: a circle added inside a rectangle leaves a hole when the path is filled.
QPainterPath to_qpath(const canvas::Path& path) {
    using Op = canvas::Path::Command::Op;
    QPainterPath q;
    for (const auto& c : path.commands()) {
        switch (c.op) {
            case Op::MoveTo:
                q.moveTo(c.point.x, c.point.y);
                break;
            case Op::LineTo:
                q.lineTo(c.point.x, c.point.y);
                break;
            case Op::ArcTo:
                // Qt reads the last two values as start angle and sweep in degrees, and joins the
                // current point to the start of the arc with a line.
                q.arcTo(c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.a, c.b);
                break;
            case Op::Rectangle:
                q.addRect(c.rect.x, c.rect.y, c.rect.width, c.rect.height);
                break;
            case Op::RoundedRectangle:
                add_rounded_rectangle(q, c.rect, c.radius);
                break;
            case Op::Circle:
                q.addEllipse(QPointF(c.point.x, c.point.y), c.a, c.a);
                break;
            case Op::Close:
                q.closeSubpath();
                break;
        }
    }
    return q;
}

// Draws straight onto a borrowed painter, which may paint the window or record a QPicture; the
// painter and the caches must outlive the frame. The size is only reported: nothing here clips to
// it.
class QtFrame final : public canvas::Frame {
  public:
    QtFrame(QPainter& painter, Size size, std::string default_family, RendererCaches& caches)
        : painter_(&painter),
          size_(size),
          default_family_(std::move(default_family)),
          caches_(&caches) {}

    Size size() const override { return size_; }
    void fill(const canvas::Path& path, Color color) override {
        painter_->fillPath(to_qpath(path), qcolor(color));
    }
    void fill_rectangle(const Rect& r, Color color) override {
        painter_->fillRect(QRectF(r.x, r.y, r.width, r.height), qcolor(color));
    }
    void stroke(const canvas::Path& path, Color color, const canvas::Stroke& stroke) override {
        painter_->strokePath(to_qpath(path), to_qpen(color, stroke));
    }
    void draw_image(const ImageHandle& image, const Rect& area, float opacity) override {
        const QPixmap& pixmap = cached_pixmap(*caches_, image);
        // Left before the painter's state is touched, so there is nothing to put back.
        if (pixmap.isNull()) {
            return;
        }
        const qreal previous = painter_->opacity();
        // Multiplied with the opacity already in force: 0.5 inside 0.5 paints at 0.25.
        painter_->setOpacity(previous * std::clamp(opacity, 0.0f, 1.0f));
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The whole pixmap is stretched to the area; its proportions are not kept.
        painter_->drawPixmap(QRectF(area.x, area.y, area.width, area.height), pixmap,
                             QRectF(pixmap.rect()));
        painter_->setOpacity(previous);
    }
    void fill_text(const std::string& text, const Rect& area, Color color, const Font& font,
                   float size_px, Alignment horizontal, Alignment vertical) override {
        auto flag = [](Alignment a, Qt::AlignmentFlag start, Qt::AlignmentFlag center,
                       Qt::AlignmentFlag end) {
            return a == Alignment::Start ? start : a == Alignment::Center ? center : end;
        };
        painter_->setFont(to_qfont(font, size_px, default_family_));
        painter_->setPen(qcolor(color));
        // TextSingleLine treats line breaks as spaces, so the text stays on one line whatever it
        // holds.
        painter_->drawText(QRectF(area.x, area.y, area.width, area.height),
                           flag(horizontal, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight) |
                               flag(vertical, Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom) |
                               Qt::TextSingleLine,
                           QString::fromStdString(text));
    }
    void translate(Vector v) override { painter_->translate(v.x, v.y); }
    // Qt takes degrees; with y pointing down a positive angle turns clockwise.
    void rotate(float radians) override { painter_->rotate(radians * 180.0 / M_PI); }
    void scale(float s) override { painter_->scale(s, s); }
    // Transforms, font and pen set inside the callback are undone by the restore, so such calls
    // can be nested.
    void with_save(const std::function<void()>& draw) override {
        painter_->save();
        draw();
        painter_->restore();
    }

  private:
    QPainter* painter_;
    Size size_;
    std::string default_family_;
    RendererCaches* caches_;
};

// Carries the recording behind the general picture type. draw_picture() gets it back with a
// dynamic_cast, so a picture of another type draws nothing.
class QtPicture final : public canvas::Picture {
  public:
    // QPicture is implicitly shared: the copy shares the recording.
    QtPicture(Size size, const QPicture& picture) : Picture(size), picture_(picture) {}
    const QPicture& picture() const { return picture_; }

  private:
    QPicture picture_;
};

}  // namespace

// The callback draws with its origin at the top-left corner of the bounds. Without a painter it is
// not called at all.
void QtRenderer::draw_canvas(const Rect& bounds, const std::function<void(canvas::Frame&)>& draw) {
    if (painter_ == nullptr) {
        return;
    }
    painter_->save();
    painter_->translate(bounds.x, bounds.y);
    QtFrame frame(*painter_, bounds.size(), text_defaults().font.family, *caches_);
    draw(frame);
    painter_->restore();
}

// Needs no current painter: the same frame type writes into a recording, which draw_picture()
// replays later.
std::shared_ptr<const canvas::Picture> QtRenderer::record_picture(
    Size size, const std::function<void(canvas::Frame&)>& draw) {
    QPicture picture;
    QPainter recorder(&picture);
    recorder.setRenderHint(QPainter::Antialiasing, true);
    QtFrame frame(recorder, size, text_defaults().font.family, *caches_);
    draw(frame);
    // The recording is complete only once the painter has ended, so this comes before the copy
    // below.
    recorder.end();
    return std::make_shared<QtPicture>(size, picture);
}

// Takes one of three ways: a plain replay where a raster would not fit the transform or would be
// too large, a replay that only notes the placement at its first sight, and from the second sight
// on a raster that is made once and then copied.
void QtRenderer::draw_picture(const canvas::Picture& picture, Point position) {
    const auto* recorded = dynamic_cast<const QtPicture*>(&picture);
    if (painter_ == nullptr || recorded == nullptr) {
        return;
    }
    QPainter& p = *painter_;
    const QTransform& t = p.worldTransform();
    // What the recording may cover: its frame and whatever it drew outside, with a margin for
    // antialiased edges.
    const QRect covered =
        QRectF(0, 0, picture.size().width, picture.size().height)
            .toAlignedRect()
            .united(recorded->picture().boundingRect())
            .adjusted(-kPictureBleedPx, -kPictureBleedPx, kPictureBleedPx, kPictureBleedPx);
    // A raster holds one pixel per unit, so it is right only without scaling or rotation and at a
    // pixel ratio of 1. The area is worked out in double, where large sides cannot overflow an
    // int.
    if (t.type() > QTransform::TxTranslate || p.device()->devicePixelRatioF() != 1.0 ||
        static_cast<double>(covered.width()) * covered.height() > kCachedPictureMaxArea) {
        p.drawPicture(QPointF(position.x, position.y), recorded->picture());
        return;
    }
    // Replaying a recording fills its paths and lays out its texts again in every frame: a
    // drawing that stays in place is rasterised once, at its exact position within the pixel.
    const double device_x = position.x + t.dx();
    const double device_y = position.y + t.dy();
    const double whole_x = std::floor(device_x);
    const double whole_y = std::floor(device_y);
    // A position of 10.25 under a shift of 5.5 lands at 15.75: pixel 15, fraction 0.75. Only the
    // fraction is in the key, so a move by whole pixels finds the same raster. Rounding down keeps
    // the fraction from 0 to below 1 for negative positions too: -0.25 gives pixel -1 and 0.75.
    const RendererCaches::PlacedPicture key{picture.id(), device_x - whole_x, device_y - whole_y};
    auto [it, fresh] = caches_->pictures.try_emplace(key);
    it->second.frame = caches_->frame;
    RendererCaches::PlacedRaster& raster = it->second.value;
    // A placement seen for the first time gets an entry but no raster, so a drawing that glides
    // through ever new fractions does not pay for an image at each step.
    if (fresh) {
        p.drawPicture(QPointF(position.x, position.y), recorded->picture());
        return;
    }
    if (raster.image.isNull()) {
        raster.offset = covered.topLeft();
        raster.image = QImage(covered.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels.
        raster.image.fill(Qt::transparent);
        QPainter rp(&raster.image);
        rp.setRenderHints(p.renderHints());
        // Moves the recording's origin inside the image: with a left edge of -2 and a fraction of
        // 0.75 it lies at 2.75.
        rp.translate(key.x - covered.left(), key.y - covered.top());
        rp.drawPicture(QPointF(0, 0), recorded->picture());
        rp.end();
    }
    // The painter still applies its own shift, so it is taken off here: 15 - 2 - 5.5 gives 7.5,
    // which lands on device pixel 13, a whole one.
    blit(p, QPointF(whole_x + raster.offset.x() - t.dx(), whole_y + raster.offset.y() - t.dy()),
         raster.image);
}

}  // namespace qm::ui
