/*
 * Checks the browser login stage by stage: the random token and PKCE pair, the URL the browser
 * opens, the request that comes back on the loopback port, and the bytes sent in reply. Values
 * link the stages: the state put into build_login_url has to be the one given to
 * parse_login_callback, and the kind of the CallbackOutcome it returns decides what
 * loopback_answer writes. The tests share no state, so they can run alone or in another order.
 */
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/twitch/browser_sign_in.hpp>

namespace qm::twitch {
namespace {

using Kind = CallbackOutcome::Kind;
using net::Url;

// In unpadded base64url, 32 bytes take 43 characters: 256 bits at 6 bits each is 42.67, rounded
// up.
TEST(RandomToken, Is43UrlSafeCharactersAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = random_token();
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789-_"),
                  std::string::npos)
            << token;
        // The set drops duplicates, so one repeated token would leave 49 entries instead of 50.
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(PkcePair, MatchesTheRfc7636Example) {
    // A known pair pins the whole derivation: SHA-256 runs over the verifier's text as it stands,
    // not over bytes decoded from it, and the result is base64url without padding.
    const auto pair =
        PkcePair::from_verifier(SecretString("dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi"));
    EXPECT_EQ(pair.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    const auto fresh = PkcePair::generate();
    EXPECT_EQ(fresh.verifier.size(), 43u);
    // A fresh verifier differs on each run, so there is no fixed text to compare with; the
    // challenge is derived again from the exposed verifier instead.
    EXPECT_EQ(fresh.challenge,
              PkcePair::from_verifier(SecretString(fresh.verifier.expose())).challenge);
}

TEST(BuildLoginUrl, PathAndQuery) {
    const struct {
        // The base may end in slashes or carry a query: "/v1//?x=1" keeps only "/v1" before
        // "/auth/app/login". The ports include both ends of the 16-bit range, 0 and 65535.
        const char* base;
        std::uint16_t port;
        const char* url;
    } cases[] = {
        {"https://api.example.com", 5173,
         "https://api.example.com/auth/app/login?redirect_port=5173&state=st-1&code_challenge=ch_2"
         "&code_challenge_method=S256"},
        {"https://api.example.com/", 0,
         "https://api.example.com/auth/app/login?redirect_port=0&state=st-1&code_challenge=ch_2"
         "&code_challenge_method=S256"},
        {"https://api.example.com/v1//?x=1", 80,
         "https://api.example.com/v1/auth/app/login?redirect_port=80&state=st-1&code_challenge=ch_2"
         "&code_challenge_method=S256"},
        {"http://localhost:8080/v1", 65535,
         "http://localhost:8080/v1/auth/app/"
         "login?redirect_port=65535&state=st-1&code_challenge=ch_2"
         "&code_challenge_method=S256"},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced without a check, so the base in a new row must be a
        // valid URL.
        EXPECT_EQ(build_login_url(*Url::parse(c.base), c.port, "st-1", "ch_2"), c.url);
    }
    EXPECT_EQ(sign_in_done_url(*Url::parse("https://api.example.com/v1/"))->href(),
              "https://api.example.com/v1/auth/app/done");
}

TEST(ParseLoginCallback, OutcomeTable) {
    // Has 43 characters, like a real token. The mismatch rows build on that length: substr(0, 42)
    // + "D" changes just the last character, and adding "C" makes 44.
    const std::string state = "Ab-_0123456789abcdefghijklmnopqrstuvwxyzABC";
    const struct {
        std::string request;
        // The rows fix which check wins. A wrong state is reported before an error parameter, so
        // "error=access_denied" without a state is StateMismatch; with the right state the error
        // beats a code that is also present. A missing or empty code counts as Malformed only once
        // the state matches.
        Kind kind;
        // Filled only for Kind::Code, after decoding: "a%2Bb+c" becomes "a+b c", and of two code
        // parameters the last one counts.
        const char* code;
    } cases[] = {
        {"GET /callback?code=abc&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", Kind::Code,
         "abc"},
        {"GET /callback?state=" + state + "&code=a%2Bb+c HTTP/1.0", Kind::Code, "a+b c"},
        {"GET /callback?code=one&code=two&state=" + state + " HTTP/1.1", Kind::Code, "two"},
        {"GET /callback?code=x&state=Ab%2D_0123456789abcdefghijklmnopqrstuvwxyzABC HTTP/1.1",
         Kind::Code, "x"},
        {"GET http://127.0.0.1:5173/callback?code=x&state=" + state + " HTTP/1.1", Kind::Code, "x"},
        {"GET /callback?code=x&state=" + state + " HTTP/1.1 extra", Kind::Code, "x"},
        {"GET /callback?code=x&state=" + state + " HTTP/2", Kind::Malformed, ""},
        {"GET /callback?code=x&state=" + state + " HTTP/1", Kind::Malformed, ""},
        {"POST /callback?code=x&state=" + state + " HTTP/1.1", Kind::NotCallback, ""},
        {"get /callback?code=x&state=" + state + " HTTP/1.1", Kind::NotCallback, ""},
        {"GET /callback/?code=x&state=" + state + " HTTP/1.1", Kind::NotCallback, ""},
        {"GET /other?code=x&state=" + state + " HTTP/1.1", Kind::NotCallback, ""},
        {"GET /callback HTTP/1.1", Kind::StateMismatch, ""},
        {"GET /callback?code=x HTTP/1.1", Kind::StateMismatch, ""},
        {"GET /callback?code=x&state=" + state.substr(0, 42) + "D HTTP/1.1", Kind::StateMismatch,
         ""},
        {"GET /callback?code=x&state=" + state + "C HTTP/1.1", Kind::StateMismatch, ""},
        {"GET /callback?error=access_denied HTTP/1.1", Kind::StateMismatch, ""},
        {"GET /callback?error=access_denied&code=x&state=" + state + " HTTP/1.1", Kind::Denied, ""},
        {"GET /callback?error=server_error&state=" + state + " HTTP/1.1", Kind::OtherError, ""},
        {"GET /callback?error=&state=" + state + " HTTP/1.1", Kind::OtherError, ""},
        {"GET /callback?code=&state=" + state + " HTTP/1.1", Kind::Malformed, ""},
        {"GET /callback?state=" + state + " HTTP/1.1", Kind::Malformed, ""},
        {"GET /callback?Code=x&STATE=" + state + " HTTP/1.1", Kind::StateMismatch, ""},
        {"GET /callback HTTP/1.1\nGET", Kind::StateMismatch, ""},
        {"GET /callback", Kind::Malformed, ""},
        {"GET  HTTP/1.1", Kind::NotCallback, ""},
        {"GET http://[bad/callback HTTP/1.1", Kind::Malformed, ""},
        {"", Kind::Malformed, ""},
    };
    for (const auto& c : cases) {
        const auto outcome = parse_login_callback(state, c.request);
        EXPECT_EQ(outcome.kind, c.kind) << c.request;
        EXPECT_EQ(outcome.code.expose(), c.code) << c.request;
    }
}

TEST(LoopbackAnswers, ExactBytes) {
    const std::string page = std::string(loopback_page());
    EXPECT_EQ(page.size(), 156u);
    EXPECT_EQ(page,
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>QuillMarsh</title></head>"
              "<body><p>You can close this tab and return to QuillMarsh.</p></body></html>");
    // The length is written out here, so a change to the page text means changing 156 both here
    // and in the size check above.
    const std::string page_answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 156\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n" +
        page;
    const auto done = sign_in_done_url(*Url::parse("https://api.example.com"));
    const struct {
        Kind kind;
        // The redirect needs both Kind::Code and a done URL. Without the URL a successful login
        // gets the page, and Denied and OtherError get the page even when a URL is given.
        bool with_done_url;
        std::string answer;
    } cases[] = {
        {Kind::Code, true,
         "HTTP/1.1 302 Found\r\nLocation: https://api.example.com/auth/app/done\r\n"
         "Content-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"},
        {Kind::Code, false, page_answer},
        {Kind::Denied, true, page_answer},
        {Kind::OtherError, true, page_answer},
        {Kind::StateMismatch, true,
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Length: 20\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
         "Invalid login state."},
        {Kind::NotCallback, true,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Length: 10\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nNot found."},
        {Kind::Malformed, true,
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Length: 12\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nBad request."},
    };
    for (const auto& c : cases) {
        // Each outcome carries a code, even kinds for which the parser leaves it empty. Comparing
        // the exact bytes thus also shows that the code does not reach the browser.
        const CallbackOutcome outcome{c.kind, SecretString("code")};
        EXPECT_EQ(loopback_answer(outcome, c.with_done_url ? done : std::nullopt), c.answer);
    }
    // Index 6 is the Malformed row, the last one. A row inserted before it shifts the index.
    EXPECT_EQ(loopback_bad_request(), cases[6].answer);
}

}  // namespace
}  // namespace qm::twitch
