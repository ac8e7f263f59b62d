#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

using testing::by_id;
using testing::by_text;

// Two parts of an application, each with its own messages, and the application's.
struct SettingsMsg {
    int value = 0;
    friend bool operator==(const SettingsMsg&, const SettingsMsg&) = default;
};
struct EffectsMsg {
    std::string effect;
    friend bool operator==(const EffectsMsg&, const EffectsMsg&) = default;
};
struct AppMsg {
    std::variant<SettingsMsg, EffectsMsg> inner;
    friend bool operator==(const AppMsg&, const AppMsg&) = default;
};

ElementOf<SettingsMsg> settings_view() {
    return Column<SettingsMsg>{}
        .push(Text("Settings"))
        .push(Button<SettingsMsg>(Text("Louder")).on_press(SettingsMsg{1}).id("a11y:Louder"));
}

ElementOf<EffectsMsg> effects_view() {
    return Button<EffectsMsg>(Text("Robot")).on_press(EffectsMsg{"robot"}).id("a11y:Robot");
}

auto wrap_settings = [](SettingsMsg m) { return AppMsg{m}; };
auto wrap_effects = [](EffectsMsg m) { return AppMsg{m}; };

// What the compiler accepts and rejects. A part built for one message type goes into another
// only through a `map` whose function takes exactly that type.
template <typename From, typename To>
concept Fits = std::convertible_to<From, ElementOf<To>>;
template <typename In, typename F>
concept Mappable = requires(ElementOf<In> e, F f) {
    map(std::move(e), f);
};
template <typename M, typename Child>
concept Pushable = requires(Column<M> column, Child child) {
    std::move(column).push(std::move(child));
};

static_assert(!Fits<ElementOf<SettingsMsg>, AppMsg>, "an unwrapped part is rejected");
static_assert(!Fits<ElementOf<SettingsMsg>, EffectsMsg>);
static_assert(!Fits<Button<SettingsMsg>, AppMsg>);
static_assert(!Pushable<AppMsg, ElementOf<EffectsMsg>>);
static_assert(!Mappable<EffectsMsg, decltype(wrap_settings)>, "a map for the wrong part");
static_assert(Mappable<SettingsMsg, decltype(wrap_settings)>);
static_assert(std::same_as<decltype(map(settings_view(), wrap_settings)), ElementOf<AppMsg>>);
// Widgets that publish nothing fit anywhere; anything can be erased.
static_assert(Fits<Text, AppMsg> && Fits<Space, SettingsMsg> && Fits<Column<NoMessage>, AppMsg>);
static_assert(Fits<ElementOf<SettingsMsg>, Message> && Fits<Button<EffectsMsg>, Message>);
// An erased element, or a widget declaring no message type, does not become a typed one.
static_assert(!Fits<Element, AppMsg>);
// An application's view must be of its message type.
struct WrongView {
    using Message = AppMsg;
    Task update(AppMsg) { return {}; }
    ElementOf<SettingsMsg> view() const { return settings_view(); }
    Subscription subscription() const { return {}; }
};
static_assert(!Application<WrongView>);

ElementOf<AppMsg> app_view() {
    return Column<AppMsg>{}
        .push(map(settings_view(), wrap_settings))
        .push(map(effects_view(), wrap_effects));
}

TEST(TypedMessages, MappedPartsPublishTheOuterType) {
    testing::Simulator<AppMsg> sim(app_view());
    EXPECT_TRUE(sim.click(by_id("a11y:Robot")));
    EXPECT_TRUE(sim.click(by_text("Louder")));
    EXPECT_EQ(sim.published(),
              (std::vector<AppMsg>{AppMsg{EffectsMsg{"robot"}}, AppMsg{SettingsMsg{1}}}));
}

TEST(TypedMessages, AMessageOfAnotherTypeIsDroppedAndCounted) {
    // An erased widget inside a typed part, vouched for wrongly, publishes a text.
    auto wrongly_vouched = ElementOf<SettingsMsg>::trusting(
        Element(Button(Text("Stray")).on_press(std::string("stray")).id("a11y:Stray")));
    testing::Simulator<AppMsg> sim(
        Column<AppMsg>{}.push(map(std::move(wrongly_vouched), wrap_settings)));
    const auto before = undelivered_messages();
    EXPECT_TRUE(sim.click(by_id("a11y:Stray")));
    EXPECT_TRUE(sim.published().empty());
    EXPECT_EQ(undelivered_messages(), before + 1);
}

// An application whose timer sends a message of the wrong type: the loop drops it, counted.
struct Counter {
    using Message = AppMsg;
    int updates = 0;
    Task update(AppMsg) {
        ++updates;
        return {};
    }
    ElementOf<AppMsg> view() const { return app_view(); }
    Subscription subscription() const {
        return Subscription::every(std::chrono::milliseconds(100),
                                   [](Instant) { return ui::Message(std::string("tick")); });
    }
};

TEST(TypedMessages, TheLoopDropsAndCountsMessagesTheApplicationCannotTake) {
    Counter app;
    testing::AppSimulator sim(app);
    const auto before = undelivered_messages();
    sim.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(undelivered_messages(), before + 2);
    EXPECT_EQ(app.updates, 0);
    EXPECT_TRUE(sim.click(by_id("a11y:Louder")));
    EXPECT_EQ(sim.received(), std::vector<AppMsg>{AppMsg{SettingsMsg{1}}});
}

}  // namespace
}  // namespace qm::ui
