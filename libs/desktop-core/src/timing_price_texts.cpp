// The duration, cooldown and price choices of the effect editor, and their texts.
#include <algorithm>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/domain/bits_products.hpp>

namespace qm::core {
namespace {

// Both tables must stay in ascending order: timing_choices searches them with upper_bound to place
// an extra value.
constexpr std::int32_t duration_presets_ms[] = {5'000,  10'000, 15'000, 20'000,
                                                30'000, 45'000, 60'000, 120'000};
constexpr std::int32_t cooldown_presets_ms[] = {0,       30'000,  60'000,  90'000, 120'000,
                                                180'000, 300'000, 600'000, 900'000};

// "m:ss", the seconds rounded up so that 1 ms left still reads 0:01.
std::string clock_text(std::int32_t ms) {
    // Widened to 64 bits before 999 is added, so the largest 32-bit value cannot overflow. 60,001
    // ms gives 61 s and reads "1:01"; negative input reads "0:00".
    const std::int64_t seconds = (std::max<std::int64_t>(ms, 0) + 999) / 1000;
    const std::int64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

constexpr std::string_view bits_suffix = " Bits";

// The catalogue's products, the test product included, built once: every card's price label
// looks its SKU up on every redraw.
const std::vector<domain::BitsProduct>& known_products() {
    // Built on the first call and unchanged afterwards, so pointers to its elements stay valid
    // after a lookup returns.
    static const std::vector<domain::BitsProduct> products = domain::bits_products(true);
    return products;
}

// Null when no product has the SKU. A product without an SKU matches nothing, because an empty
// optional is unequal to any text.
const domain::BitsProduct* product_with_sku(std::string_view sku) {
    const std::vector<domain::BitsProduct>& products = known_products();
    const auto it = std::find_if(products.begin(), products.end(),
                                 [&](const domain::BitsProduct& p) { return p.sku == sku; });
    return it == products.end() ? nullptr : &*it;
}

// The products on sale: every one with an SKU but the test product.
bool on_sale(const domain::BitsProduct& product) {
    return product.sku && product.sku != test_sku;
}

}  // namespace

bool on_partner_allow_list(std::string_view twitch_user_id) noexcept {
    return std::find(partner_allow_list.begin(), partner_allow_list.end(), twitch_user_id) !=
           partner_allow_list.end();
}

TimingTexts timing_texts(std::int32_t duration_ms, std::int32_t cooldown_ms) {
    return TimingTexts{.duration = clock_text(duration_ms), .cooldown = clock_text(cooldown_ms)};
}

std::vector<std::int32_t> timing_choices(TimingKind kind, std::int32_t current_ms) {
    std::vector<std::int32_t> choices;
    if (kind == TimingKind::Duration) {
        choices.assign(std::begin(duration_presets_ms), std::end(duration_presets_ms));
    } else {
        choices.assign(std::begin(cooldown_presets_ms), std::end(cooldown_presets_ms));
    }
    // Guarantees that the current value is among the choices. A duration of 25,000 ms goes between
    // 20,000 and 30,000; a preset is not added twice.
    if (std::find(choices.begin(), choices.end(), current_ms) == choices.end()) {
        choices.insert(std::upper_bound(choices.begin(), choices.end(), current_ms), current_ms);
    }
    return choices;
}

std::string minutes_text(std::int32_t ms, TextForm form) {
    if (ms == 0) {
        return form == TextForm::Short ? "Off" : "None";
    }
    // Fractions are kept: 90,000 ms reads "1.5m" in the short form and "1.5 min" otherwise.
    return shortest_text(static_cast<double>(ms) / 60'000.0) +
           (form == TextForm::Short ? "m" : " min");
}

std::vector<std::optional<std::string>> bits_price_options() {
    const std::vector<domain::BitsProduct>& products = known_products();
    // The empty first entry stands for no product, which bits_product_label shows as free.
    std::vector<std::optional<std::string>> options{std::nullopt};
    for (const std::uint32_t bits : price_tiers) {
        // Takes the first product on sale at exactly this price; a tier without one is left out,
        // so the row can be shorter than price_tiers.
        const auto product = std::find_if(products.begin(), products.end(), [&](const auto& p) {
            return on_sale(p) && p.bits == bits;
        });
        if (product != products.end()) {
            options.emplace_back(product->sku);
        }
    }
    return options;
}

// Lists the products that the main price row does not offer. It gathers those on sale, adds the
// current and the test product where wanted, sorts by price and then drops what bits_price_options
// already shows.
std::vector<std::string> bits_product_choices(bool include_test,
                                              const std::optional<std::string>& current_sku) {
    std::vector<std::pair<std::uint32_t, std::string>> listed;
    const auto listed_has = [&](std::string_view sku) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const auto& entry) { return entry.second == sku; });
    };
    for (const domain::BitsProduct& product : known_products()) {
        if (on_sale(product)) {
            listed.emplace_back(product.bits, *product.sku);
        }
    }
    // on_sale leaves out the test product, so it enters only this way, by request or because it is
    // the current choice. The views refer to text that outlives the loop.
    std::vector<std::string_view> extra;
    if (current_sku) {
        extra.push_back(*current_sku);
    }
    if (include_test) {
        extra.push_back(test_sku);
    }
    for (const std::string_view sku : extra) {
        const domain::BitsProduct* product = product_with_sku(sku);
        // An SKU the catalogue does not know is skipped, and one already listed is not repeated,
        // for example when the current product is also on sale.
        if (product != nullptr && !listed_has(*product->sku)) {
            listed.emplace_back(product->bits, *product->sku);
        }
    }
    // Compares prices only; being stable, it keeps products of equal price in the order they were
    // added.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const std::vector<std::optional<std::string>> main_row = bits_price_options();
    std::vector<std::string> choices;
    for (auto& [bits, sku] : listed) {
        if (std::find(main_row.begin(), main_row.end(), sku) == main_row.end()) {
            choices.push_back(std::move(sku));
        }
    }
    return choices;
}

