#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/base/siphash.hpp>

namespace qm {
namespace {

// Python 3.11 hashes bytes with SipHash-1-3 keyed by its hash secret, which PYTHONHASHSEED=0
// sets to zero; it returns the 64 bits as a signed number (and turns -1 into -2, which none of
// these inputs hits; empty bytes hash to 0 by a special case, so they are not in the table).
// The values come from:
//     PYTHONHASHSEED=0 python3 -c 'print(hash(b"abc"))'
TEST(SipHash13, MatchesPythonsBytesHashWithTheZeroKey) {
    std::string all_bytes;
    for (int i = 0; i < 64; ++i) {
        all_bytes.push_back(static_cast<char>(i));
    }
    struct Case {
        std::string input;
        std::int64_t python;
    };
    const Case cases[] = {
        {"a", 4644417185603328019},
        {"ab", 6148830537548944441},
        {"abc", -4594863902769663758},
        {"abcdefg", 7904145750247929094},   // one byte short of a word
        {"abcdefgh", 4574395652268504554},  // one whole word
        {"abcdefghi", -532774252720507163},
        {"0123456789abcdef", 2108444454683020324},
        {"0123456789abcdefg", 3684970308279301995},
        {std::string(1, '\0'), 7541581120933061747},
        {std::string(8, '\xff'), 3395815149532668813},
        {"Toast\xffSaved\xff", -4986916415163460854},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x8e\x99",
         1082528852117493454},
        {all_bytes, 8493894268803903686},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::int64_t>(siphash13(0, 0, c.input)), c.python) << c.input;
    }
}

TEST(SipHash13, PiecesHashLikeTheWholeAndTheKeyMatters) {
    const std::string_view whole = "Saved to disk\xffThe settings could not be written\xff";
    for (std::size_t cut = 0; cut <= whole.size(); cut += 3) {
        SipHasher13 h;
        h.write(whole.substr(0, cut));
        h.write(whole.substr(cut));
        EXPECT_EQ(h.finish(), siphash13(0, 0, whole)) << cut;
    }
    SipHasher13 bytewise;
    bytewise.write("Toast");
    bytewise.write_byte(0xFF);
    bytewise.write("Saved");
    bytewise.write_byte(0xFF);
    EXPECT_EQ(static_cast<std::int64_t>(bytewise.finish()), -4986916415163460854);
    EXPECT_NE(siphash13(1, 0, whole), siphash13(0, 0, whole));
    EXPECT_NE(siphash13(0, 1, whole), siphash13(0, 0, whole));
}

}  // namespace
}  // namespace qm
