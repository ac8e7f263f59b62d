// What the shell hands the main window (its view data) and how the window's messages become the
// program's.
#include "main_view.hpp"

#include <gtest/gtest.h>

namespace qm::shell {
namespace {

// Covers both directions: shell state flowing into the view data, and an editor action coming back
// as a program message.
TEST(MainView, TheSettingsPageGetsTheLatencyAndTheEditorTextAndItsEditsReachTheShell) {
    ShellState shell;
    shell.latency = {
        .valid = true, .latency_ms = 12.5f, .sample_rate = 44100.0f, .input_channels = 2};
    // The placeholder must reach the editor as typed, not filled in.
    shell.chat_editor.text = "Thanks {{ voterName }}!";
    const screens::ViewData data = view_data(shell);
    EXPECT_TRUE(data.latency.valid);
    EXPECT_EQ(data.latency.latency_ms, 12.5f);
    EXPECT_EQ(data.latency.sample_rate, 44100.0f);
    EXPECT_EQ(data.latency.input_channels, 2u);
    EXPECT_EQ(data.chat_editor_text, "Thanks {{ voterName }}!");

    // An action may carry new text or none. The second case checks that a missing text stays
    // missing and does not turn into an empty string.
    for (const std::optional<std::string>& edited :
         {std::optional<std::string>("Thanks!"), std::optional<std::string>()}) {
        const Message m =
            program_message(screens::view_msg::ChatEditorAction{.edited_text = edited});
        const auto* editor = std::get_if<message::ChatEditor>(&m);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->action.edited_text, edited);
    }
}

}  // namespace
}  // namespace qm::shell
