/*
 * Shapes a paragraph with QTextLayout and keeps its glyph runs ready to draw. The constructor
 * joins the spans into one UTF-16 text with format ranges, breaks it into lines on a fixed
 * vertical pitch, aligns them and then extracts the runs. hit_test and caret use the same pitch to
 * go between points and text positions, so they agree with the placed lines. Positions count
 * UTF-16 units of text16, not bytes of utf8.
 */
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "qt/paragraph_impl.hpp"

namespace qm::ui {

QFont to_qfont(const Font& font, float size_px, const std::string& default_family) {
    QFont q(QString::fromStdString(font.family.empty() ? default_family : font.family));
    // Qt sizes fonts in whole pixels; sizes here are whole in practice.
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(size_px))));
    // The number is handed over unchanged, so font.weight has to be on QFont's own scale.
    q.setWeight(static_cast<QFont::Weight>(static_cast<int>(font.weight)));
    q.setItalic(font.italic);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

namespace {

QTextOption::WrapMode wrap_mode(Wrapping wrapping) {
    switch (wrapping) {
        case Wrapping::None:
            return QTextOption::NoWrap;
        case Wrapping::Word:
            return QTextOption::WordWrap;
        case Wrapping::Glyph:
            return QTextOption::WrapAnywhere;
        case Wrapping::WordOrGlyph:
            return QTextOption::WrapAtWordBoundaryOrAnywhere;
    }
    // Reached only by a value outside the enumerators.
    return QTextOption::NoWrap;
}

}  // namespace

ParagraphImpl::ParagraphImpl(const TextSpec& spec, const std::string& default_family) {
    QList<QTextLayout::FormatRange> formats;
    // Starts from the paragraph's own size, so smaller spans never shrink the line height.
    float largest_px = spec.size_px;
    for (const auto& span : spec.spans) {
        const QString part = QString::fromStdString(span.text);
        // Spans without overrides get no range and take the layout's font. One override is enough
        // to write the full font, with the missing parts taken from spec.
        if (span.font || span.size_px || span.color || span.underline) {
            QTextCharFormat format;
            format.setFont(to_qfont(span.font.value_or(spec.font),
                                    span.size_px.value_or(spec.size_px), default_family),
                           QTextCharFormat::FontPropertiesAll);
            if (span.color) {
                format.setForeground(
                    QColor(span.color->r, span.color->g, span.color->b, span.color->a));
            }
            format.setFontUnderline(span.underline);
            // text16 does not hold this span yet, so its size is the span's start: after "Hi ",
            // the span "you" gets start 3 and length 3.
            formats.push_back(
                {static_cast<int>(text16.size()), static_cast<int>(part.size()), format});
        }
        largest_px = std::max(largest_px, span.size_px.value_or(spec.size_px));
        text16 += part;
        utf8 += span.text;
    }
    // A relative height scales with the largest text: factor 1.5 with sizes 14 and 20 gives 30 px
    // for each line.
    line_height_px =
        spec.line_height.absolute ? spec.line_height.value : spec.line_height.value * largest_px;
    layout.setText(text16);
    layout.setFont(to_qfont(spec.font, spec.size_px, default_family));
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrap_mode(spec.wrapping));
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    // An infinite width becomes a very large finite one, which Qt can lay out; a negative one
    // becomes 0.
    const qreal width = std::isfinite(spec.max_width) ? std::max(0.0f, spec.max_width) : 1e9;
    float y = 0.0f;
    float widest = 0.0f;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(spec.wrapping != Wrapping::None ? width : 1e9);
        // Glyphs sit centred in their line box, whatever the line height.
        line.setPosition(QPointF(0, y + (line_height_px - static_cast<float>(line.height())) / 2));
        // Lines advance by the requested height, not by Qt's own, and hit_test and caret rely on
        // that.
        y += line_height_px;
        widest = std::max(widest, static_cast<float>(line.naturalTextWidth()));
        ++lines;
    }
    layout.endLayout();
    // The height is at least one line, even if no line was made.
    extent = {std::ceil(widest), std::max(y, line_height_px)};
    // Needs a second pass, as the widest line is known only now. Lines align within that width,
    // not max_width: with widest 100, a line of 60 moves by 20 when centred and by 40 at the end.
    if (spec.align != Alignment::Start) {
        const float factor = spec.align == Alignment::Center ? 0.5f : 1.0f;
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            const auto shift = (widest - static_cast<float>(line.naturalTextWidth())) * factor;
            line.setPosition(QPointF(shift, line.position().y()));
        }
    }

    // Glyph runs per span, so drawing skips Qt's per-draw text itemisation.
    int at = 0;
    auto add_runs = [&](int from, int length, std::optional<QColor> color, bool underline) {
        if (length <= 0) {
            return;
        }
        for (QGlyphRun run : layout.glyphRuns(from, length)) {
            run.setUnderline(underline);
            runs.push_back(Run{run, color});
        }
    };
    // Ranges are in text order and do not overlap, so the walk emits the gap before each range,
    // then the range. With ten units and a range at 3 to 6, the runs cover 0-3, 3-6 and, after the
    // loop, 6-10.
    for (const auto& range : formats) {
        add_runs(at, range.start - at, std::nullopt, false);
        const QBrush brush = range.format.foreground();
        add_runs(range.start, range.length,
                 brush.style() == Qt::NoBrush ? std::nullopt : std::optional<QColor>(brush.color()),
                 range.format.fontUnderline());
        at = range.start + range.length;
    }
    add_runs(at, static_cast<int>(text16.size()) - at, std::nullopt, false);
}

int ParagraphImpl::hit_test(Point p) const {
    if (layout.lineCount() == 0) {
        return 0;
    }
    int index = static_cast<int>(std::floor(p.y / line_height_px));
    index = std::clamp(index, 0, layout.lineCount() - 1);
    return layout.lineAt(index).xToCursor(p.x);
}

Point ParagraphImpl::caret(int position) const {
    if (layout.lineCount() == 0) {
        return {};
    }
    const int clamped = std::clamp(position, 0, static_cast<int>(text16.size()));
    int index = layout.lineForTextPosition(clamped).lineNumber();
    // Qt reports line number -1 for a position it finds on no line; the last line is used then.
    if (index < 0) {
        index = layout.lineCount() - 1;
    }
    const QTextLine line = layout.lineAt(index);
    return {static_cast<float>(line.cursorToX(clamped)),
            static_cast<float>(index) * line_height_px};
}

}  // namespace qm::ui
