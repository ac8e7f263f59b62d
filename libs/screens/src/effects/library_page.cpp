// The effects library page: the extension section and the library section, each a header and a
// body, built from the core's library page model.
#include <algorithm>
#include <string>

#include <quillmarsh/design-system/card_list.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>
#include <quillmarsh/screens/effects/library_page.hpp>
#include <quillmarsh/screens/effects/library_sections.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>

#include "effects/add_effect_menu.hpp"
#include "effects/drawings.hpp"
#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;
using effects::space;

constexpr ds::Rgba8 kPlaceholderFill = ds::rgb(0xEDE4D0);

ds::Label tone(std::string text, ds::TextStyle style, std::uint8_t value) {
    return {.text = std::move(text), .color_style = 0, .color_value = value, .style = style};
}

// The frame of a simplified card (leaving and placeholder cards): the card face with its hard
// shadow.
template <typename M>
ui::ElementOf<M> card_frame(ui::ElementOf<M> content) {
    // The container fills its parent, so the card's size comes from the grid cell. The radius of
    // 18 is given twice, for the face and for the shadow; keep the two equal or the shadow's
    // corners stop matching the face. Colours are looked up from the theme inside the callbacks,
    // not fixed when the card is built.
    return ds::ShadowBox<M>(
        ui::Container<M>(std::move(content))
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .padding(ui::Padding::all(10))
            .style([](const ui::Style& s) {
                const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
                return ds::ContainerStyle{.background = p.surface,
                                          .text_color = p.text,
                                          .border = {p.ink, 3},
                                          .radius = ui::Radius::all(18)};
            }),
        [](ds::UiTheme theme) { return ds::Palette::for_theme(theme.dark).ink; },
        ds::ShadowOffset{4, 4}, 18.0f);
}

// Draws from the record held by the view instead of looking it up in the library, so the card can
// still be shown once the effect is gone from there. The face is built with NoMessage and cannot
// send anything, and progress scales the whole frame, shadow included.
ui::ElementOf<Msg> leaving_card(const motion::LeavingCardView& card) {
    ui::ElementOf<ui::NoMessage> face =
        ui::Column<ui::NoMessage>{}
            .spacing(6)
            .push(ds::mascot_image({.size = 200.0f / 3.0f,
                                    .tilt = 0.0f,
                                    .kind = effects::mascot_kind_of(card.record.type),
                                    .sticker = true}))
            .push(
                ds::label_text(tone(effect_record_name(card.record), ds::TextStyle::CardName, 0)));
    return ds::transformed_element<ui::NoMessage>({.scale = card.progress},
                                                  card_frame<ui::NoMessage>(std::move(face)),
                                                  /*passive=*/false);
}

// One piece of a loading card. The bordered form has radius 12 and an ink outline, the plain form
// radius 6 and none; the space inside fixes its size.
ui::ElementOf<ui::NoMessage> placeholder_block(float width, float height, bool bordered) {
    return ui::Container<ui::NoMessage>(space(ui::Length::fixed(width), ui::Length::fixed(height)))
        .style([bordered](const ui::Style& s) {
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            return bordered ? ds::ContainerStyle{.background = kPlaceholderFill,
                                                 .border = {p.ink, 2},
                                                 .radius = ui::Radius::all(12)}
                            : ds::ContainerStyle{.background = kPlaceholderFill,
                                                 .radius = ui::Radius::all(6)};
        });
}

ui::ElementOf<Msg> placeholder_card() {
    return card_frame<ui::NoMessage>(ui::Column<ui::NoMessage>{}
                                         .spacing(10)
                                         .push(placeholder_block(46, 46, true))
                                         .push(placeholder_block(90, 12, false))
                                         .push(placeholder_block(60, 12, false)));
}

