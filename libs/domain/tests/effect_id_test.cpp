/*
 * Checks how effect ids are read from text, named and described. Text that exactly matches a known
 * id becomes that kind; other text is kept unchanged as a custom id, so reading does not fail.
 * Names and blurbs come from the kind, and some kinds also have a catalogue record that must agree
 * with them. The last test covers the name shown to a user, chosen from title, kind and custom
 * text.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>

namespace {

using qm::domain::EffectId;
using Kind = EffectId::Kind;

TEST(EffectId, KnownIdsReadBackToTheirKind) {
    // The set exposes a kind listed twice in ALL: a repeat would leave fewer than 15 distinct
    // entries. Custom is left out since it has no fixed id text to read back.
    std::set<Kind> seen;
    for (const Kind kind : EffectId::ALL) {
        const EffectId id(kind);
        EXPECT_EQ(EffectId::from_id(id.as_str()), id) << id.as_str();
        EXPECT_FALSE(id.display_name().empty());
        EXPECT_FALSE(id.blurb().empty());
        seen.insert(kind);
    }
    EXPECT_EQ(seen.size(), 15u);
    EXPECT_EQ(seen.count(Kind::Custom), 0u);
    // Lookup order differs from the tag order: censor comes before tremolo.
    EXPECT_EQ(EffectId::ALL[2], Kind::Censor);
    EXPECT_EQ(EffectId::ALL[3], Kind::Tremolo);
    EXPECT_LT(Kind::Tremolo, Kind::Censor);
}

TEST(EffectId, AnyOtherTextIsKeptAsACustomId) {
    // Matching is exact: case, outer spaces and an underscore in place of the hyphen each make the
    // id a custom one, and so does empty text.
    for (const std::string text : {"Room", " room", "room ", "", "pitch_snap", "my-fx"}) {
        const EffectId id = EffectId::from_id(text);
        EXPECT_TRUE(id.is_custom()) << text;
        EXPECT_EQ(id.as_str(), text);
        EXPECT_EQ(id.display_name(), "");
        EXPECT_EQ(id.blurb(), "");
        EXPECT_TRUE(id.param_specs().empty());
        EXPECT_EQ(id.info(), nullptr);
    }
    EXPECT_EQ(EffectId::from_id("room"), EffectId(Kind::Room));
    EXPECT_NE(EffectId::from_id("fx-a"), EffectId::from_id("fx-b"));
    EXPECT_NE(EffectId::from_id(""), EffectId(Kind::Room));
}

TEST(EffectId, CatalogueTexts) {
    EXPECT_EQ(EffectId::from_id("pitch-snap").kind(), Kind::PitchSnap);
    // The display name need not resemble the id: pitch-snap is shown as Rap Star.
    EXPECT_EQ(EffectId(Kind::PitchSnap).display_name(), "Rap Star");
    EXPECT_EQ(EffectId(Kind::LowPitch).display_name(), "Low Pitch");
    EXPECT_EQ(EffectId(Kind::Radio).blurb(), "Over and out: walkie-talkie, radio or megaphone");

    // Only Baby to Room have a catalogue record, and it repeats the kind's texts.
    for (const Kind kind : EffectId::ALL) {
        const EffectId id(kind);
        const qm::domain::EffectInfo* info = id.info();
        // This leans on the declaration order of the enum: a kind with a record must be declared
        // at or after Baby, one without before it.
        ASSERT_EQ(info != nullptr, kind >= Kind::Baby) << id.as_str();
        if (info) {
            EXPECT_EQ(info->name, id.display_name());
            EXPECT_EQ(info->description, id.blurb());
        }
    }
}

TEST(EffectId, CopiesOwnTheirText) {
    EffectId copy;
    {
        // Forty characters exceed the inline buffer of the usual std::string implementations, so a
        // copy that only pointed at the original's text would dangle once this scope ends.
        const EffectId original = EffectId::custom(std::string(40, 'x'));
        copy = original;
    }
    EXPECT_EQ(copy.as_str(), std::string(40, 'x'));
}

TEST(EffectDisplayName, TitleThenKindNameThenCustomText) {
    using qm::domain::effect_display_name;
    using qm::domain::NamedEffect;
    const EffectId custom = EffectId::from_id("my-fx");
    const EffectId empty_custom = EffectId::from_id("");
    const EffectId low(Kind::LowPitch);
    const EffectId snap(Kind::PitchSnap);

    EXPECT_EQ(effect_display_name(std::nullopt), "Dry Mic");
    EXPECT_EQ(effect_display_name(NamedEffect{"", custom}), "my-fx");
    // With neither a title nor an id text the name stays empty; Dry Mic is reserved for having no
    // effect at all.
    EXPECT_EQ(effect_display_name(NamedEffect{"", empty_custom}), "");
    EXPECT_EQ(effect_display_name(NamedEffect{"Boss", low}), "Boss");
    EXPECT_EQ(effect_display_name(NamedEffect{" ", low}), " ");  // no trimming
    EXPECT_EQ(effect_display_name(NamedEffect{"", snap}), "Rap Star");
}

}  // namespace
