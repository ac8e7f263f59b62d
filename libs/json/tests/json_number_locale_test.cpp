#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <quillmarsh/json/json_reader.hpp>

namespace {

using qm::read_json;

// Numbers past the ends of a double, whose reading must not depend on the process locale
// (the desktop toolkit switches to the user's locale at start-up).
void expect_out_of_range_numbers_read_exactly() {
    const char* const too_large[] = {"[1.5e400]", "[-1e400]", "[1797693134862315807e300]",
                                     "[0.0000001e316]"};
    for (const char* text : too_large) {
        const auto value = read_json(text);
        ASSERT_FALSE(value.has_value()) << text;
        EXPECT_EQ(value.error().kind(), qm::JsonErrorKind::NumberOutOfRange) << text;
    }
    struct Tiny {
        const char* text;
        bool negative;
    };
    const Tiny too_small[] = {{"[2.5e-330]", false},
                              {"[-2.5e-330]", true},
                              {"[100000e-330]", false},
                              {"[0.0001e-321]", false},
                              {"[1e-99999999999999999999]", false}};
    for (const auto& c : too_small) {
        const auto value = read_json(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        const double* number = (*value->as_array())[0].as_float();
        ASSERT_NE(number, nullptr) << c.text;
        EXPECT_EQ(*number, 0.0) << c.text;
        EXPECT_EQ(std::signbit(*number), c.negative) << c.text;
    }
    EXPECT_EQ(*read_json("1.5e300")->as_float(), 1.5e300);
    EXPECT_EQ(*read_json("4.9406564584124654e-324")->as_float(), 4.9406564584124654e-324);
}

// Switches the process to a locale with a decimal comma, generating it in a private folder when
// the system has not installed it, and back to "C" afterwards.
class CommaDecimalLocale {
  public:
    CommaDecimalLocale() {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            const auto folder = std::filesystem::temp_directory_path() /
                                ("qm-json-locale-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
            const std::string command = "localedef -i de_DE -f UTF-8 '" +
                                        (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            (void)std::system(command.c_str());
            ::setenv("LOCPATH", folder.c_str(), 1);
            active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            folder_ = folder;
        } else {
            active_ = true;
        }
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_ALL, "C");
        if (!folder_.empty()) {
            ::unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    bool active() const { return active_; }

  private:
    bool active_ = false;
    std::filesystem::path folder_;
};

TEST(JsonNumbers, OutOfRangeValuesFailOrRoundToZero) {
    expect_out_of_range_numbers_read_exactly();
}

TEST(JsonNumbers, ReadTheSameUnderADecimalCommaLocale) {
    const CommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "cannot switch to de_DE.UTF-8 (localedef from 'locales')";
    // The C library now reads "1.5" as 1: the reader must not be affected by that.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
    expect_out_of_range_numbers_read_exactly();
}

}  // namespace
