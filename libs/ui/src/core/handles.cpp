/*
 * Creates image and SVG handles that hold their immutable data through shared pointers. Both kinds
 * take their ids from one counter, so an image and an SVG never share an id, and each factory call
 * takes a new one even for equal content. Renderer identities come from a separate counter.
 */
#include <atomic>

#include <quillmarsh/ui/core/renderer.hpp>

namespace qm::ui {

namespace {

std::uint64_t next_handle_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

ImageHandle ImageHandle::from_bytes(std::vector<std::uint8_t> bytes) {
    ImageHandle h;
    h.id_ = next_handle_id();
    h.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return h;
}

ImageHandle ImageHandle::from_rgba(std::uint32_t width, std::uint32_t height,
                                   std::vector<std::uint8_t> rgba) {
    // from_bytes supplies the id and the storage; the flag and the dimensions then mark the data
    // as RGBA.
    ImageHandle h = from_bytes(std::move(rgba));
    h.rgba_ = true;
    h.width_ = width;
    h.height_ = height;
    return h;
}

ImageHandle ImageHandle::from_path(std::string path) {
    ImageHandle h;
    h.id_ = next_handle_id();
    h.path_ = std::make_shared<const std::string>(std::move(path));
    return h;
}

std::uint64_t Renderer::next_identity() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

SvgHandle SvgHandle::from_memory(std::string svg_text) {
    SvgHandle h;
    h.id_ = next_handle_id();
    h.text_ = std::make_shared<const std::string>(std::move(svg_text));
    return h;
}

}  // namespace qm::ui