// Expects at least 1, since the caller adds this card just when slots remain. 1 takes the
// singular, 3 gives "3 empty slots".
ui::ElementOf<Msg> empty_slots_card(std::size_t free_slots) {
    std::string title =
        free_slots == 1 ? std::string("1 empty slot") : std::to_string(free_slots) + " empty slots";
    ui::ElementOf<ui::NoMessage> plus =
        ui::Container<ui::NoMessage>(ds::icon_text({.size_px = 22, .icon = ds::Icon::Plus}))
            .padding(ui::Padding::all(4))
            .style([](const ui::Style& s) {
                return ds::ContainerStyle{.border = {ds::Palette::for_theme(s.theme.dark).ink, 2},
                                          .radius = ui::Radius::all(8)};
            });
    ui::ElementOf<ui::NoMessage> texts =
        ui::Column<ui::NoMessage>{}
            .spacing(8)
            .push(std::move(plus))
            .push(ds::label_text(tone(std::move(title), ds::TextStyle::ControlTitle, 0)))
            .push(ds::label_text([] {
                ds::Label hint = tone("Switch one on in the Library", ds::TextStyle::Subtitle, 1);
                // The narrow slot breaks the hint anywhere rather than letting a word stick out.
                hint.wrap = ui::Wrapping::Glyph;
                return hint;
            }()));
    // The outer container paints the background and keeps 10 of padding. The inner one fills what
    // is left, centres the texts and clips them, so overlong text is cut at the padding and does
    // not run over the dashed outline.
    ui::ElementOf<ui::NoMessage> face =
        ui::Container<ui::NoMessage>(ui::Container<ui::NoMessage>(std::move(texts))
                                         .width(ui::Length::fill())
                                         .height(ui::Length::fill())
                                         .align_y(ui::Alignment::Center)
                                         .clip(true))
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .padding(ui::Padding::all(10))
            .style([](const ui::Style& s) {
                return ds::ContainerStyle{
                    .background = ds::Palette::for_theme(s.theme.dark).background,
                    .radius = ui::Radius::all(18)};
            });
    return ui::Container<ui::NoMessage>(
               ui::Stack<ui::NoMessage>{}.push(std::move(face)).push(effects::dashed_slot(18)))
        .width(ui::Length::fill())
        .height(ui::Length::fill())
        .id(ds::a11y_id("Empty slots"));
}

// extension selects the paint. The unary plus turns each captureless lambda into a function
// pointer, which gives both branches of the conditional one type.
ui::ElementOf<ui::NoMessage> count_tag(std::string label, std::string a11y_label, float degrees,
                                       bool extension) {
    ds::Tag tag{
        .label = std::move(label),
        .a11y_label = std::move(a11y_label),
        .degrees = degrees,
        .paint =
            extension
                ? +[](bool) { return ds::TagPaint{.fill = effects::kSunYellow, .text = ds::kInk}; }
                : +[](bool) { return ds::TagPaint{.fill = ds::rgb(0xA98BFF), .text = ds::kInk}; },
        .text = ds::TextStyle::Tag,
        .padding = {10, 3},
        .radius = 999.0f,
        .outline = 2.5f,
        .shadow = ds::HardShadow{2, 2}};
    return ds::tag(std::move(tag));
}

ui::ElementOf<ui::NoMessage> failure_box() {
    return ui::Container<ui::NoMessage>(
               ui::Column<ui::NoMessage>{}
                   .spacing(4)
                   .push(ds::label_text(
                       tone("Couldn't load your effects", ds::TextStyle::ControlTitle, 0)))
                   .push(ds::label_text(
                       tone("They show up here once QuillMarsh reaches the server again.",
                            ds::TextStyle::Subtitle, 1))))
        .padding({.top = 12, .right = 16, .bottom = 12, .left = 16})
        .id(ds::a11y_id("Effects failed to load"));
}

// Shown for a loaded library with nothing outside the extension, which includes the case where the
// user's effects all sit in slots.
ui::ElementOf<ui::NoMessage> empty_library_block() {
    return ui::Container<ui::NoMessage>(
               ui::Row<ui::NoMessage>{}
                   .spacing(16)
                   .align(ui::Alignment::Center)
                   .push(ui::Container<ui::NoMessage>(ds::mascot_image({.size = 64.0f,
                                                                        .tilt = -6.0f,
                                                                        .kind = ds::kMysteryMascot,
                                                                        .sticker = true}))
                             .id(ds::a11y_id("Mystery mascot")))
                   .push(
                       ui::Column<ui::NoMessage>{}
                           .spacing(4)
                           .push(ds::label_text(tone("Your library is empty. Make something weird!",
                                                     ds::TextStyle::ControlTitle, 0)))
                           .push(ds::label_text(
                               tone("Effects you switch out of the extension wait here too.",
                                    ds::TextStyle::Subtitle, 1)))))
        .padding({.top = 12, .right = 16, .bottom = 12, .left = 16});
}

