/*
 * Ties a scratch folder's life to one object and adds free helpers that write, read and list files
 * in any folder. Paths built with `/` are plain values, so they outlive the object but then name
 * nothing.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace qm::testing {

// A private folder under the system's temporary folder, removed with everything in it.
//
//     qm::testing::TempDir dir;
//     qm::testing::write_bytes(dir / "settings.toml", "volume = 1\n");
//     EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.toml"});
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X's in place, so this string must be writable and afterwards
        // holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    std::vector<std::string> names() const;

  private:
    std::filesystem::path path_;
};

// The names in `dir`, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        out.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> TempDir::names() const {
    return file_names(path_);
}

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string, just as an empty one does.
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qm::testing
