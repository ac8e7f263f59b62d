// Free-form drawings on QPainter: paths become QPainterPaths, recorded drawings QPictures.
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <cmath>

#include <quillmarsh/ui/qt/painter.hpp>

#include "qt/paragraph_impl.hpp"

namespace qm::ui {

namespace {

QColor qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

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
                q.arcTo(c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.a, c.b);
                break;
            case Op::Rectangle:
                q.addRect(c.rect.x, c.rect.y, c.rect.width, c.rect.height);
                break;
            case Op::RoundedRectangle: {
                const float r = std::min({c.a, c.rect.width / 2, c.rect.height / 2});
                q.addRoundedRect(c.rect.x, c.rect.y, c.rect.width, c.rect.height, r, r);
                break;
            }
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

class QtFrame final : public canvas::Frame {
  public:
    QtFrame(QPainter& painter, Size size, std::string default_family)
        : painter_(&painter), size_(size), default_family_(std::move(default_family)) {}

    Size size() const override { return size_; }
    void fill(const canvas::Path& path, Color color) override {
        painter_->fillPath(to_qpath(path), qcolor(color));
    }
    void fill_rectangle(const Rect& r, Color color) override {
        painter_->fillRect(QRectF(r.x, r.y, r.width, r.height), qcolor(color));
    }
    void stroke(const canvas::Path& path, Color color, float width) override {
        QPen pen(qcolor(color));
        pen.setWidthF(width);
        pen.setJoinStyle(Qt::RoundJoin);
        painter_->strokePath(to_qpath(path), pen);
    }
    void fill_text(const std::string& text, const Rect& area, Color color, const Font& font,
                   float size_px, Alignment horizontal, Alignment vertical) override {
        auto flag = [](Alignment a, Qt::AlignmentFlag start, Qt::AlignmentFlag center,
                       Qt::AlignmentFlag end) {
            return a == Alignment::Start ? start : a == Alignment::Center ? center : end;
        };
        painter_->setFont(to_qfont(font, size_px, default_family_));
        painter_->setPen(qcolor(color));
        painter_->drawText(QRectF(area.x, area.y, area.width, area.height),
                           flag(horizontal, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight) |
                               flag(vertical, Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom) |
                               Qt::TextSingleLine,
                           QString::fromStdString(text));
    }
    void translate(Vector v) override { painter_->translate(v.x, v.y); }
    void rotate(float radians) override { painter_->rotate(radians * 180.0 / M_PI); }
    void scale(float s) override { painter_->scale(s, s); }
    void with_save(const std::function<void()>& draw) override {
        painter_->save();
        draw();
        painter_->restore();
    }

  private:
    QPainter* painter_;
    Size size_;
    std::string default_family_;
};

class QtPicture final : public canvas::Picture {
  public:
    // QPicture is implicitly shared: the copy shares the recording.
    QtPicture(Size size, const QPicture& picture) : Picture(size), picture_(picture) {}
    const QPicture& picture() const { return picture_; }

  private:
    QPicture picture_;
};

}  // namespace

void QtRenderer::draw_canvas(const Rect& bounds, const std::function<void(canvas::Frame&)>& draw) {
    if (painter_ == nullptr) {
        return;
    }
    painter_->save();
    painter_->translate(bounds.x, bounds.y);
    QtFrame frame(*painter_, bounds.size(), text_defaults().font.family);
    draw(frame);
    painter_->restore();
}

std::shared_ptr<const canvas::Picture> QtRenderer::record_picture(
    Size size, const std::function<void(canvas::Frame&)>& draw) {
    QPicture picture;
    QPainter recorder(&picture);
    recorder.setRenderHint(QPainter::Antialiasing, true);
    QtFrame frame(recorder, size, text_defaults().font.family);
    draw(frame);
    recorder.end();
    return std::make_shared<QtPicture>(size, picture);
}

void QtRenderer::draw_picture(const canvas::Picture& picture, Point position) {
    const auto* recorded = dynamic_cast<const QtPicture*>(&picture);
    if (painter_ == nullptr || recorded == nullptr) {
        return;
    }
    painter_->drawPicture(QPointF(position.x, position.y), recorded->picture());
}

}  // namespace qm::ui
