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

#include <quillmarsh/ui/text.hpp>

namespace qm::ui {

QFont to_qfont(const Font& font, float size_px);

// A shaped paragraph: Qt's text layout with its lines placed at the requested line height.
class ParagraphImpl {
  public:
    explicit ParagraphImpl(const TextSpec& spec);
    QTextLayout layout;
    QString text;
    Size size;
    float line_height_px = 0.0f;
    int line_count = 0;
    // Digest of what was shaped (text, fonts, sizes, widths), for comparing frames.
    std::uint64_t digest = 0;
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
