#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::domain {

// A Bits price tier of the channel's extension.
struct BitsProduct {
    std::string label;               // "Free", "1,500 Bits", "1 Bit (TEST)"
    std::optional<std::string> sku;  // absent for the free tier
    std::uint32_t bits = 0;

    friend bool operator==(const BitsProduct&, const BitsProduct&) = default;
};

// The free tier, the 29 paid tiers in ascending price, and the test tier last when asked for.
std::vector<BitsProduct> bits_products(bool include_test);

// The tier with that SKU, the test tier included; no SKU finds the free tier.
std::optional<BitsProduct> bits_product_by_sku(std::optional<std::string_view> sku);

// Decimal digits with a comma before every group of three from the right: 1500 → "1,500".
std::string group_thousands(std::uint32_t value);

}  // namespace qm::domain
