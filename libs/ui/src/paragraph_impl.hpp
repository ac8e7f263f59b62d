#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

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
};

}  // namespace qm::ui
