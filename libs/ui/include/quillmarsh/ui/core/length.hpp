#pragma once

#include <cstdint>
#include <variant>

#include <quillmarsh/ui/core/geometry.hpp>

namespace qm::ui {

// How much of one axis a widget asks for.
//
//     Row{}.width(Length::fill()).height(Length::fixed(40));
//
// Fill and FillPortion share what fixed and shrinking siblings leave, by their portions
// (Fill is FillPortion(1)); Shrink takes the content's own size; Fixed takes exactly px.
class Length {
  public:
    enum class Kind : std::uint8_t { FillPortion, Shrink, Fixed };

    static constexpr Length fill() { return Length(Kind::FillPortion, 1.0f); }
    static constexpr Length fill_portion(std::uint16_t portion) {
        return Length(Kind::FillPortion, static_cast<float>(portion));
    }
    static constexpr Length shrink() { return Length(Kind::Shrink, 0.0f); }
    static constexpr Length fixed(float px) { return Length(Kind::Fixed, px); }

    Kind kind() const { return kind_; }
    bool is_fill() const { return kind_ == Kind::FillPortion && value_ > 0.0f; }
    bool is_shrink() const { return kind_ == Kind::Shrink; }
    // The share of a filling length; 0 for Shrink and Fixed (and for FillPortion(0)).
    std::uint16_t fill_factor() const {
        return kind_ == Kind::FillPortion ? static_cast<std::uint16_t>(value_) : 0;
    }
    float fixed_px() const { return kind_ == Kind::Fixed ? value_ : 0.0f; }
    // The length a wrapper takes from its content by default: a filling content makes it
    // fill, anything else makes it follow the content.
    Length fluid() const { return kind_ == Kind::Fixed ? shrink() : *this; }
    // A parent that holds this child fills when the child does.
    Length enclose(Length child) const {
        if (kind_ == Kind::Shrink && child.is_fill()) {
            return child;
        }
        return *this;
    }
    friend bool operator==(const Length&, const Length&) = default;

  private:
    constexpr Length(Kind kind, float value) : kind_(kind), value_(value) {}
    Kind kind_;
    float value_;
};

struct Lengths {
    Length width = Length::shrink();
    Length height = Length::shrink();
};

enum class Alignment : std::uint8_t { Start, Center, End };

// The smallest and largest size a parent allows a child.
class Limits {
  public:
    Limits(Size min, Size max) : min_(min), max_(max) {}
    static Limits none();

    Size min() const { return min_; }
    Size max() const { return max_; }
    Limits width(Length w) const;
    Limits height(Length h) const;
    Limits max_width(float w) const;
    Limits max_height(float h) const;
    Limits min_width(float w) const;
    Limits shrink(Size by) const;
    Limits loose() const { return Limits({}, max_); }
    // The size a widget of these lengths takes, given its content's intrinsic size.
    Size resolve(Length width, Length height, Size intrinsic) const;
    friend bool operator==(const Limits&, const Limits&) = default;

  private:
    Size min_;
    Size max_;
};

}  // namespace qm::ui
