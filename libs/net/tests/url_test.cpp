/*
 * Checks the URL type and the form-encoding helpers of qm::net against fixed expectations. Two
 * tests loop over rows of a JSON fixture table that load_table reads from disk, with text_of and
 * from_hex turning its fields into comparable text or raw bytes. The remaining tests hold their
 * cases inline and cover what is built on a parsed URL: appended segments, trimmed slashes, a
 * changed scheme, the parts needed to open a connection, and the label and UTF-8 rules. Nothing is
 * shared between tests; each loads or parses what it needs.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::net {
namespace {

JsonValue load_table() {
    std::ifstream file(std::string(QM_NET_FIXTURES) + "/url_table.json");
    std::stringstream text;
    text << file.rdbuf();
    auto table = read_json(text.str());
    EXPECT_TRUE(table.has_value());
    // A table that cannot be read has already failed the expectation above; the default value lets
    // the function still return something.
    return table ? *table : JsonValue();
}

// A missing key and a value that is not text both come back as "", so a row may leave out a part
// that is expected to be empty.
std::string text_of(const JsonValue& row, std::string_view key) {
    const auto* value = row.find(key);
    return value && value->as_string() ? *value->as_string() : std::string();
}

// Turns two hex digits into one byte, so "c3a9" gives the bytes C3 A9 and "" gives "". The bound i
// + 1 < size leaves out an odd last digit, and a pair such as "zz" makes std::stoi throw.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

// Every row was computed by Node's URL: the same text (and base) must give the same parts, or
// fail where Node fails.
TEST(Url, ParsesAndJoinsLikeTheReferenceTable) {
    const auto table = load_table();
    const auto* rows = table.find("parse");
    // Must be an ASSERT, because the loop below dereferences the pointer.
    ASSERT_NE(rows, nullptr);
    for (const auto& row : *rows->as_array()) {
        const auto input = text_of(row, "input");
        // Each row needs a "base" key; a value that is not text means the input is parsed on its
        // own.
        const bool has_base = row.find("base")->is_string();
        SCOPED_TRACE(input + (has_base ? "  against  " + text_of(row, "base") : ""));
        auto url = has_base ? Url::parse(text_of(row, "base"))->join(input) : Url::parse(input);
        if (!*row.find("ok")->as_bool()) {
            // GoogleTest evaluates the streamed message only when the check fails, which here
            // means the URL exists, so href() has something to read. The same holds in reverse for
            // error() further down.
            EXPECT_FALSE(url.has_value()) << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << url.error().message();
        EXPECT_EQ(url->href(), text_of(row, "href"));
        EXPECT_EQ(url->origin(), text_of(row, "origin"));
        EXPECT_EQ(url->host(), text_of(row, "host"));
        EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", text_of(row, "port"));
        EXPECT_EQ(url->path(), text_of(row, "pathname"));
        const auto& query = url->query();
        // The table writes an absent query and an empty one alike as "", while query() can tell
        // them apart, so both are folded to "" and the "?" is added only before real text: "x=1"
        // becomes "?x=1". The fragment gets the same treatment with "#".
        EXPECT_EQ(query && !query->empty() ? "?" + *query : "", text_of(row, "search"));
        const auto& fragment = url->fragment();
        EXPECT_EQ(fragment && !fragment->empty() ? "#" + *fragment : "", text_of(row, "hash"));
    }
}

TEST(Url, FormEncodingMatchesTheReferenceTable) {
    const auto table = load_table();
    // Names and values are stored as hex, so a row can also carry bytes that are not valid UTF-8.
    for (const auto& row : *table.find("form_encode")->as_array()) {
        const auto name = from_hex(text_of(row, "name_hex"));
        const auto value = from_hex(text_of(row, "value_hex"));
        EXPECT_EQ(form_urlencode({{name, value}}), text_of(row, "encoded"))
            << text_of(row, "value_hex");
    }
    for (const auto& row : *table.find("form_parse")->as_array()) {
        const auto query = text_of(row, "query");
        FormPairs expected;
        for (const auto& pair : *row.find("pairs")->as_array()) {
            const auto& items = *pair.as_array();
            expected.emplace_back(from_hex(*items[0].as_string()), from_hex(*items[1].as_string()));
        }
        EXPECT_EQ(parse_form_urlencoded(query), expected) << query;
    }
}

TEST(Url, SeveralPairsAreJoinedWithAmpersands) {
    // The space becomes "+" and the slash %2F, while the "=" and "&" between the parts stay bare.
    EXPECT_EQ(form_urlencode({{"code", "a b"}, {"state", "x/y"}}), "code=a+b&state=x%2Fy");
    EXPECT_EQ(form_urlencode({}), "");
}

struct AppendCase {
    std::string_view base;
    std::vector<std::string_view> segments;
    std::string_view href;
};

// Appended segments stay single literal segments; "." and ".." are encoded, never resolved.
TEST(Url, AppendedSegmentsAreEncodedWholeAndNeverDropped) {
    // A base path with or without its final slash gives the same result, and query and fragment
    // stay behind the new path. An empty segment is kept, hence "channels//events". Text outside
    // ASCII is encoded byte by byte: C3 A9 becomes %C3%A9.
    const AppendCase cases[] = {
        {"https://api.example.com", {"app", "config"}, "https://api.example.com/app/config"},
        {"https://api.example.com/api",
         {"app", "config"},
         "https://api.example.com/api/app/config"},
        {"https://api.example.com/api/",
         {"app", "config"},
         "https://api.example.com/api/app/config"},
        {"https://api.example.com/", {"info"}, "https://api.example.com/info"},
        {"https://h/api?x=1#f", {"info"}, "https://h/api/info?x=1#f"},
        {"https://h/", {"channels", "a/b c", "events"}, "https://h/channels/a%2Fb%20c/events"},
        {"https://h/", {"c", "?#%\\\"<>`{}"}, "https://h/c/%3F%23%25%5C%22%3C%3E%60%7B%7D"},
        {"https://h/", {"channels", ".", "..", "x"}, "https://h/channels/%2E/%2E%2E/x"},
        {"https://h/", {"channels", "", "events"}, "https://h/channels//events"},
        {"https://h/", {"caf\xC3\xA9", "\x01\x7F"}, "https://h/caf%C3%A9/%01%7F"},
        {"https://h/api", {}, "https://h/api"},
    };
    for (const auto& c : cases) {
        auto base = Url::parse(c.base);
        ASSERT_TRUE(base.has_value()) << c.base;
        EXPECT_EQ(base->with_appended_segments(c.segments).href(), c.href) << c.base;
    }
}

TEST(Url, TrailingSlashesAreRemovedDownToTheRoot) {
    // Only slashes at the end of the path go, even with a query behind it; the double slash inside
    // "/a//b" stays. The path never becomes empty, so "//" ends as "/".
    const struct {
        std::string_view url;
        std::string_view trimmed;
    } cases[] = {
        {"https://h/api//?x=1#f", "https://h/api?x=1#f"},
        {"https://h/api/", "https://h/api"},
        {"https://h/a//b", "https://h/a//b"},
        {"https://h//", "https://h/"},
        {"https://h", "https://h/"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(url->without_trailing_slashes().href(), c.trimmed) << c.url;
    }
}

TEST(Url, SchemeSwitchKeepsEverythingButADefaultPort) {
    auto url = Url::parse("https://h:443/a?q=1");
    EXPECT_EQ(url->with_scheme("wss")->href(), "wss://h/a?q=1");
    // Port 80 is not the default of https, so parsing keeps it; it is the default of ws, so the
    // switch drops it.
    EXPECT_EQ(Url::parse("https://h:80/a")->with_scheme("ws")->href(), "ws://h/a");
    EXPECT_EQ(Url::parse("http://h:8080/")->with_scheme("ws")->href(), "ws://h:8080/");
    EXPECT_EQ(url->with_scheme("ftp").error().kind, UrlErrorKind::UnsupportedScheme);
}

TEST(Url, ConnectionPartsOfTheHost) {
    auto v6 = Url::parse("wss://[::1]:9000/x?y");
    // The brackets belong to the URL's spelling only; a resolver or socket call needs the bare
    // address.
    EXPECT_EQ(v6->host_name(), "::1");
    EXPECT_TRUE(v6->host_is_ip_address());
    EXPECT_EQ(v6->port_or_default(), 9000);
    EXPECT_TRUE(v6->is_secure());
    EXPECT_EQ(v6->request_target(), "/x?y");
    auto name = Url::parse("http://Example.org");
    EXPECT_FALSE(name->host_is_ip_address());
    EXPECT_EQ(name->port_or_default(), 80);
    EXPECT_EQ(name->with_query("a=1").href(), "http://example.org/?a=1");
    EXPECT_EQ(Url::parse("http://caf\xC3\xA9.example/").error().kind,
              UrlErrorKind::UnsupportedHost);
}

// The table holds the "xn--" labels on which Node agrees with the URL Standard. The standard's
// current IDNA rules also refuse a label that decodes to ASCII only or to one that starts with
// "xn--" again, and a domain with a right-to-left label whose other labels break the bidi rule,
// where Node 20's parser still accepts them.
TEST(Url, XnLabelsFollowTheCurrentIdnaRules) {
    // "xn--abc-" has nothing after its last hyphen, so it decodes to plain "abc"; "xn--xn--abc-"
    // decodes to "xn--abc". In the last host the label "1a" starts with a digit, which the bidi
    // rule forbids beside a right-to-left label.
    for (const char* host : {"xn--abc-", "xn--zz-.example", "xn--xn--abc-", "xn--mgbh0fb.1a"}) {
        const auto url = Url::parse(std::string("https://") + host + "/");
        ASSERT_FALSE(url.has_value()) << host;
        EXPECT_EQ(url.error().kind, UrlErrorKind::InvalidDomainLabel);
        EXPECT_EQ(url.error().message(), "invalid xn-- label");
    }
    EXPECT_EQ(Url::parse("https://xn--mgbh0fb.example/")->host(), "xn--mgbh0fb.example");
    // The prefix counts only at the start of a label, so this one is ordinary text.
    EXPECT_EQ(Url::parse("https://a-xn--b.example/")->host(), "a-xn--b.example");
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacters) {
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(to_well_formed_utf8("a\xFF"
                                  "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A sequence cut short gives one replacement character for the whole piece, not one per byte.
    EXPECT_EQ(to_well_formed_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(to_well_formed_utf8("\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(to_well_formed_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qm::net