// The effect cards of one list of the model, in motion wrappers; `can_add` is set when the list
// holds the add marker.
std::vector<ui::ElementOf<Msg>> cards_of(const std::vector<core::LibraryItem>& items,
                                         const core::CoreState& core,
                                         const motion::MotionState& motion, float card_width,
                                         bool& can_add) {
    // A filtered copy of the items, so that the list builder below can take it over by move while
    // the model stays untouched.
    std::vector<core::LibraryItem> walked;
    walked.reserve(items.size());
    for (const core::LibraryItem& item : items) {
        // Free slots make no card; the page draws them as the empty-slots card.
        if (!std::holds_alternative<core::library_item::FreeSlots>(item)) {
            walked.push_back(item);
        }
    }
    // The builder asks back through three callbacks: what an item is, which springs belong to a
    // card id, and how to draw a record. It reports the add marker through can_add, which is the
    // caller's variable.
    return ds::effect_card_list<Msg>(
        std::move(walked), core.library,
        [](const core::LibraryItem& item) {
            // An item that is not an effect becomes an Empty slot with no id.
            if (const auto* effect = std::get_if<core::library_item::Effect>(&item)) {
                return ds::CardSlotView{ds::CardSlotKind::Effect, effect->effect_id};
            }
            return ds::CardSlotView{ds::CardSlotKind::Empty, {}};
        },
        [&motion](std::string_view id) {
            // A card may have an entering spring, a moved spring, both or neither; an id absent
            // from both maps leaves springs empty. The moved entry carries in_extension beside its
            // position.
            ds::CardSprings springs;
            if (const auto e = motion.entering_cards.find(id); e != motion.entering_cards.end()) {
                springs.entering = e->second.position;
            }
            if (const auto m = motion.moved_cards.find(id); m != motion.moved_cards.end()) {
                springs.moved = std::pair{m->second.spring.position, m->second.in_extension};
            }
            return springs;
        },
        [&](const api::VoiceEffectDto& record) {
            return effect_card(core, motion, record, card_width);
        },
        can_add);
}

}  // namespace

