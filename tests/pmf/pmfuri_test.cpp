// Taking URIs apart and putting them together.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One input with its expected parts. A null protocol goes with a null location in the table, but a
// valid URI may still have no location.
struct UriCase {
  const char *uri;
  const char *protocol;  // nullptr: not a valid URI
  const char *location;  // nullptr: no location
};

TEST(UriTest, SplitsURIsIntoProtocolAndLocation) {
  const UriCase cases[] = {
      {"file:///tmp/a.ogg", "file", "/tmp/a.ogg"},
      {"FILE:///tmp/a.ogg", "file", "/tmp/a.ogg"},
      {"dvd://", "dvd", ""},
      {"udp://239.0.0.1:5000", "udp", "239.0.0.1:5000"},
      {"svn+ssh://host/x", "svn+ssh", "host/x"},
      {"a.b-c://x", "a.b-c", "x"},
      {"file:///tmp/with%20space", "file", "/tmp/with space"},
      // Escapes that decode to a NUL byte, or are broken, give no location.
      {"file:///tmp/a%00b", "file", nullptr},
      {"file:///tmp/100%", "file", nullptr},
      {"file:/tmp/a.ogg", nullptr, nullptr},
      {"://x", nullptr, nullptr},
      {"1file://x", nullptr, nullptr},
      {"fi le://x", nullptr, nullptr},
      {"fi_le://x", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"/tmp/a.ogg", nullptr, nullptr},
  };
  for (const UriCase &c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(pmf_uri_is_valid(c.uri), c.protocol != nullptr);
    // Invalid URIs give null here: EXPECT_STREQ treats two nulls as equal and g_free accepts null,
    // so they need no separate path.
    gchar *protocol = pmf_uri_get_protocol(c.uri);
    EXPECT_STREQ(protocol, c.protocol);
    g_free(protocol);
    gchar *location = pmf_uri_get_location(c.uri);
    EXPECT_STREQ(location, c.location);
    g_free(location);
    if (c.protocol) {
      EXPECT_TRUE(pmf_uri_has_protocol(c.uri, c.protocol));
      // Protocols match whatever their case, so the upper-case spelling must be accepted as well.
      std::string upper = c.protocol;
      for (char &ch : upper)
        ch = g_ascii_toupper(ch);
      EXPECT_TRUE(pmf_uri_has_protocol(c.uri, upper.c_str()));
    }
    // "fil" is a prefix of "file", so this fails if only the beginning of the protocol were
    // compared.
    EXPECT_FALSE(pmf_uri_has_protocol(c.uri, "fil"));
  }
}

TEST(UriTest, ChecksProtocolNames) {
  for (const char *valid : {"file", "a", "svn+ssh", "x-y.z", "H264"}) {
    EXPECT_TRUE(pmf_uri_protocol_is_valid(valid)) << valid;
  }
  // Each entry breaks one rule: a name may not be empty, must begin with an ASCII letter, and goes
  // on with letters, digits, plus, minus or dot only.
  for (const char *invalid : {"", "1a", "-a", "a b", "a_b", "a:", "é"}) {
    EXPECT_FALSE(pmf_uri_protocol_is_valid(invalid)) << invalid;
  }
}

TEST(UriTest, ConstructsURIsThatGiveTheLocationBack) {
  // A percent sign must itself be escaped: left bare, "/tmp/100%" would read back as a broken
  // escape and give no location.
  for (const char *location :
       {"/tmp/a.ogg", "/tmp/with space?and#marks", "/tmp/100%", "hé/ü", "host:5000/path", ""}) {
    SCOPED_TRACE(location);
    gchar *uri = pmf_uri_construct("File", location);
    ASSERT_NE(uri, nullptr);
    EXPECT_TRUE(g_str_has_prefix(uri, "file://"));
    EXPECT_TRUE(pmf_uri_is_valid(uri));
    gchar *back = pmf_uri_get_location(uri);
    EXPECT_STREQ(back, location);
    g_free(back);
    g_free(uri);
  }
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_uri_construct("no protocol", "/x"), nullptr));
}

TEST(UriTest, TurnsFileNamesIntoAbsoluteFileURIs) {
  // The path is cleaned up before it is escaped: "/tmp/../tmp" folds to "/tmp", and then the space
  // becomes %20.
  gchar *uri = pmf_filename_to_uri("/tmp/../tmp/a b.ogg", nullptr);
  EXPECT_STREQ(uri, "file:///tmp/a%20b.ogg");
  g_free(uri);

  gchar *cwd = g_get_current_dir();
  // GLib's converter accepts absolute paths only, so the expected value joins the current
  // directory by hand, without the "./" that the function has to drop.
  gchar *expected = g_filename_to_uri((std::string(cwd) + "/rel.ogg").c_str(), nullptr, nullptr);
  uri = pmf_filename_to_uri("./rel.ogg", nullptr);
  EXPECT_STREQ(uri, expected);
  g_free(uri);
  g_free(expected);
  g_free(cwd);
}

}  // namespace