BitsProductLabel bits_product_label(const std::optional<std::string>& sku) {
    // Checked before the lookup, so the test product has this fixed label whatever the catalogue
    // calls it.
    if (sku == test_sku) {
        return BitsProductLabel{.label = "Test \u00B7 1 Bit", .short_label = "Test", .free = false};
    }
    const domain::BitsProduct* product = sku ? product_with_sku(*sku) : nullptr;
    if (product == nullptr) {
        return BitsProductLabel{.label = "Free", .short_label = "Free", .free = true};
    }
    std::string short_label = product->label;
    // The suffix includes its leading space, so "100 Bits" shortens to "100". A label that ends
    // differently is used whole.
    if (short_label.ends_with(bits_suffix)) {
        short_label.resize(short_label.size() - bits_suffix.size());
    }
    return BitsProductLabel{.label = product->label, .short_label = std::move(short_label)};
}

// Lengths count Unicode scalar values, not bytes. Text that fits is returned unchanged, without
// trimming.
std::string truncate_chars(std::string_view text, std::size_t max_chars) {
    if (count_scalars(text) <= max_chars) {
        return std::string(text);
    }
    // The byte where the (max_chars - 1)-th scalar value ends.
    const std::size_t keep = max_chars > 0 ? max_chars - 1 : 0;
    std::size_t end = 0;
    std::size_t starts = 0;
    for (; end < text.size(); ++end) {
        // UTF-8 continuation bytes have the form 10xxxxxx and start nothing. The loop stops at the
        // first byte of the scalar value after the kept ones, so no character is cut in half.
        const bool starts_scalar = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        if (starts_scalar && starts++ == keep) {
            break;
        }
    }
    // Trimming keeps a space from standing before the ellipsis: "abc defg" with a limit of 5
    // becomes "abc…".
    std::string out(trim_trailing_white_space(text.substr(0, end)));
    out.append("\u2026");
    return out;
}

}  // namespace qm::core
