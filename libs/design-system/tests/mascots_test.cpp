/*
 * Checks the mascot pictures from the stored SVG documents to the finished markup, and the user
 * silhouette drawn straight onto a canvas. Each mascot is rendered by Qt in memory and by the
 * external rsvg-convert tool through files in a temporary directory, so markup that only one
 * renderer accepts is caught. Other tests compare the generated markup literally, including the
 * transforms that tilt a mascot and put it on a sticker card. The silhouette is drawn into a
 * recording frame whose stored strokes are then inspected.
 */
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <quillmarsh/design-system/mascots.hpp>

namespace qm::ds {
namespace {

// Opaque pixels of the document drawn at 96 x 96 by Qt's renderer; -1 when it cannot read it.
int qt_painted_pixels(const std::string& svg) {
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    if (!renderer.isValid()) {
        return -1;
    }
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without this fill the count below would include
    // garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting must be finished before the pixels are read.
    painter.end();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Partly covered edge pixels count too, since any alpha above 0 is enough.
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return painted;
}

class MascotFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory, which TearDown deletes as a whole.
        dir_ =
            std::filesystem::temp_directory_path() / ("qm-mascots-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Draws the document with rsvg-convert; the PNG's size, or -1 when the tool failed or
    // complained.
    long rsvg_png_bytes(const std::string& svg, const std::string& name) {
        const auto in = dir_ / (name + ".svg");
        const auto out = dir_ / (name + ".png");
        const auto err = dir_ / (name + ".err");
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before the tool reads it.
        std::ofstream(in) << svg;
        const std::string command = std::string(QM_RSVG_CONVERT) + " '" + in.string() + "' -o '" +
                                    out.string() + "' 2>'" + err.string() + "'";
        // The order matters: file_size throws for a missing file, so the exit status is tested
        // first, and the existence of the PNG before its size is taken below. Text on the error
        // stream counts as failure even when the tool exits with 0.
        if (std::system(command.c_str()) != 0 || std::filesystem::file_size(err) != 0 ||
            !std::filesystem::exists(out)) {
            return -1;
        }
        return static_cast<long>(std::filesystem::file_size(out));
    }

    std::filesystem::path dir_;
};

TEST_F(MascotFiles, EveryMascotRendersInBothRenderersWithAndWithoutItsSticker) {
    // The plain voice mascot is listed by itself; the loop adds the numbers from 0 up to and
    // including kMysteryMascot.
    std::vector<std::uint8_t> kinds = {kPlainVoiceMascot};
    for (std::uint8_t k = 0; k <= kMysteryMascot; ++k) {
        kinds.push_back(k);
    }
    for (const std::uint8_t kind : kinds) {
        for (const MascotSpec spec :
             {MascotSpec{.kind = kind}, MascotSpec{.tilt = -6, .kind = kind, .sticker = true}}) {
            const std::string svg = mascot_svg(spec, true);
            // The suffix gives the sticker variant its own files, for example 10.svg and 10s.svg.
            const std::string name = std::to_string(kind) + (spec.sticker ? "s" : "");
            // At least an eighth of the picture must be covered, more than 1152 of 9216 pixels, so
            // a valid but nearly empty document fails.
            EXPECT_GT(qt_painted_pixels(svg), 96 * 96 / 8) << name;
            EXPECT_GT(rsvg_png_bytes(svg, name), 0) << name;
        }
    }
}

TEST(MascotSvg, PicksTheDocumentAndKeepsItWhenNothingIsAdded) {
    EXPECT_EQ(mascot_document(kPlainVoiceMascot), mascot_document(255));
    EXPECT_NE(mascot_document(0), mascot_document(kPlainVoiceMascot));
    EXPECT_NE(mascot_document(kMysteryMascot), mascot_document(14));
    EXPECT_EQ(mascot_sticker_color(kPlainVoiceMascot), rgb(0xFFF6E5));
    EXPECT_EQ(mascot_sticker_color(3), rgb(0xFF4FA0));  // Censor
    EXPECT_EQ(mascot_sticker_color(kMysteryMascot), rgb(0xEDE4D0));
    // No rotation for a zero or non-finite tilt: the stored document byte for byte.
    for (const float tilt : {0.0f, -0.0f, INFINITY, -INFINITY, NAN}) {
        // Negative zero equals zero, but NaN compares unequal to it, so testing for zero alone
        // would let NaN and the infinities into a rotate() attribute.
        EXPECT_EQ(mascot_svg({.tilt = tilt, .kind = 4}, false), mascot_document(4)) << tilt;
    }
}

TEST(MascotSvg, StickerAndTiltWrapTheInnerMarkup) {
    const std::string open =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)svg";
    const std::string inner(svg_inner(mascot_document(10)));  // Robot, on a pink card

