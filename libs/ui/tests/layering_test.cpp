// The library's folders depend one way: core, then widgets, then runtime, then qt. Qt itself
// appears only in the qt folder's sources (and in core's text segmentation), never in a
// public header.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A file may include its own folder or one of lower rank: widgets (1) may include core (0), but
// core including widgets fails, as 1 > 0.
const std::map<std::string, int> kRank = {{"core", 0}, {"widgets", 1}, {"runtime", 2}, {"qt", 3}};

struct SourceFile {
    fs::path path;
    std::string folder;
    bool is_public = false;
};

// Walks the public headers and the sources, taking the first part of each path below its base as
// the folder. A file outside the ranked folders, even one lying directly in the base, goes to
// stray instead of the result, so the rank lookup by folder in the test finds an entry for each
// file returned.
std::vector<SourceFile> library_files(std::vector<std::string>& stray) {
    const fs::path root(QM_UI_SOURCE_DIR);
    std::vector<SourceFile> files;
    for (const auto& [base, is_public] : {std::pair{root / "include" / "quillmarsh" / "ui", true},
                                          std::pair{root / "src", false}}) {
        for (const auto& entry : fs::recursive_directory_iterator(base)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const fs::path relative = fs::relative(entry.path(), base);
            const std::string folder = relative.begin()->string();
            if (!kRank.contains(folder)) {
                stray.push_back(entry.path().string());
                continue;
            }
            files.push_back({entry.path(), folder, is_public});
        }
    }
    return files;
}

TEST(Layering, FoldersDependOneWayAndQtStaysInItsFolder) {
    std::vector<std::string> stray;
    const auto files = library_files(stray);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(files.size(), 20u);
    // The message is evaluated only on failure, when stray holds at least one path, so front() is
    // valid.
    EXPECT_TRUE(stray.empty()) << "outside the four folders: " << stray.front();

    // Matches the long and the short form and captures the folder: quillmarsh/ui/core/tree.hpp and
    // core/tree.hpp both give core.
    const std::regex library_include(
        R"re(#include [<"](?:quillmarsh/ui/)?(core|widgets|runtime|qt)/)re");
    const std::regex qt_include(R"re(#include <Q[A-Za-z]+>)re");
    for (const auto& file : files) {
        std::ifstream in(file.path);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, library_include)) {
                EXPECT_LE(kRank.at(m[1].str()), kRank.at(file.folder))
                    << file.path.string() << " includes " << line;
            }
            if (std::regex_search(line, qt_include)) {
                // The exception for graphemes.cpp goes by file name alone, so it holds in
                // whichever source folder the file lies.
                const bool allowed = !file.is_public && (file.folder == "qt" ||
                                                         file.path.filename() == "graphemes.cpp");
                EXPECT_TRUE(allowed) << file.path.string() << " includes " << line;
            }
        }
    }
}

}  // namespace
