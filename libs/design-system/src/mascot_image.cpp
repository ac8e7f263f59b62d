#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <quillmarsh/design-system/mascot_image.hpp>

namespace qm::ds {

namespace {

// The documents of the mascots earlier views drew, by what their text depends on. A handle
// takes a new id each time one is made, and the renderer keeps its parsed document and rasters
// by that id: making the same mascot's handles again for every view would parse and draw every
// mascot of a page again in every frame.
class MascotDocuments {
  public:
    std::pair<ui::SvgHandle, ui::SvgHandle> handles(const MascotSpec& spec) {
        const Key key = key_of(spec);
        ++uses_;
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            if (entries_.size() >= kMostEntries) {
                forget_unused();
            }
            it = entries_
                     .emplace(key,
                              Entry{.light = ui::SvgHandle::from_memory(mascot_svg(spec, false)),
                                    .dark = ui::SvgHandle::from_memory(mascot_svg(spec, true))})
                     .first;
        }
        it->second.last_use = uses_;
        return {it->second.light, it->second.dark};
    }

  private:
    struct Key {
        std::uint8_t kind;
        bool sticker;
        // The tilt's bits; every tilt that does not rotate is 0.
        std::uint32_t tilt;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<std::uint64_t>()((std::uint64_t{key.tilt} << 16) |
                                              (std::uint64_t{key.kind} << 1) |
                                              (key.sticker ? 1 : 0));
        }
    };
    struct Entry {
        ui::SvgHandle light;
        ui::SvgHandle dark;
        std::uint64_t last_use = 0;
    };
    // A wobbling mascot asks for a new tilt in every frame; those pass through while the
    // mascots a page shows every frame stay.
    static constexpr std::size_t kMostEntries = 512;
    static constexpr std::uint64_t kRecentUses = kMostEntries / 2;

    static Key key_of(const MascotSpec& spec) {
        const bool tilted = std::isfinite(spec.tilt) && spec.tilt != 0.0f;
        return {.kind = spec.kind,
                .sticker = spec.sticker,
                .tilt = tilted ? std::bit_cast<std::uint32_t>(spec.tilt) : 0u};
    }

    // Keeps only what the latest uses asked for, so at most half of the room stays taken.
    void forget_unused() {
        std::erase_if(entries_, [this](const auto& item) {
            return item.second.last_use + kRecentUses < uses_;
        });
    }

    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::uint64_t uses_ = 0;
};

}  // namespace

ui::Node MascotPicture::layout(ui::Tree&, ui::Renderer&, const ui::Limits& limits) const {
    const auto side = [&](float min, float max) { return std::max(std::min(size_, max), min); };
    return ui::Node::leaf({side(limits.min().width, limits.max().width),
                           side(limits.min().height, limits.max().height)});
}

void MascotPicture::draw(const ui::Tree&, ui::Renderer& renderer, const ui::Style& style,
                         ui::Layout layout, ui::Cursor, const ui::Rect&) const {
    renderer.draw_svg(style.theme.dark ? dark_ : light_, layout.bounds(), std::nullopt);
}

ui::ElementOf<ui::NoMessage> mascot_image(const MascotSpec& spec) {
    // Views are built on the thread that draws them; each such thread keeps its own.
    thread_local MascotDocuments documents;
    auto [light, dark] = documents.handles(spec);
    return MascotPicture(std::move(light), std::move(dark), spec.size);
}

}  // namespace qm::ds
