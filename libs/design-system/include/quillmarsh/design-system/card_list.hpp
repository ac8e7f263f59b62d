#pragma once

// Turns a list of card slots into card elements in slot order: each effect slot whose effect is
// in the library gets its card, wrapped in a motion wrapper that grows a card that has just
// appeared (the entering spring's position as its scale) and slides a card that has just moved
// (240 px below its place when it moved into the extension slots, 240 px above when it moved
// to the library, as far as its spring is from rest). The caller lays out the grid.
//
// The walk knows neither the core's records nor the motion state: the screens hand in how to
// read a slot, where a card's springs are, and how to build a card.
//
//     bool has_empty = false;
//     auto cards = ds::effect_card_list<Msg>(
//         std::move(slots), core.library,
//         [](const Slot& s) { return ds::CardSlotView{s.kind, s.id}; },
//         [&](std::string_view id) {  // from the motion state
//             ds::CardSprings s;
//             if (auto e = motion.entering_cards.find(id); e != motion.entering_cards.end()) {
//                 s.entering = e->second.position;
//             }
//             if (auto m = motion.moved_cards.find(id); m != motion.moved_cards.end()) {
//                 s.moved = std::pair{m->second.spring.position, m->second.in_extension};
//             }
//             return s;
//         },
//         [&](const VoiceEffectDto& record) { return effect_card(core, app, record, width); },
//         has_empty);

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <quillmarsh/design-system/widgets/motion_wrap.hpp>

namespace qm::ds {

enum class CardSlotKind : std::uint8_t {
    Effect,
    Empty,
    // The walk stops here; later entries are released unread.
    End,
};

struct CardSlotView {
    CardSlotKind kind = CardSlotKind::Empty;
    std::string_view id;
};

// The springs of one card, where the motion state has them.
struct CardSprings {
    // The entering spring's position (0 → 1, bouncy).
    std::optional<float> entering{};
    // The moved spring's position (0 → 1) and whether the card moved into the extension slots.
    std::optional<std::pair<float, bool>> moved{};
};

// Scale and vertical offset of a card from its springs: scale 1 and no offset without them.
Motion card_motion(const CardSprings& springs);

template <typename M, typename Slot, typename Record, typename Classify, typename SpringsOf,
          typename MakeCard>
std::vector<ui::ElementOf<M>> effect_card_list(std::vector<Slot> slots,
                                               const std::optional<std::vector<Record>>& library,
                                               Classify classify, SpringsOf springs_of,
                                               MakeCard make_card, bool& has_empty_slot) {
    std::vector<ui::ElementOf<M>> cards;
    for (const Slot& slot : slots) {
        const CardSlotView view = classify(slot);
        if (view.kind == CardSlotKind::End) {
            break;
        }
        if (view.kind == CardSlotKind::Empty) {
            has_empty_slot = true;
            continue;
        }
        if (!library) {
            continue;
        }
        // The first record of that id, in library order; an unknown id (a reload) is skipped.
        const Record* record = nullptr;
        for (const Record& candidate : *library) {
            if (std::string_view(candidate.id) == view.id) {
                record = &candidate;
                break;
            }
        }
        if (record == nullptr) {
            continue;
        }
        ui::ElementOf<M> card = make_card(*record);
        cards.push_back(transformed_element<M>(card_motion(springs_of(view.id)), std::move(card),
                                               /*passive=*/false));
    }
    return cards;
}

}  // namespace qm::ds
