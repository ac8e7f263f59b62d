#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qm::core {

// The longest chat notification, in Unicode scalar values.
inline constexpr std::size_t chat_message_max_chars = 140;

// The chat notification's text as the settings page edits it. While the streamer has not touched
// it the text follows every configuration received; `changed` once it was edited since it was
// loaded or saved. `sent_text` is a saved text whose answer has not come: a configuration
// received meanwhile (still the old text) does not replace it, and when the save fails the text
// is kept as changed, so the next Save sends it again.
//
//     ChatMessageEditor editor;
//     editor.set_text("Thanks {{ voterName }}!");  // true; changed
//     editor.append(placeholder_token(Placeholder::Bits));
struct ChatMessageEditor {
    std::string text;
    bool changed = false;
    std::optional<std::string> sent_text;

    // False, and nothing changes, when the new text is over the limit and longer than the
    // current one (a text already too long may still be shortened).
    bool set_text(std::string_view new_text);
    // Appends `token` at the end when the result stays within the limit.
    bool append(std::string_view token);
    // A configuration with this chat message was received.
    void receive(std::string_view chat_message);
    // A configuration change was refused.
    void save_failed();

    friend bool operator==(const ChatMessageEditor&, const ChatMessageEditor&) = default;
};

// The placeholder bytes of InsertPlaceholder; other values are ignored where the message is
// handled.
enum class Placeholder : std::uint8_t { FxName = 0, VoterName = 1, Bits = 2 };

// The token the chat notification's expansion replaces: "{{ fxName }}", "{{ voterName }}",
// "{{ bits }}".
std::string_view placeholder_token(Placeholder placeholder) noexcept;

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
