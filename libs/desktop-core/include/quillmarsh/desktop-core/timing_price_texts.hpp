#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/desktop-core/effect_editing.hpp>

// The duration, cooldown and price choices of the effect editor and the texts shown with them.
// Pure functions of their arguments.
//
//     minutes_text(90'000, TextForm::Long);      // "1.5 min"
//     timing_choices(TimingKind::Duration, 25'000);  // the presets with 25,000 in its place
namespace qm::core {

// Bits amounts of the price picker's main row.
inline constexpr std::uint32_t price_tiers[] = {100, 200, 300, 500, 1000};
// The one-Bit product that only allow-listed channels may pick, for testing the extension.
inline constexpr std::string_view test_sku = "larkmoss_voiceChange_dev_test";
// Twitch user ids that may set prices and pick the test product although their channel is
// neither partner nor affiliate. Deliberately empty: no channel is special in this build.
inline constexpr std::array<std::string_view, 0> partner_allow_list{};
bool on_partner_allow_list(std::string_view twitch_user_id) noexcept;

// The chips' short form ("1.5m", "Off") or the long one ("1.5 min", "None").
enum class TextForm : std::uint8_t { Short = 0, Long = 1 };

struct TimingTexts {
    std::string duration;
    std::string cooldown;
    friend bool operator==(const TimingTexts&, const TimingTexts&) = default;
};

struct BitsProductLabel {
    std::string label;
    std::string short_label;
    bool free = false;
    friend bool operator==(const BitsProductLabel&, const BitsProductLabel&) = default;
};

// "m:ss" of each value rounded up to whole seconds (0 or less is 0:00).
TimingTexts timing_texts(std::int32_t duration_ms, std::int32_t cooldown_ms);

// The kind's presets in milliseconds, with `current_ms` in its place when it is none of them.
std::vector<std::int32_t> timing_choices(TimingKind kind, std::int32_t current_ms);

std::string minutes_text(std::int32_t ms, TextForm form);

// Free (none) first, then the SKU of each of the price tiers the catalogue sells.
std::vector<std::optional<std::string>> bits_price_options();

// The SKUs of the more-prices menu in ascending Bits: every product beyond the main row, the
// current SKU and (when asked for) the test product included.
std::vector<std::string> bits_product_choices(bool include_test,
                                              const std::optional<std::string>& current_sku);

BitsProductLabel bits_product_label(const std::optional<std::string>& sku);

// At most `max_chars` Unicode scalar values: a longer text keeps `max_chars` - 1 of them,
// without trailing white space, and ends with "…".
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace qm::core
