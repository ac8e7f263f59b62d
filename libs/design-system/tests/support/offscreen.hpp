#pragma once

// Draws an element with the real Qt renderer on an offscreen image over a plain paper colour,
// for the few tests where the drawn geometry matters.

#include <QColor>
#include <QImage>
#include <QPainter>

#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

namespace qm::ds::test {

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

inline ui::Color pixel_at(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
            static_cast<std::uint8_t>(qBlue(p)), static_cast<std::uint8_t>(qAlpha(p))};
}

}  // namespace qm::ds::test
