#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QString>
#include <QTextLayout>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include <quillmarsh/ui/core/text.hpp>

namespace qm::ui {

// A font with an empty family takes `default_family`.
QFont to_qfont(const Font& font, float size_px, const std::string& default_family);

// A shaped paragraph: Qt's text layout with its lines placed at the requested line height.
class ParagraphImpl final : public ShapedText {
  public:
    ParagraphImpl(const TextSpec& spec, const std::string& default_family);

    Size size() const override { return extent; }
    std::size_t line_count() const override { return static_cast<std::size_t>(lines); }
    int hit_test(Point p) const override;
    Point caret(int position) const override;
    const std::string& text() const override { return utf8; }
    std::uint64_t digest() const override { return digest_value; }

    QTextLayout layout;
    QString text16;
    std::string utf8;
    Size extent;
    float line_height_px = 0.0f;
    int lines = 0;
    // Digest of what was shaped (text, fonts, sizes, widths), for comparing frames.
    std::uint64_t digest_value = 0;
    // The shaped glyphs, ready to draw; a run without a colour takes the paragraph's.
    struct Run {
        QGlyphRun glyphs;
        std::optional<QColor> color;
    };
    std::vector<Run> runs;
    // Drawn glyphs by colour and quarter-pixel position, blitted on later frames. Lives as
    // long as the paragraph stays in the renderer's text cache.
    mutable std::map<std::tuple<QRgb, int, int>, QImage> rasters;
};

}  // namespace qm::ui
