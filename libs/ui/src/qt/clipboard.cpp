/*
 * Passes text to and from Qt's clipboard as UTF-8; a null text reads as none, an empty one as an
 * empty string.
 */
#include <QClipboard>
#include <QGuiApplication>

#include <quillmarsh/ui/qt/clipboard.hpp>

namespace qm::ui {

std::optional<std::string> QtClipboard::read() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isNull()) {
        return std::nullopt;
    }
    return text.toStdString();
}

void QtClipboard::write(std::string text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace qm::ui
