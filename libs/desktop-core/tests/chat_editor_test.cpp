/*
 * Checks the chat message editor at two levels: set_text directly on a ChatMessageEditor, and edit
 * messages sent through the core by a script that has loaded a channel configuration first. Each
 * edit goes in as a message, and the test then looks at the editor's text, its changed mark and
 * sent_text, or at the commands that came back. Tests of saving also feed in server answers,
 * because what a later configuration may overwrite depends on whether a save is unanswered or was
 * refused.
 */
#include <string>

#include <gtest/gtest.h>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

// `count` copies of a two-byte character: lengths count characters, not bytes.
std::string chars(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "\u00E9";
    }
    return text;
}

// The command a save is expected to give. The patch sets chat_message alone, and the lists are
// compared whole, so the channel id and the text must both match.
cmd::Api save_of(std::string text) {
    api::ChannelConfigurationPatch changes;
    changes.chat_message = std::move(text);
    return api(
        api_req::UpdateChannelConfiguration{.channel_id = "alice", .changes = std::move(changes)});
}

// Builds on voting(false), which must come with its fields part present, since the text is written
// through it unchecked.
api::ChannelConfigurationDto with_chat(std::string chat_message) {
    api::ChannelConfigurationDto configuration = voting(false);
    configuration.fields->chat_message = std::move(chat_message);
    return configuration;
}

// Loads the configuration in the constructor, so each test starts with an editor already filled
// from it, with the text "Thanks!".
struct ChatScript : ChannelScript {
    ChatScript() { load({}, voting(false)); }
    std::vector<CoreCommand> type(std::string text) {
        return send(msg::ChatMessageEdit{chat_edit::TextChanged{std::move(text)}});
    }
    std::vector<CoreCommand> insert(std::uint8_t placeholder) {
        return send(msg::ChatMessageEdit{chat_edit::InsertPlaceholder{placeholder}});
    }
    std::vector<CoreCommand> save() { return send(msg::ChatMessageEdit{chat_edit::Save{}}); }
};

TEST(ChatEditor, TheLimitCountsCharactersAndLetsALongTextBeShortened) {
    struct Case {
        std::size_t current;
        std::size_t typed;
        bool accepted;
    };
    // Accepted texts either fit 140 characters or are shorter than the current one: 160 to 150 is
    // still too long but passes, while 160 to 161 is refused.
    const Case cases[] = {
        {20, 141, false}, {20, 140, true}, {160, 150, true}, {160, 161, false}, {0, 140, true},
    };
    for (const Case& c : cases) {
        ChatMessageEditor editor{.text = chars(c.current), .changed = false, .sent_text = {}};
        EXPECT_EQ(editor.set_text(chars(c.typed)), c.accepted) << c.current << " → " << c.typed;
        EXPECT_EQ(editor.text, chars(c.accepted ? c.typed : c.current));
        EXPECT_EQ(editor.changed, c.accepted);
    }
    // The same text again is accepted and changes nothing.
    ChatMessageEditor same{.text = "hi", .changed = false, .sent_text = {}};
    EXPECT_TRUE(same.set_text("hi"));
    EXPECT_FALSE(same.changed);
}

// A placeholder goes in whole or not at all. "{{ voterName }}" has 15 characters, so after 125 it
// ends exactly at 140 and after 126 it leaves the text alone.
TEST(ChatEditor, APlaceholderIsAppendedOnlyWhenItFits) {
    ChatScript script;
    script.type(chars(126));
    script.insert(static_cast<std::uint8_t>(Placeholder::VoterName));  // 126 + 15 > 140
    EXPECT_EQ(script.state.chat_message_editor.text, chars(126));
    script.type(chars(125));
    script.insert(static_cast<std::uint8_t>(Placeholder::VoterName));
    EXPECT_EQ(script.state.chat_message_editor.text, chars(125) + "{{ voterName }}");

    // TextChanged carries the full text, not an addition, so this replaces the 140 characters left
    // from above.
    script.type("Go ");
    script.insert(static_cast<std::uint8_t>(Placeholder::FxName));
    script.insert(static_cast<std::uint8_t>(Placeholder::Bits));
    script.insert(3);  // no such placeholder
    EXPECT_EQ(script.state.chat_message_editor.text, "Go {{ fxName }}{{ bits }}");
}

