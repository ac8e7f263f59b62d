#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <quillmarsh/ui/qt/headless_window.hpp>

namespace qm::ui {

HeadlessWindow::HeadlessWindow(Size size)
    : renderer_(std::make_unique<QtRenderer>()), size_(size) {}
HeadlessWindow::~HeadlessWindow() = default;

void HeadlessWindow::on_events(std::function<void(std::span<const Event>)> handler) {
    events_ = std::move(handler);
}
void HeadlessWindow::on_paint(std::function<void(Renderer&, Rect)> handler) {
    paint_ = std::move(handler);
}
void HeadlessWindow::on_theme_change(std::function<void(bool)> handler) {
    theme_ = std::move(handler);
}

void HeadlessWindow::request_redraw(const RedrawRequest& request) {
    if (request.is_next_frame()) {
        next_frame_ = true;
    } else if (const auto at = request.instant(); at && (!frame_at_ || *at < *frame_at_)) {
        frame_at_ = at;
    }
}

void HeadlessWindow::set_size(Size size) {
    size_ = size;
    const Event resized{window::Event{window::Resized{size}}};
    send(std::span(&resized, 1));
}

bool HeadlessWindow::set_icon(const std::string& path) {
    has_icon_ = QImageReader(QString::fromStdString(path)).canRead();
    return has_icon_;
}

bool HeadlessWindow::frame_due(Instant now) const {
    return next_frame_ || (frame_at_ && *frame_at_ <= now);
}

void HeadlessWindow::frame(Instant now) {
    next_frame_ = false;
    if (frame_at_ && *frame_at_ <= now) {
        frame_at_.reset();
    }
    const Event redraw{window::Event{window::RedrawRequested{now}}};
    send(std::span(&redraw, 1));
    if (!paint_) {
        return;
    }
    QImage image(std::max(1, static_cast<int>(size_.width)),
                 std::max(1, static_cast<int>(size_.height)), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    renderer_->begin_frame(painter);
    paint_(*renderer_, Rect{0, 0, size_.width, size_.height});
    renderer_->end_frame();
    ++paints_;
}

void HeadlessWindow::send(std::span<const Event> events) {
    if (events_) {
        events_(events);
    }
}

void HeadlessWindow::set_dark(bool dark) {
    if (dark != dark_) {
        dark_ = dark;
        if (theme_) {
            theme_(dark);
        }
    }
}

}  // namespace qm::ui
