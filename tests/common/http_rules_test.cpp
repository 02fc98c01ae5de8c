// The HTTP layer's decisions from literal request bytes: form text, parameters by name in any
// case, Host and Origin, cookies, basic credentials, the access gate and the page files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "access_rules.hpp"
#include "request_rules.hpp"
#include "secrets.hpp"
#include "static_files.hpp"

using namespace lunvex::http;

// Each test passes literal text to the request, access, file and secret helpers and compares what
// comes back, so no socket or server takes part. The order goes from form text and parameter
// lookup over the target, host and origin to cookies, credentials, the gate and the page files.
// The gate tests put together the query, cookie and credential texts that earlier tests check one
// at a time. The tests share no state, and only the last one writes to the file system.
TEST(FormText, DecodesPairsEscapesAndPlusInOrder) {
    const auto form = parse_form("ClientID=7&Name=a+b%2Fc&&empty=&bare&x=%7e%41");
    ASSERT_TRUE(form);
    // The doubled && adds no pair, while `empty=` and `bare` both get an empty value and cannot be
    // told apart afterwards. Hex digits count in either case: %2F gives a slash and %7e a tilde.
    const Form expected{
        {"ClientID", "7"}, {"Name", "a b/c"}, {"empty", ""}, {"bare", ""}, {"x", "~A"}};
    EXPECT_EQ(*form, expected);
}

TEST(FormText, RefusesBrokenEscapesAndNul) {
    // Cut-off escapes, a wrong digit in either place, a bad escape in a name and one in a later
    // pair each refuse the whole text. %00 is well formed but still refused.
    for (const char* text : {"a=%", "a=%4", "a=%4g", "a%zz=1", "a=%00", "a=1&b=%G0"})
        EXPECT_FALSE(parse_form(text)) << text;
    // Empty text is a valid form, not an error.
    EXPECT_TRUE(parse_form(""));
}

TEST(FormText, ValueKeepsEveryEqualsSignAfterTheFirst) {
    const auto form = parse_form("a=b=c");
    ASSERT_TRUE(form);
    EXPECT_EQ((*form)[0], (Parameter{"a", "b=c"}));
}

TEST(Parameters, AreFoundInAnyCaseAndRepeatsAreToldApart) {
    const Form form{
        {"ClientTransactionID", "12"}, {"DURATION", "1.5"}, {"light", "true"}, {"Light", "false"}};
    EXPECT_EQ(find_parameter(form, "clienttransactionid").kind, Lookup::Kind::once);
    EXPECT_EQ(find_parameter(form, "clienttransactionid").value, "12");
    EXPECT_EQ(find_parameter(form, "Duration").value, "1.5");
    // `light` and `Light` differ only in case, so the lookup finds two and has to report that
    // instead of picking one.
    EXPECT_EQ(find_parameter(form, "Light").kind, Lookup::Kind::repeated);
    EXPECT_EQ(find_parameter(form, "BinX").kind, Lookup::Kind::absent);
    // Near-misses of the same length must not match (case folding is ASCII only).
    EXPECT_EQ(find_parameter(form, "Duratiom").kind, Lookup::Kind::absent);
}

TEST(Targets, SplitAtTheFirstQuestionMarkKeepingEscapes) {
    const Target target = split_target("/api/v1/camera/0/binx?ClientID=1?x");
    EXPECT_EQ(target.path, "/api/v1/camera/0/binx");
    EXPECT_EQ(target.query, "ClientID=1?x");
    // The path stays escaped, because decoding %2F here would turn one segment into two.
    EXPECT_EQ(split_target("/a%2Fb").path, "/a%2Fb");
    EXPECT_EQ(split_target("/a").query, "");
}

