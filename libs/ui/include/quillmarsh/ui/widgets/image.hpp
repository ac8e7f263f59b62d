#pragma once

#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

enum class ContentFit : std::uint8_t {
    // As large as fits, keeping the aspect ratio.
    Contain,
    // Stretched over the bounds.
    Fill,
};

// A raster picture (PNG, JPEG). Its natural size comes from the decoded picture.
//
//     Image(handle).width(Length::fixed(48)).height(Length::fixed(48))
class Image final : public Widget {
  public:
    using message_type = NoMessage;

    explicit Image(ImageHandle handle) : handle_(std::move(handle)) {}

    Image&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Image&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    Image&& fit(ContentFit f) && {
        fit_ = f;
        return std::move(*this);
    }
    Image&& opacity(float o) && {
        opacity_ = o;
        return std::move(*this);
    }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;

  private:
    ImageHandle handle_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    ContentFit fit_ = ContentFit::Contain;
    float opacity_ = 1.0f;
};

// A vector picture, rasterised at the size it is drawn; an optional tint replaces its colours.
//
//     Svg(handle).width(Length::fixed(24)).height(Length::fixed(24)).tint(ink)
class Svg final : public Widget {
  public:
    using message_type = NoMessage;

    explicit Svg(SvgHandle handle) : handle_(std::move(handle)) {}

    Svg&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Svg&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    Svg&& fit(ContentFit f) && {
        fit_ = f;
        return std::move(*this);
    }
    Svg&& tint(Color c) && {
        tint_ = c;
        return std::move(*this);
    }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;

  private:
    SvgHandle handle_;
    Length width_ = Length::fill();
    Length height_ = Length::shrink();
    ContentFit fit_ = ContentFit::Contain;
    std::optional<Color> tint_;
};

// The natural size of a picture scaled into limits, keeping its aspect ratio (shared by the
// picture widgets).
Size fit_picture(Size natural, const Limits& limits, Length width, Length height);
Rect fit_into(Size natural, const Rect& bounds, ContentFit fit);

}  // namespace qm::ui
