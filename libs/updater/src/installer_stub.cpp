/*
 * Writes an already verified installer to disk for the user and reports where it went. The path
 * is: choose a base folder, create a private folder in it, create the file there, write, close.
 * The outcome is an error value in every case, so only its text tells a saved file from a failed
 * save.
 */
#include "installer_stub.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace qm::updater {
namespace {

constexpr std::string_view cannot_run = "installers cannot run on this system";

std::string_view extension_of(InstallerFormat format) {
    switch (format) {
        case InstallerFormat::Nsis:
            return "-setup.exe";
        case InstallerFormat::Wix:
            return ".msi";
        case InstallerFormat::App:
            return ".app.tar.gz";
        case InstallerFormat::AppImage:
            return ".AppImage";
    }
    // Reached only by a value outside the four enumerators, which then gets no extension.
    return "";
}

UpdaterError not_saved(const std::string& why) {
    return UpdaterError{UpdaterError::Kind::Install,
                        std::string(cannot_run) + ", and the update could not be saved: " + why};
}

// Reads errno, so it must run before any other call that could change it.
std::string errno_text() {
    return std::generic_category().message(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept fewer bytes than asked, so the loop drops what was taken and goes on
        // with the rest; a call interrupted by a signal is simply repeated.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::expected<void, UpdaterError> save_installer_for_hand_install(
    const UpdateRecord& record, std::string_view installer, const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path base =
        folder.empty() ? std::filesystem::temp_directory_path(ec) : folder;
    if (ec) {
        return std::unexpected(not_saved(ec.message()));
    }
    // A fresh folder only this user can enter, so nobody can put a file or link in the way.
    std::string private_folder = (base / "quillmarsh-update-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the string is not const. It
    // does not create parents, so the base folder must already exist.
    if (::mkdtemp(private_folder.data()) == nullptr) {
        return std::unexpected(not_saved(errno_text()));
    }
    // The version went through the semantic-version parser: digits, letters, '.', '-', '+'.
    const std::filesystem::path file =
        std::filesystem::path(private_folder) /
        ("QuillMarsh-" + record.version.to_string() + std::string(extension_of(record.format)));
    // O_EXCL makes the call fail rather than open an existing file. For version 3.1.0 in Nsis
    // format the name is "QuillMarsh-3.1.0-setup.exe".
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(not_saved(errno_text()));
    }
    const bool written = write_all(fd, installer);
    // close may overwrite errno, so the reason for a failed write is saved first.
    const int write_errno = errno;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write. Its own result counts too, because some file systems report write errors only at that
    // point.
    if (::close(fd) != 0 || !written) {
        errno = written ? errno : write_errno;
        // The text is taken before the partial file is removed, since the removal may change
        // errno; its own outcome in `ec` is ignored in favour of the first failure.
        const std::string why = errno_text();
        std::filesystem::remove(file, ec);
        return std::unexpected(not_saved(why));
    }
    return std::unexpected(UpdaterError{
        UpdaterError::Kind::Install,
        std::string(cannot_run) + "; the verified update was saved to " + file.string()});
}

}  // namespace qm::updater
