#pragma once

// The toast's background: a rounded sticker as large as the canvas minus twice the inset,
// centred and tilted, over a hard shadow in the theme's ink, outlined 3 px. The tone picks the
// fill: #FF4FA0, #FFFFFF, #B6F23A, #FFD23F for tones 2 to 5, white for any other.
//
//     ui::Canvas(std::make_shared<ds::StickerProgram>(ds::StickerSpec{.tilt_degrees = -2,
//                                                                    .tone = 4}))

#include <cstdint>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::ds {

struct StickerSpec {
    float tilt_degrees = 0.0f;
    ui::Vector inset{};
    float radius = 12.0f;
    ui::Vector shadow{3, 3};
    std::uint8_t tone = 0;
};

Rgba8 sticker_fill(std::uint8_t tone);

class StickerProgram final : public ui::canvas::Program {
  public:
    explicit StickerProgram(StickerSpec spec) : spec_(spec) {}

    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;

  private:
    StickerSpec spec_;
};

}  // namespace qm::ds
