// The rules the server's requests meet, on a clock the test moves: which
// hosts and origins pass, when a session ends, how failed sign-ins slow.
#include <gtest/gtest.h>

#include "app/library_roots.hpp"
#include "server/web_rules.hpp"
#include "support/files.hpp"

using namespace tarnwick::server;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ServerWebRules, HostsTheServerAnswersTo) {
  // One name is given without a port and one with, and the port counts on neither side:
  // nas.example:443 matches the first, and media.home without a port matches the second.
  const std::vector<std::string> names = {"nas.example", "media.home:8470"};
  // IP addresses and localhost pass without being listed. Other hosts must equal a listed name
  // apart from letter case and port, so nas.example.evil fails although it begins with one. An
  // empty host, an unclosed bracket and a port with no host are refused too.
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8470", true},
      {"192.168.1.20", true},
      {"[::1]:8470", true},
      {"localhost:8470", true},
      {"LOCALHOST", true},
      {"nas.example:443", true},
      {"NAS.example", true},
      {"media.home", true},
      {"attacker.example", false},
      {"nas.example.evil", false},
      {"", false},
      {"[::1", false},
      {":8470", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_allowed(c.host, names), c.allowed) << c.host;
}

TEST(ServerWebRules, OriginsOfOurPagesOnly) {
  // The origin's host and port must both equal the Host header, whatever the scheme; 8471 against
  // 8470 is another origin.
  EXPECT_TRUE(same_origin("http://127.0.0.1:8470", "127.0.0.1:8470"));
  EXPECT_TRUE(same_origin("https://nas.example", "nas.example"));
  EXPECT_FALSE(same_origin("http://127.0.0.1:8471", "127.0.0.1:8470"));
  EXPECT_FALSE(same_origin("http://evil.example", "127.0.0.1:8470"));
  // Browsers send the word null for an origin they won't name, as from a sandboxed frame.
  EXPECT_FALSE(same_origin("null", "127.0.0.1:8470"));
  EXPECT_FALSE(same_origin("", "127.0.0.1:8470"));
  // Both sides are empty once the scheme is cut off, and that equality must not count as a match.
  EXPECT_FALSE(same_origin("http://", ""));
}

TEST(ServerWebRules, CookiesAndFormsAreReadAsBrowsersWriteThem) {
  EXPECT_EQ(cookie_value("a=1; tarnwick_session=abc; b=2", "tarnwick_session"), "abc");
  // The name has to match whole, not merely as the end of a longer one.
  EXPECT_EQ(cookie_value("xtarnwick_session=abc", "tarnwick_session"), std::nullopt);
  // Fields are split before they are decoded: %26 becomes an & inside the password and doesn't
  // begin a new field, and the plus becomes a space.
  auto fields = form_fields("name=ann&password=a+b%26c%3D&empty=");
  EXPECT_EQ(fields["name"], "ann");
  EXPECT_EQ(fields["password"], "a b&c=");
  EXPECT_EQ(fields["empty"], "");
  // Split at the first colon only, so a password may hold colons itself.
  EXPECT_EQ(basic_password("Basic c29uYXJyOmtleTprZXk="), "key:key");  // sonarr:key:key
  EXPECT_EQ(basic_password("Basic bm9jb2xvbg=="), std::nullopt);       // nocolon
  EXPECT_EQ(basic_password("Bearer abc"), std::nullopt);
}

TEST(ServerWebRules, ASessionEndsWhenUnusedForItsIdleTimeAndUseKeepsItAlive) {
  // libsodium has to be initialised before its functions are used.
  ASSERT_TRUE(start_sodium());
  Sessions sessions(30min);
  auto start = Clock::now();
  std::string cookie = sessions.open(User{"ann", Role::admin, "", std::nullopt}, start);
  std::string other = sessions.open(User{"bob", Role::viewer, "", std::nullopt}, start);
  EXPECT_NE(cookie, other);
  // This lookup is itself a use: it moves the session's end from start + 30 to start + 50 minutes,
  // which is why the next one at start + 45 still finds it.
  ASSERT_NE(sessions.find(cookie, start + 20min), nullptr);
  EXPECT_EQ(sessions.find(cookie, start + 45min)->user, "ann");  // 25 minutes after its last use
  EXPECT_EQ(sessions.find(other, start + 45min), nullptr);
  // At this earlier time the session would still be within its limit, so null shows that the
  // lookup before it removed the entry.
  EXPECT_EQ(sessions.find(other, start), nullptr);  // gone for good
  sessions.close(cookie);
  EXPECT_EQ(sessions.find(cookie, start + 45min), nullptr);
}

TEST(ServerWebRules, FailedSignInsWaitTwiceAsLongEachTimeAndSuccessForgets) {
  SignInThrottle throttle;
  auto now = Clock::now();
  // The first kFreeFailures failures cost nothing. The wait is asked before each one is recorded,
  // so it first appears after the loop.
  for (int i = 0; i < SignInThrottle::kFreeFailures; ++i) {
    EXPECT_EQ(throttle.wait("user ann", now), std::nullopt) << i;
    throttle.failed("user ann", now);
  }
  EXPECT_EQ(throttle.wait("user ann", now), Clock::duration(1s));
  EXPECT_EQ(throttle.wait("user ann", now + 1s), std::nullopt);
  throttle.failed("user ann", now + 1s);
  // The wait runs from the latest failure and doubles with each: 1 second, then 2.
  EXPECT_EQ(throttle.wait("user ann", now + 1s), Clock::duration(2s));
  // Doubling 2 seconds passes the 900 seconds of the cap after nine more failures, so twenty end
  // well beyond it and the wait must stay at 15 minutes.
  for (int i = 0; i < 20; ++i) throttle.failed("user ann", now + 1s);
  EXPECT_EQ(throttle.wait("user ann", now + 1s), Clock::duration(15min));
  // Failures are counted per key, so one user's don't hold up another.
  EXPECT_EQ(throttle.wait("user bob", now), std::nullopt);
  throttle.succeeded("user ann");
  EXPECT_EQ(throttle.wait("user ann", now + 1s), std::nullopt);
}

TEST(ServerWebRules, LibraryRootsHoldWhatLiesInsideOnceLinksAreResolved) {
  testing_support::TempDir top;
  fs::create_directories(top / "library/show");
  fs::create_directories(top / "library-2");
  fs::create_directories(top / "outside");
  // One link leads out of the library and the other into it, so judging a path by its spelling
  // alone would get both wrong.
  fs::create_symlink(top / "outside", top / "library/out");
  fs::create_symlink(top / "library/show", top / "link-in");
  auto resolved = tarnwick::resolve_library_roots({(top / "library").string()});
  auto roots = std::get<std::vector<fs::path>>(resolved);
  // The .mkv files named here don't exist, so a path has to be judged by the folders that do, with
  // the rest carried along. Each ".." is followed before comparing, and a relative path is refused
  // even when its words fit the root.
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {top / "library", true},
      {top / "library/show/new file.mkv", true},
      {top / "link-in/episode.mkv", true},  // a link from outside to inside
      {top / "library/out/secret.mkv", false},
      {top / "library/../outside", false},
      {top / "library/show/../../outside", false},
      {top / "library-2", false},  // a name that only begins like the root's
      {"library/show", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tarnwick::inside_library_roots(roots, c.path), c.inside) << c.path;
  // A root that doesn't exist gives a fault text, not an empty list.
  EXPECT_TRUE(std::holds_alternative<std::string>(tarnwick::resolve_library_roots({(top / "missing").string()})));
}
