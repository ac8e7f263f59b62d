#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/platform/store_error.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform {

// Keeps the streamer's profile picture between runs, so a restart shows it without a download.
class PictureCache {
  public:
    virtual ~PictureCache() = default;

    // The picture saved for exactly this URL, or none. Never fails. Blocking.
    virtual std::optional<std::string> load(std::string_view url) const = 0;
    // Keeps `bytes` as the picture of `url`, replacing any picture kept before. Blocking.
    virtual std::expected<void, StoreError> save(std::string_view url,
                                                 std::string_view bytes) const = 0;
    // Forgets the kept picture. Blocking.
    virtual std::expected<void, StoreError> clear() const = 0;
};

// The file name of a URL's picture: the SHA-256 digest of the URL's bytes as 64 lower-case
// hexadecimal digits. A changed URL never finds a stale picture.
std::string picture_file_name(std::string_view url);

// The picture in a folder of its own (profile-picture in the cache folder) that holds at most the
// one file saved last, named by picture_file_name and holding the bytes unchanged. A save writes
// atomically (creating the folder), then removes every other entry of the folder, leftovers of
// interrupted writes included. An unreadable picture is warned about ("cannot read the cached
// profile picture" with path and error) and treated as absent. Holds only its folder; [any
// thread] (a save racing another may remove its picture, which only costs a download).
//
//     FilePictureCache pictures(paths.profile_picture_file(), log_warning);
//     if (auto bytes = pictures.load(url)) { show(*bytes); }
class FilePictureCache final : public PictureCache {
  public:
    static constexpr std::string_view log_target = "quillmarsh_desktop_platform::profile_picture";

    explicit FilePictureCache(std::filesystem::path dir, WarningSink warn = {})
        : dir_(std::move(dir)), warn_(std::move(warn)) {}

    std::optional<std::string> load(std::string_view url) const override;
    std::expected<void, StoreError> save(std::string_view url,
                                         std::string_view bytes) const override;
    std::expected<void, StoreError> clear() const override;

    const std::filesystem::path& dir() const noexcept { return dir_; }

  private:
    std::filesystem::path dir_;
    WarningSink warn_;
};

}  // namespace qm::platform
