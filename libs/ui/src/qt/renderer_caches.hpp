#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "qt/paragraph_impl.hpp"

namespace qm::ui {

// What the renderer keeps between frames. Every entry carries the number of the last frame
// that used it; `trim` drops entries the last frame left alone.
class RendererCaches {
  public:
    template <typename T>
    struct Entry {
        T value;
        std::uint64_t frame = 0;
    };
    struct SvgRaster {
        std::uint64_t id;
        int width;
        int height;
        std::uint32_t tint;
        bool tinted;
        bool operator==(const SvgRaster&) const = default;
    };
    struct SvgRasterHash {
        std::size_t operator()(const SvgRaster& k) const {
            return std::hash<std::uint64_t>()(
                k.id * 1000003u ^ (static_cast<std::uint64_t>(k.width) << 32) ^
                static_cast<std::uint64_t>(k.height) ^ (static_cast<std::uint64_t>(k.tint) << 16));
        }
    };

    // A recorded drawing at its position within a device pixel.
    struct PlacedPicture {
        std::uint64_t id;
        double x;
        double y;
        bool operator==(const PlacedPicture&) const = default;
    };
    struct PlacedPictureHash {
        std::size_t operator()(const PlacedPicture& k) const {
            return std::hash<std::uint64_t>()(k.id) ^ (std::hash<double>()(k.x) << 1) ^
                   (std::hash<double>()(k.y) << 2);
        }
    };
    // An SVG raster scaled into bounds of `width` x `height` at a position within a pixel.
    struct PlacedSvg {
        SvgRaster raster;
        double x;
        double y;
        float width;
        float height;
        bool operator==(const PlacedSvg&) const = default;
    };
    struct PlacedSvgHash {
        std::size_t operator()(const PlacedSvg& k) const {
            return SvgRasterHash()(k.raster) ^ (std::hash<double>()(k.x) << 1) ^
                   (std::hash<double>()(k.y) << 2) ^ (std::hash<float>()(k.width) << 3) ^
                   (std::hash<float>()(k.height) << 4);
        }
    };
    // What a drawing put down at its place would paint, ready to be copied there.
    struct PlacedRaster {
        // Null until the drawing is seen at the same place in a second frame: a drawing that
        // moves is painted straight onto the frame instead.
        QImage image;
        // Where the raster's top-left pixel lies from the drawing's whole-pixel position.
        QPoint offset;
    };

    std::uint64_t frame = 1;
    std::unordered_map<std::string, Entry<std::shared_ptr<const ParagraphImpl>>> paragraphs;
    std::unordered_map<std::uint64_t, Entry<QPixmap>> images;
    std::unordered_map<std::uint64_t, Entry<std::shared_ptr<QSvgRenderer>>> svgs;
    std::unordered_map<SvgRaster, Entry<QImage>, SvgRasterHash> svg_rasters;
    // Rasterised quads by their look, size and sub-pixel position: lists repeat the same
    // card and button many times.
    std::unordered_map<std::string, Entry<QImage>> quads;
    std::unordered_map<PlacedPicture, Entry<PlacedRaster>, PlacedPictureHash> pictures;
    std::unordered_map<PlacedSvg, Entry<PlacedRaster>, PlacedSvgHash> placed_svgs;

    void trim();
};

// Draws a raster unscaled at `at`, which lies on whole device pixels (what the caches hold).
void blit(QPainter& painter, QPointF at, const QImage& image);

class ImageHandle;
// The image decoded once and kept while frames use it; a null pixmap when it cannot be decoded.
const QPixmap& cached_pixmap(RendererCaches& caches, const ImageHandle& image);

}  // namespace qm::ui
