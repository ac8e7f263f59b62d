/*
 * Checks that the embedded fonts are the ones really used, that the icon font covers the icon
 * list, and that tags are measured and printed consistently. Fonts have to be registered before a
 * family name can resolve to them, so each font test begins with register_embedded_fonts(). The
 * tag tests measure through a QtRenderer and mostly compare two sizes with each other, which keeps
 * them independent of exact glyph widths.
 */
#include <QFont>
#include <QFontInfo>
#include <QRawFont>
#include <QString>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

namespace qm::ds {
namespace {

// The family and weight the text system actually picks for a face.
QFontInfo resolved(std::string_view family, ui::FontWeight weight, float size_px) {
    // The length is passed explicitly because a string_view need not end in a null character.
    QFont font(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size())));
    // The cast carries the number over unchanged, so ui::FontWeight must use Qt's scale, where 400
    // is normal and 600 semibold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setPixelSize(static_cast<int>(size_px));
    return QFontInfo(font);
}

TEST(EmbeddedFonts, EveryTextStyleResolvesToItsEmbeddedFace) {
    ASSERT_TRUE(register_embedded_fonts());
    ASSERT_TRUE(register_embedded_fonts());  // a second call changes nothing
    // Casting the counter requires the styles to be numbered from 0 without gaps. QFontInfo
    // reports the font that was matched, not the one requested, so a silent fallback shows up as
    // another family name.
    for (int i = 0; i < kTextStyleCount; ++i) {
        const TextFace face = text_face(static_cast<TextStyle>(i));
        const QFontInfo info = resolved(face.family, face.weight, face.size_px);
        EXPECT_EQ(info.family().toStdString(), face.family) << "style " << i;
        EXPECT_EQ(info.weight(), static_cast<int>(face.weight)) << "style " << i;
    }
    // The other embedded weights are found too.
    EXPECT_EQ(resolved(kBodyFamily, ui::FontWeight::Normal, 14).weight(), 400);
    EXPECT_EQ(resolved(kDisplayFamily, ui::FontWeight::Semibold, 14).weight(), 600);
}

TEST(EmbeddedFonts, TheIconFontDrawsEveryIconAtItsCodePoint) {
    ASSERT_TRUE(register_embedded_fonts());
    // The icon font has to stay last in the list. It is loaded as a QRawFont so that no fallback
    // font can supply a missing glyph.
    const std::span<const std::byte> file = embedded_font_files().back();
    const QRawFont raw(
        QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())),
        16);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName().toStdString(), kIconFamily);
    for (int i = 0; i < kIconCount; ++i) {
        const char32_t c = icon_code_point(static_cast<Icon>(i));
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(c))) << "icon " << i;
        const std::string utf8 = icon_utf8(static_cast<Icon>(i));
        // Code points from U+0800 to U+FFFF take three bytes in UTF-8: U+E1B4 becomes EE 86 B4.
        // The assertion stops the test before three bytes are read from a shorter string.
        ASSERT_EQ(utf8.size(), 3u);
        EXPECT_EQ(QString::fromUtf8(utf8.data(), 3).toUcs4().value(0), static_cast<uint>(c));
    }
    EXPECT_EQ(icon_code_point(Icon::Bolt), U'\uE1B4');
    EXPECT_EQ(icon_code_point(Icon::Swap), U'\uE24A');
    EXPECT_EQ(icon_code_point(Icon::Diamond), U'\uE2D2');
    EXPECT_EQ(icon_utf8(Icon::Bolt), "\xEE\x86\xB4");
}

TEST(TagSize, FixedSizeIsReturnedUnmeasured) {
    ui::QtRenderer renderer;
    // The empty label would measure differently, so getting 57.5 by 20 back shows that fixed wins.
    const Tag tag{.label = "", .fixed = TagSize{57.5f, 20.0f}};
    EXPECT_EQ(tag_size(tag, renderer), (TagSize{57.5f, 20.0f}));
}

TEST(TagSize, MeasuresTheLabelAsPrintedWithPaddingAndOutline) {
    ui::QtRenderer renderer;
    const auto size_of = [&](std::string label, TextStyle style, Padding padding = {},
                             float outline = 0) {
        return tag_size(
            Tag{.label = std::move(label), .text = style, .padding = padding, .outline = outline},
            renderer);
    };
    // Capitals styles measure their label upper-cased: "live" as "LIVE".
    EXPECT_EQ(size_of("live", TextStyle::Eyebrow), size_of("LIVE", TextStyle::Eyebrow));
    EXPECT_EQ(size_of("live", TextStyle::TypeLabel), size_of("LIVE", TextStyle::TypeLabel));
    EXPECT_LT(size_of("live", TextStyle::Meta).width, size_of("LIVE", TextStyle::Meta).width);

    const TagSize bare = size_of("Robot", TextStyle::Tag);
    const TagSize padded = size_of("Robot", TextStyle::Tag, {.x = 8.5f, .y = 3}, 2);
    EXPECT_GT(bare.width, 0);
    // Widths are rounded up to whole pixels. The height is rounded the same way: 13 x 1.2 = 15.6
    // gives 16.
    EXPECT_EQ(bare.width, std::ceil(bare.width));
    // One line at 1.2 times 13 px.
    EXPECT_EQ(bare.height, std::ceil(13 * 1.2f));
    // Padding and outline count on both sides: 2 x (8.5 + 2) = 21 in width, with 1 px left for
    // rounding, and 2 x (3 + 2) = 10 in height.
    EXPECT_NEAR(padded.width - bare.width, 2 * (8.5f + 2), 1.0f);
    EXPECT_EQ(padded.height - bare.height, 2 * (3 + 2));
}

TEST(TextStyles, CapitalsUseFullUnicodeUpperCasing) {
    // One letter can become two, so upper-casing character by character would not be enough.
    EXPECT_EQ(styled_text("straße", TextStyle::Eyebrow), "STRASSE");
    EXPECT_EQ(styled_text("élan", TextStyle::TypeLabel), "ÉLAN");
    EXPECT_EQ(styled_text("élan", TextStyle::Subtitle), "élan");
}

TEST(TagText, NamesEveryFieldSoACachedDrawingChangesWithIt) {
    const Tag a{.label = "New", .a11y_label = "new effect", .degrees = -4};
    Tag b = a;
    b.shadow = HardShadow{2, 2};
    const std::string text = to_string(a);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("Tag { label: \"New\", a11y_label: \"new effect\", degrees: -4,", 0), 0u)
        << text;
    EXPECT_NE(to_string(b), text);
    EXPECT_NE(text.find("shadow: None"), std::string::npos);
    EXPECT_NE(to_string(b).find("shadow: Some((2, 2))"), std::string::npos);
}

}  // namespace
}  // namespace qm::ds
