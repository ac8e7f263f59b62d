/*
 * Keeps a profile picture on disk under a name derived from its URL. save writes the new picture
 * and then deletes all other entries, so after a successful call the folder holds that picture
 * alone; load looks a URL up by the same name, and clear empties the folder. The folder must
 * therefore belong to this cache: unrelated files in it are deleted too.
 */
#include <cerrno>

#include <sodium.h>
#include <unistd.h>

#include <quillmarsh/platform/atomic_write.hpp>
#include <quillmarsh/platform/picture_cache.hpp>
#include <quillmarsh/platform/read_file.hpp>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Removes every entry of `dir` but the one named `keep`; a missing folder has nothing to remove.
// The first failure ends the pass and is returned, leaving the remaining entries.
std::expected<void, IoError> prune(const fs::path& dir, std::optional<std::string_view> keep) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) {
            return {};
        }
        return std::unexpected(IoError::from(ec));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::unexpected(IoError::from(ec));
        }
        const fs::path& entry = it->path();
        if (keep && entry.filename() == *keep) {
            continue;
        }
        // Removed as a file: a folder placed here by someone else is reported, not emptied.
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(IoError::last_os_error());
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // is caught here.
    if (ec) {
        return std::unexpected(IoError::from(ec));
    }
    return {};
}

}  // namespace

// Hashing gives a fixed-length name without slashes or other special characters, whatever the URL
// contains.
std::string picture_file_name(std::string_view url) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(url.data()), url.size());
    // sodium_bin2hex also writes a terminating zero: a 32-byte digest needs 65 characters, and 64
    // remain after the pop.
    std::string hex(2 * sizeof digest + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
    hex.pop_back();  // the terminating zero
    return hex;
}

std::optional<std::string> FilePictureCache::load(std::string_view url) const {
    const fs::path file = dir_ / picture_file_name(url);
    auto bytes = read_whole_file(file);
    if (!bytes) {
        // A missing file is an ordinary cache miss and stays silent. Other read errors are
        // reported if a sink is set, but the caller gets the same empty result.
        if (bytes.error().code != std::errc::no_such_file_or_directory && warn_) {
            warn_(Warning{.target = log_target,
                          .message = "cannot read the cached profile picture",
                          .fields = {{"path", file.string()}, {"error", bytes.error().message()}}});
        }
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::expected<void, StoreError> FilePictureCache::save(std::string_view url,
                                                       std::string_view bytes) const {
    const std::string name = picture_file_name(url);
    // Written before pruning, so a failed write leaves the previous picture in place. If pruning
    // fails instead, the error is returned although the new picture is already stored.
    if (auto written = write_file_atomically(dir_ / name, bytes); !written) {
        return std::unexpected(StoreError::io(written.error()));
    }
    if (auto pruned = prune(dir_, name); !pruned) {
        return std::unexpected(StoreError::io(pruned.error()));
    }
    return {};
}

std::expected<void, StoreError> FilePictureCache::clear() const {
    // With no name to keep, prune removes all entries; a folder that does not exist counts as
    // success.
    if (auto pruned = prune(dir_, std::nullopt); !pruned) {
        return std::unexpected(StoreError::io(pruned.error()));
    }
    return {};
}

}  // namespace qm::platform
