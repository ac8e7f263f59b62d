/*
 * Tests the list that turns slots into effect cards, and the motion that each card's springs give
 * it. The fixture supplies the records, the springs by id and a plain coloured box as the card, so
 * the tests can see which records were built and where they are drawn. Layout and drawing are
 * compared separately, because a sliding card keeps its laid-out place and is only painted
 * elsewhere.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/card_list.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::ds {
namespace {

using Msg = std::string;
using ui::testing::by_id;

struct Record {
    std::string id;
    std::string name;
};
struct Slot {
    CardSlotKind kind;
    std::string id;
};

struct Fixture {
    // The id "robot" occurs twice on purpose, with different names, so that a test can tell which
    // of the two records was used.
    std::optional<std::vector<Record>> library{
        {{"robot", "Robot"}, {"giant", "Giant"}, {"robot", "Second robot"}}};
    // The transparent comparison lets find() take a string_view without building a string.
    std::map<std::string, CardSprings, std::less<>> springs;

    // Runs the list over the slots with this fixture's data. The flag is passed straight through,
    // and the names of the cards built are noted only if a list is given.
    std::vector<ui::ElementOf<Msg>> cards(std::vector<Slot> slots, bool& has_empty,
                                          std::vector<std::string>* built = nullptr) {
        return effect_card_list<Msg>(
            std::move(slots), library,
            [](const Slot& s) {
                return CardSlotView{s.kind, s.id};
            },
            [&](std::string_view id) {
                const auto found = springs.find(id);
                // An id without an entry gets default springs, which means a settled card.
                return found == springs.end() ? CardSprings{} : found->second;
            },
            [&](const Record& r) {
                if (built != nullptr) {
                    built->push_back(r.name);
                }
                // A box of 100 by 50 px, identified by the record's name because the ids are not
                // unique.
                return ui::ElementOf<Msg>(
                    ui::Container<Msg>(ui::Space(ui::Length::fixed(100), ui::Length::fixed(50)))
                        .id(r.name)
                        .style([](const ui::Style&) {
                            return ui::ContainerStyle{.background = ui::Color::rgb(0xFF4FA0)};
                        }));
            },
            has_empty);
    }
};

// Of the six slots only "giant" and "robot" give cards. The unknown id is skipped, the empty slot
// only raises the flag, and the end marker hides the last "giant".
TEST(EffectCardList, WalksTheSlotsInOrderUpToTheEndMarker) {
    Fixture f;
    bool has_empty = false;
    std::vector<std::string> built;
    const auto cards = f.cards({{CardSlotKind::Effect, "giant"},
                                {CardSlotKind::Effect, "reloading"},
                                {CardSlotKind::Empty, ""},
                                {CardSlotKind::Effect, "robot"},
                                {CardSlotKind::End, ""},
                                {CardSlotKind::Effect, "giant"}},
                               has_empty, &built);
    EXPECT_EQ(cards.size(), 2u);
    EXPECT_EQ(built, (std::vector<std::string>{"Giant", "Robot"}))
        << "an unknown id is skipped, the first record of an id wins, nothing after the end";
    EXPECT_TRUE(has_empty);

    // Starts out true, so the check would notice if an empty list reset the flag.
    bool untouched = true;
    EXPECT_TRUE(f.cards({}, untouched).empty());
    EXPECT_TRUE(untouched) << "never cleared here";
    // No library at all is different from an empty one, and must give no cards even for an id that
    // was known before.
    f.library.reset();
    bool none = false;
    EXPECT_TRUE(f.cards({{CardSlotKind::Effect, "robot"}}, none).empty());
}

// The entering spring is used as the scale directly. The moved spring runs from 0 to 1 and leaves
// (1 - progress) * 240 px still to go: at 0.25 that is 180, positive from below and negative from
// above. Both can act at once, as in the last case.
TEST(EffectCardList, EnteringCardsGrowAndMovedCardsSlideIn) {
    struct Case {
        CardSprings springs;
        float scale, dy;
    };
    const Case cases[] = {
        {{}, 1.0f, 0.0f},
        {{.entering = 0.25f}, 0.25f, 0.0f},
        {{.moved = std::pair{0.25f, true}}, 1.0f, 180.0f},    // into the extension: from below
        {{.moved = std::pair{0.25f, false}}, 1.0f, -180.0f},  // to the library: from above
        {{.entering = 0.5f, .moved = std::pair{0.0f, true}}, 0.5f, 240.0f},
    };
    for (const Case& c : cases) {
        const Motion m = card_motion(c.springs);
        EXPECT_EQ(m.scale, c.scale);
        EXPECT_EQ(m.offset.y, c.dy);
        EXPECT_EQ(m.offset.x, 0.0f);
        EXPECT_EQ(m.mode, MotionMode::None);
    }

    // As drawn: a card that moved into the extension three quarters of the way ago sits 60 px
    // below its place; a settled card is drawn where it is laid out.
    Fixture f;
    // Has to be set before the cards are built, since the springs are looked up by id during that
    // call.
    f.springs["giant"] = {.moved = std::pair{0.75f, true}};
    bool has_empty = false;
    auto cards =
        f.cards({{CardSlotKind::Effect, "robot"}, {CardSlotKind::Effect, "giant"}}, has_empty);
    ui::Column<Msg> column;
    for (auto& card : cards) {
        column.push(std::move(card));
    }
    ui::testing::Simulator<Msg> sim(std::move(column));
    EXPECT_EQ(sim.find(by_id("Robot"))->bounds.y, 0.0f);
    EXPECT_EQ(sim.find(by_id("Giant"))->bounds.y, 50.0f) << "laid out in place";
    std::vector<float> drawn_tops;
    for (const auto& p : sim.drawn()) {
        drawn_tops.push_back(p.bounds.y + 1);  // less the recording's 1 px of edge
    }
    // The second card is laid out at 50 and has (1 - 0.75) * 240 = 60 px left to travel, so it is
    // painted at 110.
    EXPECT_EQ(drawn_tops, (std::vector<float>{0.0f, 50.0f + 60.0f}));
}

}  // namespace
}  // namespace qm::ds
