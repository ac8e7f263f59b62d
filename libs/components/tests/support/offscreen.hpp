#pragma once

// Draws an element with the real Qt renderer on an offscreen image, and compares it with a
// reference picture that the test paints itself with plain QPainter calls from the drawing's
// own numbers: every channel within a tolerance, except for a few antialiased edge pixels.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

namespace qm::components::test {

constexpr ui::Color kPaper = ui::Color::rgb(0x20E020);

inline QImage draw_offscreen(ui::Element root, ui::Size size, bool dark = false) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
    ui::QtRenderer renderer;
    ui::UserInterface ui(std::move(root), size, ui::Tree::empty(), renderer);
    QPainter painter(&image);
    renderer.begin_frame(painter);
    ui.draw(renderer, ui::Style::of(ui::Theme::of(dark)), ui::Cursor::unavailable());
    renderer.end_frame();
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The reference: `paint` on a picture of the same size, antialiased, over the same paper.
inline QImage draw_reference(QSize size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paint(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// At most one pixel in a hundred may differ by more than 24 in any channel.
inline void expect_matches(const QImage& actual, const QImage& reference, const char* name) {
    ASSERT_EQ(actual.size(), reference.size()) << name;
    int off = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb r = reference.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(a) - qRed(r)), std::abs(qGreen(a) - qGreen(r)),
                          std::abs(qBlue(a) - qBlue(r)), std::abs(qAlpha(a) - qAlpha(r))});
            off += d > 24 ? 1 : 0;
        }
    }
    EXPECT_LE(off, actual.width() * actual.height() / 100)
        << name << ": " << off << " pixels differ";
}

inline QColor qcolor(ui::Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

}  // namespace qm::components::test
