// The chat notification editor: the text with its placeholders, its length limit and its save.
#include <quillmarsh/base/unicode_text.hpp>

#include "update_steps.hpp"

namespace qm::core {
namespace {

// The configuration's own part, which holds the chat message; the editor works only on that.
const api::ChannelConfigurationFieldsDto* configuration_fields(const CoreState& state) {
    return state.channel_configuration && state.channel_configuration->fields
               ? &*state.channel_configuration->fields
               : nullptr;
}

void save(CoreState& state, const api::ChannelConfigurationFieldsDto& fields, Commands& commands) {
    const SessionState* session = state.session();
    if (session == nullptr) {
        return;
    }
    ChatMessageEditor& editor = state.chat_message_editor;
    const bool was_changed = std::exchange(editor.changed, false);
    if (!was_changed || editor.text == fields.chat_message) {
        return;
    }
    editor.sent_text = editor.text;
    api::ChannelConfigurationPatch changes;
    changes.chat_message = editor.text;
    commands.push_back(cmd::Api{api_req::UpdateChannelConfiguration{
        .channel_id = session->session.subject, .changes = std::move(changes)}});
}

}  // namespace

std::string_view placeholder_token(Placeholder placeholder) noexcept {
    switch (placeholder) {
        case Placeholder::FxName:
            return "{{ fxName }}";
        case Placeholder::VoterName:
            return "{{ voterName }}";
        case Placeholder::Bits:
            return "{{ bits }}";
    }
    return {};
}

bool ChatMessageEditor::set_text(std::string_view new_text) {
    const std::size_t count = count_scalars(new_text);
    if (count > chat_message_max_chars && count_scalars(text) < count) {
        return false;
    }
    if (new_text != text) {
        text = new_text;
        changed = true;
    }
    return true;
}

bool ChatMessageEditor::append(std::string_view token) {
    const bool fits = count_scalars(text) + count_scalars(token) <= chat_message_max_chars;
    if (fits && !token.empty()) {
        text.append(token);
        changed = true;
    }
    return fits;
}

void ChatMessageEditor::receive(std::string_view chat_message) {
    if (sent_text && *sent_text == chat_message) {
        sent_text.reset();
    }
    if (!changed && !sent_text) {
        text = chat_message;
    }
}

void ChatMessageEditor::save_failed() {
    // The answer does not say which change it refused; a refused voting or cooldown change while
    // a text is on its way costs at most one more send of a text the channel may already hold.
    if (sent_text) {
        sent_text.reset();
        changed = true;
    }
}

void on_chat_edit(CoreState& state, ChatEdit edit, Commands& commands) {
    const api::ChannelConfigurationFieldsDto* fields = configuration_fields(state);
    if (fields == nullptr) {
        return;
    }
    if (auto* changed = std::get_if<chat_edit::TextChanged>(&edit)) {
        state.chat_message_editor.set_text(changed->text);
    } else if (const auto* insert = std::get_if<chat_edit::InsertPlaceholder>(&edit)) {
        if (insert->placeholder <= static_cast<std::uint8_t>(Placeholder::Bits)) {
            state.chat_message_editor.append(
                placeholder_token(static_cast<Placeholder>(insert->placeholder)));
        }
    } else {
        save(state, *fields, commands);
    }
}

}  // namespace qm::core
