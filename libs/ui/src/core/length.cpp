/*
 * Narrows size limits step by step and resolves a length against them. Each builder returns new
 * limits and leaves the old ones as they were; resolve then settles both axes independently from
 * the kind of length, the limits and the intrinsic size.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <quillmarsh/ui/core/length.hpp>

namespace qm::ui {

namespace {

float resolve_axis(Length length, float min, float max, float intrinsic) {
    switch (length.kind()) {
        case Length::Kind::Fixed:
            // The minimum is applied last and wins over a smaller maximum. A fixed 50 with minimum
            // 10 and maximum 30 gives 30.
            return std::max(std::min(length.fixed_px(), max), min);
        case Length::Kind::FillPortion:
            // Filling an unbounded axis (the content of a scrollable) takes the content's size.
            if (length.fill_factor() > 0 && std::isfinite(max)) {
                return max;
            }
            [[fallthrough]];
        case Length::Kind::Shrink:
            break;
    }
    // Reached by shrinking lengths, and by filling ones that have a zero portion or an unbounded
    // axis.
    return std::max(std::min(intrinsic, max), min);
}

}  // namespace

Limits Limits::none() {
    return Limits({},
                  {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()});
}

Limits Limits::width(Length w) const {
    if (w.kind() != Length::Kind::Fixed) {
        return *this;
    }
    // Minimum and maximum collapse to one value, so whatever is resolved within has exactly this
    // width.
    const float px = std::max(std::min(w.fixed_px(), max_.width), min_.width);
    return Limits({px, min_.height}, {px, max_.height});
}

Limits Limits::height(Length h) const {
    if (h.kind() != Length::Kind::Fixed) {
        return *this;
    }
    const float px = std::max(std::min(h.fixed_px(), max_.height), min_.height);
    return Limits({min_.width, px}, {max_.width, px});
}

Limits Limits::max_width(float w) const {
    // The cap stops at the current minimum: with a minimum of 50, asking for 30 leaves 50.
    return Limits(min_, {std::max(std::min(max_.width, w), min_.width), max_.height});
}

Limits Limits::max_height(float h) const {
    return Limits(min_, {max_.width, std::max(std::min(max_.height, h), min_.height)});
}

Limits Limits::min_width(float w) const {
    // Here the maximum wins, so raising the minimum cannot invert the range.
    return Limits({std::min(std::max(min_.width, w), max_.width), min_.height}, max_);
}

Limits Limits::shrink(Size by) const {
    // An infinite maximum stays infinite, and padding larger than the space leaves 0 instead of a
    // negative size.
    return Limits({std::max(0.0f, min_.width - by.width), std::max(0.0f, min_.height - by.height)},
                  {std::max(0.0f, max_.width - by.width), std::max(0.0f, max_.height - by.height)});
}

Size Limits::resolve(Length width, Length height, Size intrinsic) const {
    return {resolve_axis(width, min_.width, max_.width, intrinsic.width),
            resolve_axis(height, min_.height, max_.height, intrinsic.height)};
}

}  // namespace qm::ui