    // The picture shrinks to 0.9 around its centre: 24 x 0.9 + 2.4 = 24. On a sticker the card
    // spans 2 to 42 with its centre at 22, and the artwork is placed to match: 24 x 0.6 + 7.6 =
    // 22. The shadow is the same rectangle moved by 3 both ways, and it comes first so that the
    // card covers it.
    EXPECT_EQ(mascot_svg({.tilt = 2.5f, .kind = 10}, false),
              open + R"svg(<g transform="rotate(2.5 24 24) translate(2.4 2.4) scale(0.9)">)svg" +
                  inner + "</g></svg>");
    // Dark theme: the shadow is the theme's ink, the outline of a bright card #1A1423.
    EXPECT_EQ(mascot_svg({.tilt = -6, .kind = 10, .sticker = true}, true),
              open + R"svg(<g transform="rotate(-6 24 24) translate(2.4 2.4) scale(0.9)">)svg" +
                  R"svg(<rect x="5" y="5" width="40" height="40" rx="11" fill="#16113A"/>)svg" +
                  R"svg(<rect x="2" y="2" width="40" height="40" rx="11" fill="#FF4FA0" )svg" +
                  R"svg(stroke="#1A1423" stroke-width="3"/>)svg" +
                  R"svg(<g transform="translate(7.6 7.6) scale(0.6)">)svg" + inner +
                  "</g></g></svg>");
    const std::string light = mascot_svg({.kind = 10, .sticker = true}, false);
    // Only the shadow can match, because the card's fill is followed by its stroke attributes.
    // Without a tilt the rotating group is left out.
    EXPECT_NE(light.find(R"svg(fill="#1A1423"/>)svg"), std::string::npos);
    EXPECT_EQ(light.find("rotate("), std::string::npos);
    // The tilt is written in short form, not with the extra digits of the nearest float to 0.1.
    EXPECT_NE(mascot_svg({.tilt = 0.1f, .kind = 1}, false).find("rotate(0.1 24 24)"),
              std::string::npos);
}

// The cut runs from the end of the first opening svg tag to the last closing one, which keeps a
// nested svg whole. An empty body gives an empty string, while text without a usable pair of tags
// comes back unchanged.
TEST(SvgInner, CutsBetweenTheTagsOrGivesTheTextBack) {
    struct Case {
        std::string_view document, want;
    };
    const Case cases[] = {
        {R"svg(<svg a="1"><g/></svg>)svg", "<g/>"},
        {R"svg(<?xml?><svg><svg>x</svg></svg> )svg", "<svg>x</svg>"},
        {"<svg></svg>", ""},
        {"no document", "no document"},
        {"<svg unterminated", "<svg unterminated"},
        {"</svg><svg>", "</svg><svg>"},  // the closing tag before the opening one ends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svg_inner(c.document), c.want) << c.document;
    }
}

// Records the strokes a drawing makes.
class StrokeRecorder final : public ui::canvas::Frame {
  public:
    // Holds its own copy of the path, so the strokes can be examined after the drawing call has
    // returned.
    struct Stroke {
        ui::canvas::Path path;
        Rgba8 color;
        float width;
        ui::canvas::LineCap cap;
    };
    std::vector<Stroke> strokes;

    ui::Size size() const override { return {64, 64}; }
    void fill(const ui::canvas::Path&, ui::Color) override { ADD_FAILURE() << "no fills"; }
    void fill_rectangle(const ui::Rect&, ui::Color) override { ADD_FAILURE() << "no fills"; }
    void stroke(const ui::canvas::Path& path, ui::Color color,
                const ui::canvas::Stroke& stroke) override {
        strokes.push_back({path, color, stroke.width, stroke.cap});
    }
    void draw_image(const ui::ImageHandle&, const ui::Rect&, float) override {
        ADD_FAILURE() << "no pictures";
    }
    void fill_text(const std::string&, const ui::Rect&, ui::Color, const ui::Font&, float,
                   ui::Alignment, ui::Alignment) override {}
    // Transforms are ignored, so the recorded coordinates are the ones the drawing passes in.
    void translate(ui::Vector) override {}
    void rotate(float) override {}
    void scale(float) override {}
    // The callback runs at once; otherwise strokes made inside it would go unrecorded.
    void with_save(const std::function<void()>& draw) override { draw(); }
};

TEST(UserSilhouette, HeadAndShouldersStrokedAroundTheOrigin) {
    using Op = ui::canvas::Path::Command::Op;
    StrokeRecorder frame;
    draw_user_silhouette(frame, 48, rgb(0x5A5068));
    ASSERT_EQ(frame.strokes.size(), 2u);
    // The figure is laid out on a grid of 24 units that fills 62 percent of the size: u = 48 x
    // 0.62 / 24 = 1.24. The head then has radius 6.2 and its centre 4.96 above the origin.
    const float u = 48 * 0.62f / 24;
    const auto& head = frame.strokes[0].path.commands();
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].op, Op::Circle);
    EXPECT_FLOAT_EQ(head[0].point.y, -4 * u);
    EXPECT_FLOAT_EQ(head[0].a, 5 * u);
    const auto& shoulders = frame.strokes[1].path.commands();
    ASSERT_EQ(shoulders.size(), 3u);
    EXPECT_EQ(shoulders[1].op, Op::ArcTo);
    EXPECT_FLOAT_EQ(shoulders[1].rect.y, u);  // centre 9u, radius 8u
    EXPECT_FLOAT_EQ(shoulders[1].b, 180);     // the upper half
    EXPECT_EQ(shoulders[2].op, Op::Close);
    EXPECT_FLOAT_EQ(frame.strokes[0].width, 2 * u);
    EXPECT_EQ(frame.strokes[0].cap, ui::canvas::LineCap::Round);
    EXPECT_EQ(frame.strokes[1].color, rgb(0x5A5068));
    // Small avatars keep a visible line.
    StrokeRecorder small;
    // Here u is 0.31 and 2u only 0.62, so the lower limit of 1.5 takes over.
    draw_user_silhouette(small, 12, rgb(0));
    EXPECT_FLOAT_EQ(small.strokes[0].width, 1.5f);
}

}  // namespace
}  // namespace qm::ds
