#include <algorithm>
#include <atomic>

#include <quillmarsh/ui/core/drawing.hpp>

namespace qm::ui::canvas {

Path& Path::rounded_rectangle(const Rect& r, Radius radius) {
    const float largest =
        std::max({radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left});
    return add({Command::Op::RoundedRectangle, r, {}, largest});
}

Picture::Picture(Size size) : size_(size) {
    static std::atomic<std::uint64_t> counter{1};
    id_ = counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace qm::ui::canvas
