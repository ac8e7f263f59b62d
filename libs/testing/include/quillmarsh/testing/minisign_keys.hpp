#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace qm::testing {

// Key pairs and signatures made by the real minisign tool (found on the PATH) in a private
// folder, in the forms an update service hands out: the public key file and the .minisig text,
// each in base64. A failure of the tool throws.
//
//     MinisignKeys keys;
//     keys.make_key("release");
//     std::string signature = keys.sign("release", installer_bytes);
class MinisignKeys {
  public:
    void make_key(const std::string& name) {
        const auto made =
            run_child({"minisign", "-G", "-W", "-p", path(name, ".pub"), "-s", path(name, ".key")});
        if (made.exit_code != 0) {
            throw std::runtime_error("minisign could not make key " + name);
        }
    }

    // The public key file in base64 (the 152 characters the program carries).
    std::string carried_public_key(const std::string& name) const {
        return base64(read_bytes(dir_ / (name + ".pub")));
    }

    // The base64 of the .minisig text of `bytes` signed with `name`'s key; prehashed unless
    // `legacy`.
    std::string sign(const std::string& name, const std::string& bytes, bool legacy = false) {
        const std::string file = path("file-" + std::to_string(++files_), "");
        write_bytes(file, bytes);
        std::vector<std::string> argv = {"minisign", "-S",
                                         "-s",       path(name, ".key"),
                                         "-m",       file,
                                         "-x",       file + ".minisig",
                                         "-t",       "QuillMarsh update"};
        if (legacy) {
            argv.push_back("-l");
        }
        const auto signed_file = run_child(argv);
        if (signed_file.exit_code != 0) {
            throw std::runtime_error("minisign could not sign");
        }
        return base64(read_bytes(file + ".minisig"));
    }

  private:
    std::string path(const std::string& name, const std::string& suffix) const {
        return (dir_ / (name + suffix)).string();
    }
    static std::string base64(const std::string& text) {
        return run_child({"base64", "-w0"}, text).out;
    }

    TempDir dir_;
    int files_ = 0;
};

}  // namespace qm::testing
