/*
 * Builds the product list from a fixed table of amounts, the free entry first, and finds a product
 * by SKU in a freshly built list.
 */
#include <array>

#include <quillmarsh/domain/bits_products.hpp>

namespace qm::domain {
namespace {

constexpr std::string_view kSkuPrefix = "larkmoss_voiceChange_";

constexpr std::array<std::uint32_t, 29> kPaidAmounts = {
    10,  25,  50,  75,  100, 150, 200, 250,  300,  350,  400,  450,  500,  550,  600,
    650, 700, 750, 800, 850, 900, 950, 1000, 1500, 1600, 1700, 1800, 1900, 2000,
};

}  // namespace

// A comma goes before a digit when the digits from there to the end are a multiple of three: 1500
// has three left at i = 1 and becomes 1,500. The test i > 0 keeps 100 from starting with a comma.
std::string group_thousands(std::uint32_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::vector<BitsProduct> bits_products(bool include_test) {
    std::vector<BitsProduct> products;
    products.reserve(kPaidAmounts.size() + 2);
    products.push_back({"Free", std::nullopt, 0});
    for (const std::uint32_t amount : kPaidAmounts) {
        products.push_back({group_thousands(amount) + " Bits",
                            std::string(kSkuPrefix) + std::to_string(amount), amount});
    }
    if (include_test) {
        products.push_back({"1 Bit (TEST)", std::string(kSkuPrefix) + "dev_test", 1});
    }
    return products;
}

// An empty sku finds the Free product, the only one without a SKU. The test product is always
// included in the search.
std::optional<BitsProduct> bits_product_by_sku(std::optional<std::string_view> sku) {
    for (BitsProduct& product : bits_products(true)) {
        if (product.sku.has_value() == sku.has_value() && (!sku || *product.sku == *sku)) {
            return std::move(product);
        }
    }
    return std::nullopt;
}

}  // namespace qm::domain
