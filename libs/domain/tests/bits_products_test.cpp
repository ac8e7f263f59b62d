/*
 * Checks the price list of Bits tiers, the search of that list by SKU, the comma grouping of
 * numbers, and the JSON record that a newly created effect starts from. The tier tests fix both
 * content and order, since positions such as 22 and 23 are compared with whole records. The effect
 * test compares JSON values whose number kind matters as well as their size.
 */
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/domain/bits_products.hpp>
#include <quillmarsh/domain/new_effect.hpp>

namespace {

using qm::domain::bits_product_by_sku;
using qm::domain::bits_products;
using qm::domain::BitsProduct;

TEST(BitsProducts, TiersInOrderWithTheTestTierLast) {
    const auto paid = bits_products(false);
    ASSERT_EQ(paid.size(), 30u);
    // The free tier is part of the list and has no SKU at all, which is why the lookup below finds
    // it with nullopt.
    EXPECT_EQ(paid.front(), (BitsProduct{"Free", std::nullopt, 0}));
    EXPECT_EQ(paid[1], (BitsProduct{"10 Bits", "larkmoss_voiceChange_10", 10}));
    EXPECT_EQ(paid[22], (BitsProduct{"950 Bits", "larkmoss_voiceChange_950", 950}));
    EXPECT_EQ(paid[23], (BitsProduct{"1,000 Bits", "larkmoss_voiceChange_1000", 1000}));
    EXPECT_EQ(paid.back(), (BitsProduct{"2,000 Bits", "larkmoss_voiceChange_2000", 2000}));
    for (std::size_t i = 1; i < paid.size(); ++i) {
        // Strictly greater, so two tiers may not share a price; the loop starts at 1 because the
        // first tier has no predecessor.
        EXPECT_GT(paid[i].bits, paid[i - 1].bits);
    }

    const auto with_test = bits_products(true);
    ASSERT_EQ(with_test.size(), 31u);
    // The test tier costs 1 but stands after the 2000 tier, so the rising order holds only for the
    // list without it.
    EXPECT_EQ(with_test.back(), (BitsProduct{"1 Bit (TEST)", "larkmoss_voiceChange_dev_test", 1}));
}

TEST(BitsProducts, LookupBySku) {
    EXPECT_EQ(bits_product_by_sku("larkmoss_voiceChange_1000")->label, "1,000 Bits");
    EXPECT_EQ(bits_product_by_sku("larkmoss_voiceChange_dev_test")->bits, 1u);
    EXPECT_EQ(bits_product_by_sku(std::nullopt)->label, "Free");
    // A well-formed prefix is not enough: 1200 lies between two real prices but is no tier.
    EXPECT_EQ(bits_product_by_sku("larkmoss_voiceChange_1200"), std::nullopt);
    EXPECT_EQ(bits_product_by_sku("larkmoss_voiceChange_"), std::nullopt);
    EXPECT_EQ(bits_product_by_sku("LARKMOSS_VOICECHANGE_10"), std::nullopt);
    EXPECT_EQ(bits_product_by_sku(""), std::nullopt);  // an empty SKU is not "no SKU"
}

TEST(BitsProducts, GroupThousands) {
    // Covers the step from three digits to four, and the largest 32-bit value, whose ten digits
    // need three commas and a leading group of one.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"},        {950, "950"},        {1000, "1,000"},
        {1500, "1,500"}, {123456, "123,456"}, {4294967295u, "4,294,967,295"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(qm::domain::group_thousands(value), text);
    }
}

TEST(NewEffect, RecordOfANewEffect) {
    using qm::JsonObject;
    using qm::JsonValue;
    using qm::domain::EffectId;
    EXPECT_EQ(qm::domain::new_effect_json(EffectId::Tremolo),
              JsonValue(JsonObject{{"type", "tremolo"},
                                   {"title", ""},
                                   {"duration", std::uint64_t{10000}},
                                   {"cooldown", std::uint64_t{30000}},
                                   {"sku", nullptr},
                                   {"settings", JsonObject{{"tremolo", std::uint64_t{5}}}}}));
    // An id outside the catalogue keeps its own text as the type and starts with an empty settings
    // object, not null.
    const auto custom = qm::domain::new_effect_json(EffectId::from_id("my-fx"));
    EXPECT_EQ(*custom.find("type"), qm::JsonValue("my-fx"));
    EXPECT_EQ(*custom.find("settings"), JsonValue(JsonObject{}));
}

}  // namespace