// Works in two halves: the model, the grid size and both card lists are prepared first, then each
// section is assembled from them. One grid geometry serves both sections, so their cards line up
// in equal columns. What each body shows depends on whether the library is loaded, loading or
// neither.
ui::ElementOf<EffectsMessage> library_and_extension_slots(const core::CoreState& core,
                                                          const motion::MotionState& motion,
                                                          float width, bool narrow) {
    // A missing library is modelled as an empty one, so the code below can read the model's counts
    // and flags without a check. The static vector gives both arms of the conditional the same
    // lvalue type, so choosing one copies nothing.
    static const std::vector<api::VoiceEffectDto> kNoEffects;
    const core::LibraryPage model =
        core::library_page_model(core.library ? *core.library : kNoEffects, core.search_text);
    const GridGeometry grid = grid_geometry(width);
    // Three states follow from these two flags. A library that is present counts as loaded even
    // while another load runs, so its cards stay up; absent and loading shows placeholders; absent
    // and not loading is the failure case.
    const bool loaded = core.library.has_value();
    const bool loading = !loaded && core.library_loading;

    // The flag goes through both list builds and is read after the second.
    bool marker = false;
    std::vector<ui::ElementOf<Msg>> extension_cards =
        cards_of(model.slots, core, motion, grid.card_width, marker);
    std::vector<ui::ElementOf<Msg>> library_cards =
        cards_of(model.library, core, motion, grid.card_width, marker);
    // loaded is tested first because the size is read through core.library, which is empty
    // otherwise. A library already at max_library_effects rules out adding even when the marker is
    // there.
    const bool can_add = loaded && marker && core.library->size() < core::max_library_effects;
    // Without a signed-in user the menu is still drawn, but gets add_enabled as false.
    const bool add_enabled = can_add && core.signed_in();

    // Leaving cards are appended behind the live ones of the section they belong to. This has to
    // precede the grids below, which move both vectors away.
    for (const motion::LeavingCardView& card : motion::clone_effect_cards(motion)) {
        (card.in_extension ? extension_cards : library_cards).push_back(leaving_card(card));
    }

    // The extension section.
    const std::size_t slots = core::extension_slot_count;
    const std::string used = std::to_string(model.extension_count) + "/" + std::to_string(slots);
    // The dots are capped at the slot count, so a larger model count cannot ask for more filled
    // dots than there are. The tag and the accessibility text keep the uncapped number.
    ui::ElementOf<Msg> extension_header = library_section_header<Msg>(
        "In extension", count_tag(used, used + " in extension", 4.0f, true),
        ui::ElementOf<Msg>(
            ui::Container<ui::NoMessage>(effects::slot_dots(static_cast<std::uint32_t>(std::min(
                                                                model.extension_count, slots)),
                                                            static_cast<std::uint32_t>(slots)))
                .id(ds::a11y_id(std::to_string(model.extension_count) + " of " +
                                std::to_string(slots) + " slots used"))),
        std::string("What your viewers can buy right now"), {});

    // The failure box is the starting value and stays when neither branch below applies.
    ui::ElementOf<Msg> extension_body = ui::ElementOf<Msg>(failure_box());
    if (loading) {
        std::vector<ui::ElementOf<Msg>> placeholders;
        // The id goes on the first placeholder alone, so "Loading effects" is present once and not
        // three times.
        placeholders.push_back(
            ui::Container<Msg>(placeholder_card()).id(ds::a11y_id("Loading effects")));
        placeholders.push_back(placeholder_card());
        placeholders.push_back(placeholder_card());
        extension_body = card_grid<Msg>(std::move(placeholders), grid.columns);
    } else if (loaded) {
        // The test also guards the unsigned subtraction, which would wrap to a huge number if the
        // count exceeded the slots. With 3 of 5 used, one card stands for the 2 free slots, placed
        // after any leaving cards.
        if (model.extension_count < slots) {
            extension_cards.push_back(empty_slots_card(slots - model.extension_count));
        }
        extension_body = card_grid<Msg>(std::move(extension_cards), grid.columns);
    }

    // The library section.
    std::vector<ui::ElementOf<Msg>> extras;
    // The field shows core.search_text, and typing sends the text back as a Search action. The
    // core therefore owns the search, and the next model is built from its text.
    if (model.search_shown) {
        extras.push_back(
            ui::Container<Msg>(
                text_field(TextFieldSpecOf<Msg>{
                    .placeholder = "Search " + std::to_string(model.library_count) + " effects",
                    .value = core.search_text,
                    .label = "Search library",
                    .on_input =
                        [](std::string typed) {
                            return card_message(
                                core::card_action::Search{.text = std::move(typed)});
                        },
                    .icon = ds::Icon::Search}))
                .width(ui::Length::fixed(narrow ? 190.0f : 300.0f)));
    }
    // Added last, so it ends up at the right edge, after the search field when there is one.
    extras.push_back(
        ui::Container<Msg>(effects::add_effect_menu(add_enabled)).width(ui::Length::fixed(168.0f)));
    const std::string more = std::to_string(model.library_count) + " more";
    std::optional<std::string> subtitle;
    // The subtitle is dropped just when the page is narrow and the search field is shown; either
    // condition alone keeps it.
    if (!(narrow && model.search_shown)) {
        subtitle = "Play anytime, or switch one into the extension";
    }
    ui::ElementOf<Msg> library_header = library_section_header<Msg>(
        "Library", count_tag(more, more + " in the library", -4.0f, false), std::nullopt,
        std::move(subtitle), std::move(extras));

    // This stays an empty space until the library is loaded; loading and failure are reported by
    // the extension section alone.
    ui::ElementOf<Msg> library_body = space(ui::Length::shrink(), ui::Length::shrink());
    if (loaded) {
        // An empty list is either a search that matched nothing or a library with nothing
        // outside the extension (a card still leaving keeps the grid until it is gone).
        if (!library_cards.empty()) {
            // library_count separates the two empty cases: with 12 effects and no match the search
            // text below is shown, with 0 the empty-library block.
            library_body = card_grid<Msg>(std::move(library_cards), grid.columns);
        } else if (model.library_count > 0) {
            library_body = ds::label_text({.text = "No effect matches the search.",
                                           .color_style = 0,
                                           .color_value = 2,
                                           .size_class = 10});
        } else {
            library_body = empty_library_block();
        }
    }

    return ui::Column<Msg>{}
        .spacing(12)
        .push(std::move(extension_header))
        .push(std::move(extension_body))
        .push(std::move(library_header))
        .push(std::move(library_body));
}

}  // namespace qm::screens
