// A small window for the assistive-technology test: a button, a switch, a slider, a field and
// a second button, each with an accessibility label, on the real host window. Every message
// that reaches the update step is written as one line to the file named by the first argument;
// Tab and Shift+Tab move the focus as the desktop program does. It ends on a close request.
#include <cstdio>
#include <fstream>
#include <string>

#include <quillmarsh/ui/qt/application.hpp>
#include <quillmarsh/ui/qt/run.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace {

using namespace qm::ui;

// A custom on/off control: it draws its own box, turns on a click or Space, takes the focus,
// and tells assistive technology that it is a toggle.
class Switch final : public Widget {
  public:
    using message_type = std::string;

    // on_toggle receives the value being switched to, not the current one, and returns the message
    // to publish.
    Switch(bool on, std::function<Message(bool)> on_toggle)
        : on_(on), on_toggle_(std::move(on_toggle)) {}

    Lengths size() const override { return {Length::fixed(44), Length::fixed(24)}; }
    // The node is a leaf, so its bounds are the whole control: drawing, the click test and the
    // accessibility report all work from that one rectangle.
    Node layout(Tree&, Renderer&, const Limits& limits) const override {
        return Node::leaf(limits.resolve(size().width, size().height, Size{44, 24}));
    }
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout, Cursor,
              const Rect&) const override {
        const bool focused = tree.state_as<State>().focused;
        renderer.fill_quad(
            Quad{layout.bounds(),
                 Radius::all(12),
                 Border{focused ? style.theme.palette.focus : style.theme.palette.border, 2},
                 {}},
            on_ ? style.theme.palette.focus : style.theme.palette.surface);
    }
    // This tag and new_state must name the same type, because draw, operate and on_event read the
    // tree node back as State.
    StateTag state_tag() const override { return state_tag_of<State>(); }
    std::any new_state() const override { return State{}; }
    // Offers the control twice with the same bounds: as a stop for focus moves and as a toggle for
    // assistive technology. The report carries pointers to the state in the tree and to this
    // widget's callback, so both must still exist when it is used.
    void operate(Tree& tree, Layout layout, Renderer&, Operation& operation) const override {
        auto& state = tree.state_as<State>();
        operation.focusable(state, nullptr, layout.bounds());
        operation.control(ControlReport{.role = AccessibleRole::Toggle,
                                        .checked = on_,
                                        .focus = &state,
                                        .toggle = &on_toggle_},
                          nullptr, layout.bounds());
    }
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&,
                  Shell& shell, const Rect&) const override {
        auto& state = tree.state_as<State>();
        const auto* key = keyboard_event<keyboard::KeyPressed>(event);
        // A click acts on the press, whether or not the switch has the focus, while Space needs
        // the focus.
        if ((is_left_press(event) && cursor.is_over(layout.bounds())) ||
            (key != nullptr && state.focused && is_named(key->key, NamedKey::Space))) {
            // on_ itself does not change here. With on_ false the callback gets true and returns
            // "mute on"; the panel stores that, and its next view builds a Switch with on_ true.
            shell.publish(on_toggle_(!on_));
            shell.capture_event();
        }
    }

  private:
    // Lives in the widget tree and not in the Switch, since view() makes a new Switch each time
    // and the focus would be lost with the old one.
    struct State final : Focusable {
        bool focused = false;
        bool is_focused() const override { return focused; }
        void focus() override { focused = true; }
        void unfocus() override { focused = false; }
    };
    bool on_;
    std::function<Message(bool)> on_toggle_;
};

// The application's model. Messages are plain strings, so the wording built in view and
// subscription must match what update compares against.
struct Panel {
    using Message = std::string;

    std::string log_path;
    bool muted = false;
    float volume = 10.0f;
    std::string name = "Robot";