TEST(HostCheck, AcceptsLiteralsLocalhostAndNamedHostsOnly) {
    const std::vector<std::string> names{"observatory.example"};
    struct Case {
        const char* header;
        bool allowed;
    };
    // A name must match as a whole apart from letter case, so 127.0.0.1.evil.example fails
    // although it begins with an address. The port may be left out, but a colon must be followed
    // by digits and nothing else.
    for (const Case& c : std::initializer_list<Case>{
             {"127.0.0.1:11111", true},
             {"192.168.1.20", true},
             {"[::1]:8080", true},
             {"localhost:80", true},
             {"LOCALHOST", true},
             {"Observatory.Example:11111", true},
             {"evil.example:11111", false},  // a rebound name
             {"127.0.0.1.evil.example", false},
             {"", false},
             {"127.0.0.1:", false},
             {"127.0.0.1:80x", false},
             {"[::1", false},
             {"[::1]x", false},
             {"::1", false},  // IPv6 without brackets
             {"a b", false},
             {"localhost@evil.example", false},
         })
        EXPECT_EQ(host_allowed(c.header, names), c.allowed) << c.header;
    // Each part has to fit 0 to 255 and all four have to be present.
    EXPECT_FALSE(is_address_literal("256.1.1.1"));
    EXPECT_FALSE(is_address_literal("1.2.3"));
}

TEST(OriginCheck, AllowsNoneTheServersOwnAndListedOnes) {
    const std::vector<std::string> extra{"http://planner.example"};
    EXPECT_TRUE(origin_allowed("", "127.0.0.1:8080", extra));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:8080", "127.0.0.1:8080", extra));
    EXPECT_TRUE(origin_allowed("http://planner.example", "127.0.0.1:8080", extra));
    EXPECT_FALSE(origin_allowed("http://evil.example", "127.0.0.1:8080", extra));
    EXPECT_FALSE(origin_allowed("http://127.0.0.1:8081", "127.0.0.1:8080", extra));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:8080", "127.0.0.1:8080", extra));
    // Browsers send the word null for an origin they will not name; it is treated like any
    // unlisted one.
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8080", extra));
    EXPECT_FALSE(origin_allowed("http://", "", extra));
}

TEST(Cookies, FirstOfTheNameWithSpacesAndQuotesRemoved) {
    EXPECT_EQ(cookie_value("a=1; lunvex_token=\"abc\"; lunvex_token=zzz", "lunvex_token"), "abc");
    // The name is compared whole, so `xlunvex_token` is passed over, and the blank after the
    // semicolon is optional.
    EXPECT_EQ(cookie_value("xlunvex_token=1;lunvex_token=2", "lunvex_token"), "2");
    EXPECT_FALSE(cookie_value("lunvex_token", "lunvex_token"));
    EXPECT_FALSE(cookie_value("", "lunvex_token"));
}

TEST(BasicCredentials, DecodeUserAndPasswordWithColonsInThePassword) {
    // "observer:se:cret" and "a:" in base64, written out.
    const auto both = basic_credentials("Basic b2JzZXJ2ZXI6c2U6Y3JldA==");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->user, "observer");
    EXPECT_EQ(both->password, "se:cret");
    // The scheme word is accepted in lower case, and the password may be empty.
    const auto empty = basic_credentials("basic YTo=");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->password, "");
    for (const char* header : {"Bearer b2JzZXJ2ZXI6eA==", "Basic", "Basic ***", "Basic YWJj"})
        EXPECT_FALSE(basic_credentials(header)) << header;
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
    EXPECT_TRUE(constant_time_equal("secret", "secret"));
    EXPECT_FALSE(constant_time_equal("secret", "secreT"));
    // The explicit length of 8 keeps the NUL and the x in the view; a comparison that ended at the
    // NUL would call the two equal.
    EXPECT_FALSE(constant_time_equal("secret", std::string_view("secret\0x", 8)));
    EXPECT_FALSE(constant_time_equal("secret", "secre"));
    EXPECT_FALSE(constant_time_equal("", "a"));
    EXPECT_TRUE(constant_time_equal("", ""));
}

