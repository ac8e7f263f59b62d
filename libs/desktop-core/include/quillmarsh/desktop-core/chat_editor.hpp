#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qm::core {

// The chat notification's text as the settings page edits it; `changed` once the streamer edited
// it since it was loaded or saved.
struct ChatMessageEditor {
    std::string text;
    bool changed = false;
    friend bool operator==(const ChatMessageEditor&, const ChatMessageEditor&) = default;
};

// The placeholder bytes of InsertPlaceholder; other values are ignored where the message is
// handled.
enum class Placeholder : std::uint8_t { FxName = 0, VoterName = 1, Bits = 2 };

namespace chat_edit {

// The editor's whole new text.
struct TextChanged {
    std::string text;
    friend bool operator==(const TextChanged&, const TextChanged&) = default;
};

struct InsertPlaceholder {
    std::uint8_t placeholder = 0;
    friend bool operator==(const InsertPlaceholder&, const InsertPlaceholder&) = default;
};

struct Save {
    friend bool operator==(const Save&, const Save&) = default;
};

}  // namespace chat_edit

using ChatEdit =
    std::variant<chat_edit::TextChanged, chat_edit::InsertPlaceholder, chat_edit::Save>;

}  // namespace qm::core
