/*
 * Upper-cases UTF-8 text by way of QString, so letters beyond ASCII change too.
 */
#include <QString>

#include <quillmarsh/ui/qt/text_case.hpp>

namespace qm::ui {

std::string to_upper(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return text.toUpper().toStdString();
}

}  // namespace qm::ui