TEST(AccessGate, TokenLinkSetsTheCookieAndTheCookieThenPasses) {
    AccessGate gate;
    gate.token = "t0k3n";
    using Kind = GateVerdict::Kind;
    // The three texts are the query, the Cookie header and the Authorization header, in that
    // order.
    const GateVerdict link = judge_gate(gate, {"a=1&token=t0k3n&b=2", "", ""});
    EXPECT_EQ(link.kind, Kind::set_cookie);
    // The token pair goes together with one ampersand, and the other pairs keep their order.
    EXPECT_EQ(link.query_left, "a=1&b=2");
    EXPECT_EQ(judge_gate(gate, {"", "lunvex_token=t0k3n", ""}).kind, Kind::pass);
    EXPECT_EQ(judge_gate(gate, {"", "lunvex_token=t0k3", ""}).kind, Kind::refuse);
    EXPECT_EQ(judge_gate(gate, {"token=wrong", "", ""}).kind, Kind::refuse);
    // Two tokens are refused even when both are right.
    EXPECT_EQ(judge_gate(gate, {"token=t0k3n&token=t0k3n", "", ""}).kind, Kind::refuse);
    EXPECT_EQ(judge_gate(gate, {"", "", ""}).kind, Kind::refuse);
}

TEST(AccessGate, BasicAuthenticationAsksThenPassesOnlyBothRight) {
    AccessGate gate;
    gate.user = "observer";
    gate.password = "se:cret";
    using Kind = GateVerdict::Kind;
    // With a user and password set, missing or wrong credentials lead to a new question, not to a
    // plain refusal as with the token.
    EXPECT_EQ(judge_gate(gate, {"", "", ""}).kind, Kind::ask_credentials);
    EXPECT_EQ(judge_gate(gate, {"", "", "Basic b2JzZXJ2ZXI6c2U6Y3JldA=="}).kind, Kind::pass);
    // "observer:se:cre" and "observe:se:cret"
    EXPECT_EQ(judge_gate(gate, {"", "", "Basic b2JzZXJ2ZXI6c2U6Y3Jl"}).kind, Kind::ask_credentials);
    EXPECT_EQ(judge_gate(gate, {"", "", "Basic b2JzZXJ2ZTpzZTpjcmV0"}).kind, Kind::ask_credentials);
    // Without any gate set everything passes.
    EXPECT_EQ(judge_gate(AccessGate{}, {"", "", ""}).kind, Kind::pass);
}

TEST(PageFiles, OnlyExactPathsOfTheSetAreFound) {
    const std::array<EmbeddedFile, 2> files{
        {{"/index.html", "text/html", "<p>"}, {"/app.js", "text/javascript", "1"}}};
    // A lone slash stands for /index.html.
    EXPECT_EQ(find_embedded(files, "/")->bytes, "<p>");
    EXPECT_EQ(find_embedded(files, "/app.js")->bytes, "1");
    // Paths are compared as they arrive, with no folding of dots, slashes or case and no decoding,
    // so spellings that would reach /app.js after normalising find nothing.
    for (const char* path : {"/../app.js", "/./app.js", "//app.js", "/app.js/", "/APP.JS",
                             "/%61pp.js", "app.js", "/etc/passwd"})
        EXPECT_EQ(find_embedded(files, path), nullptr) << path;
    EXPECT_EQ(content_type_for("a/b.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("noext"), "application/octet-stream");
}

TEST(Secrets, TokensAreFreshAndThePasswordComesFromTheFileBeforeTheEnvironment) {
    const std::string token = make_token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two random texts of 32 hex digits practically never agree, so equality would mean a
    // repeating generator.
    EXPECT_NE(make_token(), token);

    const std::string file = ::testing::TempDir() + "http_password";
    {
        // Binary mode writes the line ends exactly as given; text mode on Windows would add
        // another carriage return.
        std::ofstream out(file, std::ios::binary);
        out << "pa ss\r\nsecond line\n";
    }
    // Only the first line counts, without its \r\n but with its inner space.
    EXPECT_EQ(read_password(file, "LUNVEX_TEST_NO_SUCH_VARIABLE"), "pa ss");
    std::remove(file.c_str());
    // With the variable unset, neither a vanished file nor an empty file name may pass as an empty
    // password; both throw.
    EXPECT_THROW(read_password(file, "LUNVEX_TEST_NO_SUCH_VARIABLE"), std::runtime_error);
    EXPECT_THROW(read_password("", "LUNVEX_TEST_NO_SUCH_VARIABLE"), std::runtime_error);
}
