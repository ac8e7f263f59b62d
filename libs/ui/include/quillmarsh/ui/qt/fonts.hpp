#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ui {

enum class FontError : std::uint8_t {
    // No Qt GUI application exists yet: fonts are registered with its text system.
    NoApplication,
    // The text system could not read the bytes as a font.
    Unreadable,
};
std::string_view to_string(FontError error);

// [any thread, once a QGuiApplication exists] Registers a font file held in memory with the
// text system, at most once per process for each file (a second call with the same bytes
// answers from the first). The program ships its fonts as static data: the bytes are not
// copied and must stay valid until the process ends. Returns the families the file holds.
//
//     static constexpr unsigned char kDmSans[] = {...};
//     auto families = ui::register_font(std::as_bytes(std::span(kDmSans)));  // {"DM Sans"}
std::expected<std::vector<std::string>, FontError> register_font(std::span<const std::byte> file);

}  // namespace qm::ui