    Task update(Message m) {
        // Written before the message is interpreted, so focus moves, close requests and messages
        // that change nothing leave a line too. The temporary stream closes at the end of the
        // statement, before the message takes effect, and append mode keeps the earlier lines.
        std::ofstream(log_path, std::ios::app) << m << '\n';
        if (m == "tab" || m == "backtab") {
            // update has no access to the widgets, so the focus move is returned as a task that is
            // handed the built interface.
            return Task::widgets(
                [backward = m == "backtab"](UserInterface& ui, Renderer& renderer) {
                    // The focus functions take a callback that applies an operation to the
                    // interface; Switch::operate is where the switch offers its state to it.
                    auto run = [&](Operation& op) { ui.operate(renderer, op); };
                    backward ? focus_previous(run) : focus_next(run);
                    // The move yields no message of its own, so it adds no second line to the log.
                    // The name is qualified because Message inside Panel means std::string.
                    return std::optional<qm::ui::Message>();
                });
        }
        if (m == "mute on" || m == "mute off") {
            muted = m == "mute on";
        } else if (m.starts_with("volume ")) {
            // Skips the seven characters of "volume ", so "volume 42" gives 42. std::stof throws
            // when no number follows, so the slider's callback has to write one.
            volume = std::stof(m.substr(7));
        } else if (m.starts_with("name ")) {
            // The prefix is five characters long. When the field is emptied the message is the
            // prefix alone, and substr(5) then gives an empty name.
            name = m.substr(5);
        } else if (m == "close") {
            return Task::exit();
        }
        // "save" and "play" match no branch above, so the log line is their whole effect.
        return Task::none();
    }

    ElementOf<Message> view() const {
        return Column<Message>{}
            .spacing(12)
            .padding(Padding::all(20))
            // Outside text (an effect's name as a streamer typed it) stays plain text.
            .push(Text("Effects: <b>Robot</b> & co").id("a11y:Title"))
            .push(Button<Message>(Text("Save")).id("a11y:Save").on_press("save"))
            .push(Container<Message>(Switch(muted,
                                            [](bool on) {
                                                return qm::ui::Message(
                                                    std::string(on ? "mute on" : "mute off"));
                                            }))
                      .id("a11y:Mute"))
            .push(Container<Message>(Slider<Message>(0.0f, 100.0f, volume,
                                                     [](float v) {
                                                         // The cast drops the fraction: 42.9 is sent as
                                                         // "volume 42", and the panel then holds 42 for the
                                                         // next view.
                                                         return "volume " +
                                                                std::to_string(static_cast<int>(v));
                                                     })
                                         .width(Length::fixed(200)))
                      .id("a11y:Volume"))
            .push(TextInput<Message>("Name", name)
                      .id("a11y:Name")
                      .width(Length::fixed(200))
                      .on_input([](std::string text) { return "name " + text; }))
            .push(Button<Message>(Text("Play")).id("a11y:Play").on_press("play"));
    }

    Subscription subscription() const {
        return Subscription::batch(
            {Subscription::on_close_request([] { return qm::ui::Message(std::string("close")); }),
             Subscription::on_event(
                 "tab", [](const Event& event, bool captured) -> std::optional<qm::ui::Message> {
                     const auto* key = keyboard_event<keyboard::KeyPressed>(event);
                     // A Tab press that a widget has already captured is left to that widget and
                     // moves no focus.
                     if (captured || key == nullptr || !is_named(key->key, NamedKey::Tab)) {
                         return std::nullopt;
                     }
                     return qm::ui::Message(std::string(key->modifiers.shift ? "backtab" : "tab"));
                 })});
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <message log>\n", argv[0]);
        return 2;
    }
    qm::ui::GuiApplication gui(argc, argv);
    // Only the path is set; the other fields keep their defaults, so the window opens unmuted, at
    // volume 10, with the name "Robot".
    Panel panel{.log_path = argv[1]};
    qm::ui::RunSettings settings;
    settings.window = {.title = "Accessible window", .size = {400, 360}, .min_size = {200, 200}};
    // Shown with the keyboard focus, so keys typed on the display reach it.
    return qm::ui::run_application(qm::ui::program_of(panel), std::move(settings),
                                   Task::window([](qm::ui::Window& w) { w.activate(); }));
}
