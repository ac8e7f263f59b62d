/*
 * Each Picture built from a size draws its own id from an atomic counter.
 */
#include <atomic>

#include <quillmarsh/ui/core/drawing.hpp>

namespace qm::ui::canvas {

Picture::Picture(Size size) : size_(size) {
    static std::atomic<std::uint64_t> counter{1};
    id_ = counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace qm::ui::canvas
