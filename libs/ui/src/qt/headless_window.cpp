/*
 * Plays the part of a window without a screen: the caller sends events, sets the theme and runs
 * frames by hand, and painting goes into a QImage. Redraw requests and invalidated areas are only
 * noted until frame() runs. It sends the redraw event first, so that the handlers can invalidate,
 * and then paints the joined area once; expose() paints the whole window instead.
 */
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/qt/headless_window.hpp>

namespace qm::ui {

namespace {

// At least one pixel each way, since a QImage of no size is null and cannot be painted on.
// Fractions are cut off: 100.7 gives 100.
std::unique_ptr<QImage> image_of(Size size) {
    auto image = std::make_unique<QImage>(std::max(1, static_cast<int>(size.width)),
                                          std::max(1, static_cast<int>(size.height)),
                                          QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    return image;
}

// The smallest rectangle around both, with the gap between them: 0 to 10 and 20 to 30 give 0 to
// 30.
Rect union_of(const Rect& a, const Rect& b) {
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    return {left, top, std::max(a.right(), b.right()) - left,
            std::max(a.bottom(), b.bottom()) - top};
}

}  // namespace

HeadlessWindow::HeadlessWindow(Size size)
    : renderer_(std::make_unique<QtRenderer>()), image_(image_of(size)), size_(size) {}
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

void HeadlessWindow::on_accessibility(AccessibilityRequests requests) {
    accessibility_ = std::move(requests);
}

void HeadlessWindow::update_accessibility(std::shared_ptr<const AccessibleTree> tree,
                                          const AccessibleChanges& changes) {
    accessible_tree_ = std::move(tree);
    accessible_changes_ = changes;
    ++accessibility_updates_;
}

void HeadlessWindow::set_accessibility_active(bool active) {
    accessibility_active_ = active;
    // The last tree goes when listening ends; the changes and the count of updates stay.
    if (!active) {
        accessible_tree_.reset();
    }
    if (accessibility_.listening) {
        accessibility_.listening(active);
    }
}

void HeadlessWindow::act(const std::string& key, const AccessibleAction& action) {
    if (accessibility_.act) {
        accessibility_.act(key, action);
    }
}

void HeadlessWindow::request_redraw(const RedrawRequest& request) {
    if (request.is_next_frame()) {
        next_frame_ = true;
    } else if (const auto at = request.instant(); at && (!frame_at_ || *at < *frame_at_)) {
        // The earlier instant wins: after a request for 50 ms, one for 80 ms changes nothing.
        frame_at_ = at;
    }
}

void HeadlessWindow::invalidate(Rect area) {
    dirty_ = dirty_ ? union_of(*dirty_, area) : area;
}

void HeadlessWindow::set_size(Size size) {
    size_ = size;
    // The new image is transparent and nothing is marked dirty here, so it stays empty until
    // something is painted.
    image_ = image_of(size);
    const Event resized{window::Event{window::Resized{size}}};
    send(std::span(&resized, 1));
}

bool HeadlessWindow::set_icon(const std::string& path) {
    // Only asks whether Qt can read the image; no icon is kept.
    has_icon_ = QImageReader(QString::fromStdString(path)).canRead();
    return has_icon_;
}

bool HeadlessWindow::frame_due(Instant now) const {
    return next_frame_ || (frame_at_ && *frame_at_ <= now);
}

// Runs whether or not frame_due() says so. The requests are cleared before the event goes out, so
// one made by a handler counts for the next frame; an instant still ahead is kept.
void HeadlessWindow::frame(Instant now) {
    next_frame_ = false;
    if (frame_at_ && *frame_at_ <= now) {
        frame_at_.reset();
    }
    const Event redraw{window::Event{window::RedrawRequested{now}}};
    send(std::span(&redraw, 1));
    if (dirty_) {
        const Rect area = *dirty_;
        // Cleared before painting, so an area invalidated by the paint handler waits for the next
        // frame.
        dirty_.reset();
        paint(area);
    }
}

void HeadlessWindow::expose() {
    paint(Rect{0, 0, size_.width, size_.height});
}

void HeadlessWindow::paint(Rect region) {
    // Whole pixels, as a window's backing store paints.
    const float left = std::max(0.0f, std::floor(region.x));
    const float top = std::max(0.0f, std::floor(region.y));
    // Rounded outwards and cut to the window: from 10.4 to 15.6 becomes 10 to 16.
    const Rect area{left, top, std::min(size_.width, std::ceil(region.right())) - left,
                    std::min(size_.height, std::ceil(region.bottom())) - top};
    // A region outside the window ends up with no size or a negative one; it is neither painted
    // nor counted.
    if (!paint_ || area.width <= 0 || area.height <= 0) {
        return;
    }
    QPainter painter(image_.get());
    renderer_->begin_frame(painter);
    paint_(*renderer_, area);
    renderer_->end_frame();
    last_painted_ = area;
    ++paints_;
}

// Row by row from the top, as premultiplied ARGB.
std::vector<std::uint32_t> HeadlessWindow::pixels() const {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(image_->width()) *
                static_cast<std::size_t>(image_->height()));
    for (int y = 0; y < image_->height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image_->constScanLine(y));
        out.insert(out.end(), row, row + image_->width());
    }
    return out;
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
