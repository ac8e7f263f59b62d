/*
 * Registers font data held in memory with Qt's font database and returns the names of the families
 * it brings. Successful registrations are remembered by address and length, so a repeated call
 * returns the same names without loading the font again. Failures are not remembered, and a later
 * call tries afresh.
 */
#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <map>
#include <mutex>
#include <utility>

#include <quillmarsh/ui/qt/fonts.hpp>

namespace qm::ui {

std::string_view to_string(FontError error) {
    switch (error) {
        case FontError::NoApplication:
            return "no Qt GUI application to register the font with";
        case FontError::Unreadable:
            return "the font file could not be read";
    }
    return "unknown font error";
}

std::expected<std::vector<std::string>, FontError> register_font(std::span<const std::byte> file) {
    // Files already registered, by where their bytes live.
    static std::mutex mutex;
    static std::map<std::pair<const std::byte*, std::size_t>, std::vector<std::string>> registered;

    // Held to the end, so two threads cannot both miss the same file and register it twice.
    std::lock_guard lock(mutex);
    const auto key = std::pair(file.data(), file.size());
    // Comes before the check for an application, so a known file needs none.
    if (const auto it = registered.find(key); it != registered.end()) {
        return it->second;
    }
    if (QGuiApplication::instance() == nullptr) {
        return std::unexpected(FontError::NoApplication);
    }
    // Borrowed, not copied: the program's font data is static.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                                     static_cast<qsizetype>(file.size()));
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    // Qt answers -1 when it cannot load the data.
    if (id < 0) {
        return std::unexpected(FontError::Unreadable);
    }
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
        families.push_back(family.toStdString());
    }
    registered.emplace(key, families);
    return families;
}

}  // namespace qm::ui
