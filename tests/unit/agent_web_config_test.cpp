// The metrics endpoint's web configuration and its basic authentication.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_options.h"
#include "agent/basic_auth.h"
#include "agent/web_config.h"
#include "agent/web_config_watch.h"

namespace tarvelon {
namespace {

constexpr char kHash[] = "$2b$04$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG";  // "s3cret"
constexpr char kOtherHash[] = "$2b$04$abcdefghijklmnopqrstuu0HtfOlPbTiymk5tcV.3TsFPDd3SYZqu";

TEST(WebConfig, ReadsTlsAndUsersAndNamesTheLineOfAnyFault) {
    WebConfig config;
    std::string message;
    ASSERT_TRUE(
        parseWebConfig(std::string("tls_server_config:\n  cert_file: /a.crt\n  key_file: /a.key\n"
                                   "  client_auth_type: NoClientCert\nbasic_auth_users:\n  prometheus: ") +
                           kHash + "\n",
                       "web.yml", &config, &message))
        << message;
    EXPECT_TRUE(config.tls);
    EXPECT_EQ(config.certFile, "/a.crt");
    EXPECT_EQ(config.keyFile, "/a.key");
    ASSERT_EQ(config.users.size(), 1u);
    EXPECT_EQ(config.users[0].name, "prometheus");
    ASSERT_TRUE(parseWebConfig("", "web.yml", &config, &message));
    EXPECT_FALSE(config.tls);

    const struct {
        const char* text;
        const char* message;
    } faults[] = {
        {"tls_server_config:\n  cert_file: /a.crt\n",
         "web.yml:2: tls_server_config needs both cert_file and key_file"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  min_version: TLS11\n",
         "web.yml:4: TLS11 is refused: RFC 8996 retires TLS 1.0 and 1.1; use TLS12 or TLS13"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  max_version: TLS10\n",
         "web.yml:4: TLS10 is refused: RFC 8996 retires TLS 1.0 and 1.1; use TLS12 or TLS13"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  min_version: TLS13\n  max_version: TLS12\n",
         "web.yml:2: max_version is older than min_version"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
         "web.yml:4: cipher_suites is not supported: TLS 1.2 and 1.3 use the TLS library's secure suites"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  prefer_server_cipher_suites: yes\n",
         "web.yml:4: prefer_server_cipher_suites must be true or false"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n---\nbasic_auth_users:\n  p: x\n",
         "web.yml:5: a second YAML document; put every section in one"},
        {"basic_auth_users:\n  prometheus: $2b$99$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG\n",
         "web.yml:2: the password of prometheus is not a bcrypt hash of cost 4 to 31"},
        {"basic_auth_users:\n  a: $2b$03$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG\n",
         "web.yml:2: the password of a is not a bcrypt hash of cost 4 to 31"},
        {"basic_auth_users:\n  a: $2b$04$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5D!\n",
         "web.yml:2: the password of a is not a bcrypt hash of cost 4 to 31"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  client_auth_type: "
         "RequireAndVerifyClientCert\n",
         "web.yml:4: client_auth_type RequireAndVerifyClientCert is not supported; use NoClientCert and "
         "basic_auth_users"},
        {"basic_auth_users:\n  prometheus: secret\n",
         "web.yml:2: the password of prometheus is not a bcrypt hash of cost 4 to 31"},
        {"basic_auth_users: [a, b]\n", "web.yml:1: basic_auth_users must be a mapping"},
        {"http_server_config:\n  http2: true\n", "web.yml:1: unknown section http_server_config"},
        {"basic_auth_users:\n  prometheus: [x]\n", "web.yml:2: prometheus must be a single value"},
        {"a: b\n c: d\n", "web.yml:2: mapping values are not allowed in this context"},
        {"- a\n", "web.yml:1: the file must be a mapping of sections"},
        {"basic_auth_users:\n  a: $2b$04$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG\n"
         "  a: $2b$04$abcdefghijklmnopqrstuu0HtfOlPbTiymk5tcV.3TsFPDd3SYZqu\n",
         "web.yml:3: user a given a second time (first on line 2)"},
        {"basic_auth_users: {}\ntls_server_config:\n  cert_file: /a\n  key_file: /b\nbasic_auth_users: {}\n",
         "web.yml:5: section basic_auth_users given a second time (first on line 1)"},
        {"tls_server_config:\n  cert_file: /a\n  key_file: /b\n  cert_file: /c\n",
         "web.yml:4: cert_file given a second time (first on line 2)"},
    };
    for (const auto& fault : faults) {
        EXPECT_FALSE(parseWebConfig(fault.text, "web.yml", &config, &message)) << fault.text;
        EXPECT_EQ(message, fault.message) << fault.text;
    }
    EXPECT_FALSE(readWebConfig("/nonexistent/web.yml", &config, &message));
    EXPECT_EQ(message, "/nonexistent/web.yml: No such file or directory");
}

TEST(WebConfig, TlsVersionsAndSuiteOrderBecomeTheLibrarysPriorities) {
    const struct {
        const char* settings;
        const char* priorities;
    } cases[] = {
        {"",
         "NORMAL:-VERS-ALL:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
         "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:+VERS-TLS1.3:+VERS-TLS1.2:%SERVER_PRECEDENCE"},
        {"  min_version: TLS13\n",
         "NORMAL:-VERS-ALL:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
         "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:+VERS-TLS1.3:%SERVER_PRECEDENCE"},
        {"  max_version: TLS12\n  prefer_server_cipher_suites: false\n",
         "NORMAL:-VERS-ALL:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
         "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:+VERS-TLS1.2"},
    };
    for (const auto& c : cases) {
        WebConfig config;
        std::string message;
        ASSERT_TRUE(
            parseWebConfig(std::string("tls_server_config:\n  cert_file: /a\n  key_file: /b\n") + c.settings,
                           "web.yml", &config, &message))
            << message;
        EXPECT_EQ(tlsPriorities(config), c.priorities) << c.settings;
    }
}

TEST(WebConfigWatch, AChangedFileIsReadAtMostOnceASecondAndAFaultKeepsTheLastGoodOne) {
    char pattern[] = "/tmp/tarvelon-web-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    const std::string path = directory + "/web.yml";
    const auto write = [](const std::string& file, const std::string& text) { std::ofstream(file) << text; };
    write(path, std::string("basic_auth_users:\n  a: ") + kHash + "\n");
    WebConfigWatch watch;
    watchWebConfig(watch, path, 0);
    write(path, std::string("basic_auth_users:\n  a: ") + kHash + "\n  b: " + kOtherHash + "\n");
    WebConfig config;
    std::string message;
    const auto reread = [&](uint64_t atMs, bool force = false) {
        return rereadWebConfig(watch, atMs, force, &config, &message);
    };
    EXPECT_EQ(reread(999), WebConfigReread::Unchanged);
    ASSERT_EQ(reread(1000), WebConfigReread::Read);
    EXPECT_EQ(config.users.size(), 2u);
    EXPECT_EQ(reread(2000), WebConfigReread::Unchanged);
    write(path, "basic_auth_users: [\n");
    EXPECT_EQ(reread(2500), WebConfigReread::Unchanged);
    EXPECT_EQ(reread(3000), WebConfigReread::Refused);
    EXPECT_EQ(message.rfind(path + ":", 0), 0u) << message;
    EXPECT_EQ(reread(4000), WebConfigReread::Unchanged);  // told once, not every second
    EXPECT_EQ(reread(4001, true), WebConfigReread::Refused);

    // Certificate and key named relative to the configuration's folder.
    write(directory + "/agent.crt", "-----BEGIN CERTIFICATE-----\n");
    write(directory + "/agent.key", "-----BEGIN PRIVATE KEY-----\n");
    write(path, "tls_server_config:\n  cert_file: agent.crt\n  key_file: ./agent.key\n");
    ASSERT_EQ(reread(6000), WebConfigReread::Read) << message;
    EXPECT_EQ(config.certFile, directory + "/agent.crt");
    EXPECT_EQ(config.keyFile, directory + "/./agent.key");
    std::system(("rm -rf '" + directory + "'").c_str());
}

IpAddress address(const char* text) {
    IpAddress parsed{};
    EXPECT_TRUE(parseListenAddress(text, &parsed)) << text;
    return parsed;
}

const char* const kRight = "Basic cHJvbWV0aGV1czpzM2NyZXQ=";  // prometheus:s3cret
const char* const kWrong = "Basic cHJvbWV0aGV1czp3cm9uZw==";  // prometheus:wrong
const char* const kHold = "Basic cHJvbWV0aGV1czpob2xk";       // prometheus:hold

// A stand-in for bcrypt that refuses every password and counts its checks; a check of "hold" waits
// until the test releases it, so that checks in flight can be counted rather than timed.
struct Checks {
    std::mutex lock;
    std::condition_variable changed;
    int made = 0;
    bool released = false;
    std::vector<std::string> hashes;
} checks;

bool countedRefusal(const std::string& password, const std::string& hash) {
    std::unique_lock<std::mutex> guard(checks.lock);
    ++checks.made;
    checks.hashes.push_back(hash);
    checks.changed.notify_all();
    if (password == "hold") checks.changed.wait(guard, [] { return checks.released; });
    return false;
}

class BasicAuthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::lock_guard<std::mutex> guard(checks.lock);
        checks.made = 0;
        checks.released = false;
        checks.hashes.clear();
        setBasicAuthUsers(auth, {{"prometheus", kHash}}, 4);
    }
    void TearDown() override {
        release();
        for (std::thread& thread : threads) thread.join();
    }
    int made() {
        std::lock_guard<std::mutex> guard(checks.lock);
        return checks.made;
    }
    // A held check from address on a thread of its own, returned once it runs.
    void hold(const char* from) {
        const int before = made();
        threads.emplace_back([this, from] { EXPECT_EQ(login(kHold, from, 1000), LoginOutcome::Refused); });
        std::unique_lock<std::mutex> guard(checks.lock);
        checks.changed.wait(guard, [&] { return checks.made > before; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(checks.lock);
        checks.released = true;
        checks.changed.notify_all();
    }
    LoginOutcome login(const char* header, const char* from, uint64_t atMs) {
        return checkLogin(auth, header, address(from), atMs);
    }

    BasicAuth auth;
    std::vector<std::thread> threads;
};

TEST_F(BasicAuthTest, AcceptsTheRightUserAndPasswordAndRemembersItWhileTheUsersStand) {
    BasicAuth open;
    EXPECT_EQ(checkLogin(open, nullptr, address("127.0.0.1"), 0), LoginOutcome::Accepted);  // no users
    const struct {
        const char* header;
        bool accepted;
    } cases[] = {
        {nullptr, false},
        {"Bearer cHJvbWV0aGV1czpzM2NyZXQ=", false},
        {kWrong, false},
        {"Basic bm9ib2R5OnMzY3JldA==", false},  // nobody:s3cret
        {"Basic !!!", false},
        {"Basic cHJvbWV0aGV1cw==", false},  // no colon
        {"basic  cHJvbWV0aGV1czpzM2NyZXQ=", true},
        {kRight, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(login(c.header, "127.0.0.1", 1000),
                  c.accepted ? LoginOutcome::Accepted : LoginOutcome::Refused)
            << (c.header ? c.header : "(none)");
    }
    // From here on every check refuses: an accepted header is one remembered, ten minutes after its
    // last use, while the users stay as they are.
    auth.check = countedRefusal;
    const struct {
        uint64_t atMs;
        LoginOutcome outcome;
    } uses[] = {{1000 + kRememberedHeaderMs - 1, LoginOutcome::Accepted},
                {1000 + 2 * kRememberedHeaderMs - 2, LoginOutcome::Accepted},
                {1000 + 3 * kRememberedHeaderMs - 2, LoginOutcome::Refused}};
    for (const auto& use : uses) EXPECT_EQ(login(kRight, "127.0.0.1", use.atMs), use.outcome) << use.atMs;
    EXPECT_EQ(made(), 1);

    auth.check = bcryptMatches;
    ASSERT_EQ(login(kRight, "127.0.0.1", 0), LoginOutcome::Accepted);
    auth.check = countedRefusal;
    setBasicAuthUsers(auth, {{"prometheus", kHash}}, 4);  // read again, unchanged
    EXPECT_EQ(login(kRight, "127.0.0.1", 1), LoginOutcome::Accepted);
    setBasicAuthUsers(auth, {{"prometheus", kOtherHash}}, 4);  // the password rotated
    EXPECT_EQ(login(kRight, "127.0.0.1", 2), LoginOutcome::Refused);
    EXPECT_EQ(made(), 2);
}

TEST_F(BasicAuthTest, AnUnknownUserIsCheckedAtTheSlowestCost) {
    setBasicAuthUsers(
        auth, {{"fast", kHash}, {"slow", "$2b$12$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG"}}, 4);
    auth.check = countedRefusal;
    EXPECT_EQ(login("Basic bm9ib2R5Ong=", "127.0.0.1", 0), LoginOutcome::Refused);  // nobody:x
    EXPECT_EQ(checks.hashes,
              std::vector<std::string>{"$2b$12$012345678901234567890urVuV8fgyOyxh5n8RGRs2vYgnyDa7b9O"});
    EXPECT_TRUE(bcryptCostsDiffer(auth.users));
}

TEST_F(BasicAuthTest, GuessersAreTurnedAwayWithoutACheckForTheRestOfTheirMinute) {
    ASSERT_EQ(login(kRight, "127.0.0.2", 1000), LoginOutcome::Accepted);  // remembered
    auth.check = countedRefusal;
    for (int attempt = 1; attempt <= 10; ++attempt)
        ASSERT_EQ(login(kWrong, "2001:db8::1", 1000), LoginOutcome::Refused) << attempt;
    const struct {
        const char* from;
        const char* header;
        uint64_t atMs;
        LoginOutcome outcome;
    } after[] = {
        {"2001:db8::2", kWrong, 1000, LoginOutcome::LockedAnew},  // the same /64; the log says so once
        {"2001:db8::1", kWrong, 60999, LoginOutcome::Locked},
        {"2001:db8::1", "Basic cHJvbWV0aGV1czpzM2NyZXQy", 60999, LoginOutcome::Locked},
        {"2001:db8::1", kRight, 60999, LoginOutcome::Accepted},     // remembered: no check needed
        {"2001:db8:0:1::1", kWrong, 60999, LoginOutcome::Refused},  // another /64
        {"2001:db8::1", kWrong, 61000, LoginOutcome::Refused},      // the minute has passed
    };
    for (const auto& c : after)
        EXPECT_EQ(login(c.header, c.from, c.atMs), c.outcome) << c.from << " at " << c.atMs;
    EXPECT_EQ(made(), 12);
}

TEST_F(BasicAuthTest, AnAttemptIsCountedBeforeItsCheckEnds) {
    auth.check = countedRefusal;
    hold("198.51.100.1");
    for (int attempt = 2; attempt <= 10; ++attempt)
        ASSERT_EQ(login(kWrong, "198.51.100.1", 1000), LoginOutcome::Refused) << attempt;
    EXPECT_EQ(login(kWrong, "198.51.100.1", 1000), LoginOutcome::LockedAnew);
    EXPECT_EQ(made(), 10);
}

TEST_F(BasicAuthTest, ChecksInFlightAreBoundedPerClientAndInAll) {
    auth.check = countedRefusal;
    hold("192.0.2.1");
    hold("192.0.2.1");
    EXPECT_EQ(login(kWrong, "192.0.2.1", 1000), LoginOutcome::TooManyChecks);
    EXPECT_EQ(login(kWrong, "192.0.2.2", 1000), LoginOutcome::Refused);
    EXPECT_EQ(made(), 3);

    BasicAuth single;  // one processor: a second check waits for the first
    setBasicAuthUsers(single, {{"prometheus", kHash}}, 1);
    single.check = countedRefusal;
    threads.emplace_back([&] { checkLogin(single, kHold, address("192.0.2.3"), 1000); });
    {
        std::unique_lock<std::mutex> guard(checks.lock);
        checks.changed.wait(guard, [] { return checks.made == 4; });
    }
    threads.emplace_back([&] { checkLogin(single, kWrong, address("192.0.2.4"), 1000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(made(), 4);
    release();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    EXPECT_EQ(made(), 5);  // the waiting one ran once the held one ended
}

TEST_F(BasicAuthTest, AFullTableKeepsTheClientsLockedThisMinute) {
    auth.check = countedRefusal;
    for (int attempt = 1; attempt <= 10; ++attempt) login(kWrong, "203.0.113.1", 0);
    for (int client = 0; client < static_cast<int>(kFailedLoginClients); ++client) {
        const std::string from = "10.0." + std::to_string(client / 256) + "." + std::to_string(client % 256);
        ASSERT_EQ(login(kWrong, from.c_str(), 1 + client), LoginOutcome::Refused) << from;
    }
    EXPECT_EQ(login(kWrong, "203.0.113.1", 1000), LoginOutcome::LockedAnew);
}

}  // namespace
}  // namespace tarvelon