TEST(ChatEditor, NothingChangesWithoutTheConfigurationsOwnPart) {
    ChannelScript script;
    script.load({}, api::ChannelConfigurationDto{});
    // A copy, because the sends below work on the state itself; the final comparison covers text,
    // mark and sent text together.
    const ChatMessageEditor before = script.state.chat_message_editor;
    EXPECT_TRUE(same_commands(script.send(msg::ChatMessageEdit{chat_edit::TextChanged{"x"}}), {}));
    EXPECT_TRUE(
        same_commands(script.send(msg::ChatMessageEdit{chat_edit::InsertPlaceholder{0}}), {}));
    EXPECT_TRUE(same_commands(script.send(msg::ChatMessageEdit{chat_edit::Save{}}), {}));
    EXPECT_EQ(script.state.chat_message_editor, before);
}

TEST(ChatEditor, SaveSendsOncePerChangeAndNothingForTheSavedText) {
    ChatScript script;
    ASSERT_EQ(script.state.chat_message_editor.text, "Thanks!");
    script.type("Thanks {{ voterName }}!");
    EXPECT_TRUE(same_commands(script.save(), commands(save_of("Thanks {{ voterName }}!"))));
    // Focus lost again without an edit: nothing more.
    EXPECT_TRUE(same_commands(script.save(), {}));

    // Edits that come back to the configuration's text clear the mark without a send.
    script.answer(api_resp::ChannelConfigurationUpdated{with_chat("Thanks {{ voterName }}!")});
    // The detour through another text matters: typing the text already there counts as no change
    // and would not set the mark.
    script.type("Other");
    script.type("Thanks {{ voterName }}!");
    EXPECT_TRUE(same_commands(script.save(), {}));
    EXPECT_FALSE(script.state.chat_message_editor.changed);

    // Signed out: no send, and the edit stays marked.
    script.type("Later");
    script.send(msg::Logout{});
    // Configuration and edit are put back by hand after the logout, so that the save meets a
    // missing session rather than a missing configuration.
    script.state.channel_configuration = with_chat("Thanks!");
    script.state.chat_message_editor = {.text = "Later", .changed = true, .sent_text = {}};
    EXPECT_TRUE(same_commands(script.save(), {}));
    EXPECT_TRUE(script.state.chat_message_editor.changed);
}

TEST(ChatEditor, ASavedTextFollowsTheConfigurationOnceTheSaveIsAnswered) {
    ChatScript script;
    script.type("New text");
    script.save();
    // A configuration sent before the change arrived (still the old text) does not undo it.
    script.answer(api_resp::ChannelConfiguration{with_chat("Thanks!")});
    EXPECT_EQ(script.state.chat_message_editor.text, "New text");

    // The answer to the save empties sent_text, which ends the protection against older
    // configurations.
    script.answer(api_resp::ChannelConfigurationUpdated{with_chat("New text")});
    EXPECT_FALSE(script.state.chat_message_editor.sent_text);
    // From now on the text follows the channel again.
    script.answer(api_resp::ChannelConfiguration{with_chat("Changed elsewhere")});
    EXPECT_EQ(script.state.chat_message_editor.text, "Changed elsewhere");
}

TEST(ChatEditor, ARefusedSaveKeepsTheTypedTextForTheNextSave) {
    ChatScript script;
    script.type("New text");
    script.save();
    script.answer(
        api_resp::ChannelConfigurationUpdated{std::unexpected(RequestFailure{.status = 500})});
    EXPECT_EQ(script.state.chat_message_editor.text, "New text");
    // The mark stays set after a refusal, and it now shields the typed text from the configuration
    // that arrives next.
    EXPECT_TRUE(script.state.chat_message_editor.changed);

    // A configuration received later does not replace it, and the next Save sends it again.
    script.answer(api_resp::ChannelConfiguration{with_chat("Thanks!")});
    EXPECT_EQ(script.state.chat_message_editor.text, "New text");
    EXPECT_TRUE(same_commands(script.save(), commands(save_of("New text"))));
}

}  // namespace
}  // namespace qm::core::testing
