// The price picker: the chips of the common prices, then "More…" with every other Bits product,
// all live only for partner and affiliate channels (and the allow-list), which may sell effects.
#include <algorithm>
#include <utility>

#include <quillmarsh/components/wrap_row.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/screens/effects/effect_editor.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// An empty sku is a valid argument: it sends a price edit that names no product.
Msg set_product(std::optional<std::string> sku) {
    return core::msg::EditEffect{.edit = core::effect_edit::Price{.sku = std::move(sku)}};
}

// Without a session there is no subject to look up, so the answer is no.
bool on_allow_list(const core::CoreState& core) {
    const core::SessionState* session = core.session();
    return session != nullptr && core::on_partner_allow_list(session->session.subject);
}

ui::ElementOf<Msg> price_chip(const std::optional<std::string>& sku,
                              const api::VoiceEffectDto& record, bool gate) {
    const core::BitsProductLabel label = core::bits_product_label(sku);
    auto spec = ds::ButtonSpec<Msg>::make(label.short_label, "Price " + label.label);
    spec.size = 0;
    spec.padding = 10.0f;
    // Two optionals are compared, and two empty ones are equal. A chip without a sku is therefore
    // the solid one when the record has no price, and takes Lime where a chosen product takes
    // Yellow.
    if (sku == record.sku) {
        spec.kind = ds::ControlKind::Solid;
        spec.accent = sku ? ds::Accent::Yellow : ds::Accent::Lime;
    } else {
        spec.kind = ds::ControlKind::Outline;
        spec.accent = ds::Accent::Neutral;
    }
    // With the gate closed the chip is still drawn, and still shows the current price, but has no
    // message to send.
    if (gate) {
        spec.message = set_product(sku);
    }
    return ds::button(std::move(spec));
}

ui::ElementOf<Msg> more_prices(const api::VoiceEffectDto& record, bool gate, bool allow_listed) {
    PickListSpec<std::string, Msg> list{
        .options = {}, .a11y_label = "More prices", .placeholder = "More…"};
    // The loop takes each sku by non-const reference so that it can move it into the option. The
    // label must be made first, since it is looked up from the sku that the next line moves away.
    for (std::string& sku : core::bits_product_choices(allow_listed, record.sku)) {
        std::string label = core::bits_product_label(sku).label;
        list.options.push_back({.value = std::move(sku), .label = std::move(label)});
    }
    // True only if the record's product is one of these options. The test for a sku comes first
    // because the lambda dereferences it.
    const bool selected =
        record.sku && std::ranges::any_of(list.options, [&](const PickOption<std::string>& o) {
            return o.value == *record.sku;
        });
    // Set even when the product is not among the options; kind and accent below depend on
    // `selected`, so the list then keeps its neutral outline.
    list.current = record.sku;
    list.kind = selected ? ds::ControlKind::Solid : ds::ControlKind::Outline;
    list.accent = selected ? ds::Accent::Yellow : ds::Accent::Neutral;
    list.enabled = gate;
    if (gate) {
        list.on_pick = [](const std::string& sku) { return set_product(sku); };
    }
    return ui::Container<Msg>(pick_list<std::string, Msg>(std::move(list)))
        .width(ui::Length::fixed(132));
}

}  // namespace

// The allow-list is asked first, so a listed subject passes even with no profile loaded. Otherwise
// a missing profile closes the gate, and the type must match one of the two words exactly, in
// lower case.
bool price_gate(const core::CoreState& core) {
    if (on_allow_list(core)) {
        return true;
    }
    if (!core.twitch_profile) {
        return false;
    }
    const std::string& type = core.twitch_profile->broadcaster_type;
    return type == "partner" || type == "affiliate";
}

ui::ElementOf<EffectsMessage> effect_price_picker(const core::CoreState& core,
                                                  const api::VoiceEffectDto& record) {
    // Worked out once and handed to the chips and the list, so that they and the note below agree.
    const bool gate = price_gate(core);
    components::WrapRow<Msg> chips =
        components::WrapRow<Msg>{}.spacing(6).align(ui::Alignment::Center);
    for (const std::optional<std::string>& sku : core::bits_price_options()) {
        chips.push(price_chip(sku, record, gate));
    }
    // The allow-list is passed apart from the gate because it also shapes the product choices: an
    // affiliate who is not listed has an open gate but gets the choices for allow_listed = false.
    chips.push(more_prices(record, gate, on_allow_list(core)));

    ui::Column<Msg> column =
        ui::Column<Msg>{}
            .spacing(6)
            .push(ui::Row<ui::NoMessage>{}
                      .spacing(6)
                      .align(ui::Alignment::Center)
                      .push(ds::label_text({.text = "Price in Bits",
                                            .color_style = 0,
                                            .color_value = 0,
                                            .weight = 6,
                                            .style = ds::TextStyle::ControlTitle}))
                      .push(ds::icon_text(
                          {.size_px = 12, .color = ds::rgb(0xA98BFF), .icon = ds::Icon::Diamond})))
            .push(std::move(chips));
    if (!gate) {
        column.push(ds::label_text({.text = "Only available for Affiliate / Partner",
                                    .color_style = 0,
                                    .color_value = 2,
                                    .weight = 2,
                                    .size_class = 11}));
    }
    return column;
}

}  // namespace qm::screens
