// The HLS playlist parser: master playlists with their variants, media playlists as ffmpeg
// writes them (live and VOD, AES-128), URIs resolved against the playlist's, and playlists
// that are errors.
#include "plugins-teskor/pmf/fragmented/m3u8playlist.h"

#include <gtest/gtest.h>

#include <string>

namespace pmf::fragmented::test {
namespace {

// The two variants differ on purpose: a relative URI with LF endings and every attribute checked,
// then an absolute URI with CRLF endings and no CODECS. Comparing the second URI exactly also
// shows that the carriage return is not kept.
TEST(M3u8Playlist, MasterPlaylistListsItsVariantsResolved) {
  std::string error;
  const auto p = parse_playlist(
      "#EXTM3U\n#EXT-X-VERSION:3\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1280000,CODECS=\"avc1.42e00a,mp4a.40.2\",RESOLUTION=640x360\n"
      "low/index.m3u8\n"
      "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=2560000,RESOLUTION=1280x720\r\n"
      "https://cdn.example/hi/index.m3u8\r\n",
      "http://127.0.0.1:8000/show/master.m3u8", &error);
  ASSERT_TRUE(p) << error;
  EXPECT_TRUE(p->master);
  ASSERT_EQ(p->variants.size(), 2u);
  // The reference replaces the playlist's last path component, so "master.m3u8" under /show/ gives
  // /show/low/index.m3u8.
  EXPECT_EQ(p->variants[0].uri, "http://127.0.0.1:8000/show/low/index.m3u8");
  EXPECT_EQ(p->variants[0].bandwidth, 1280000u);
  // The comma inside the quotes belongs to the value and must not split the attribute list.
  EXPECT_EQ(p->variants[0].codecs, "avc1.42e00a,mp4a.40.2");
  EXPECT_EQ(p->variants[0].width, 640);
  EXPECT_EQ(p->variants[0].height, 360);
  EXPECT_EQ(p->variants[1].uri, "https://cdn.example/hi/index.m3u8");
  EXPECT_EQ(p->variants[1].bandwidth, 2560000u);
  EXPECT_EQ(p->variants[1].codecs, "");
}

TEST(M3u8Playlist, MediaPlaylistGivesFragmentsWithSequenceKeyAndDiscontinuity) {
  std::string error;
  const auto p = parse_playlist(
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n"
      "#EXTINF:4.000000,\nseg7.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1.key\",IV=0x000102030405060708090a0b0c0d0e0f\n"
      "#EXTINF:3.5,second\nseg8.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k2.key\"\n#EXT-X-DISCONTINUITY\n#EXTINF:1.25,\nseg9.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\n/abs/seg10.ts\n#EXT-X-ENDLIST\n",
      "file:///srv/hls/v/index.m3u8", &error);
  ASSERT_TRUE(p) << error;
  EXPECT_FALSE(p->master);
  EXPECT_TRUE(p->endlist);
  // Durations are in nanoseconds, so a target of 4 seconds reads as 4000000000.
  EXPECT_EQ(p->target_duration, 4000000000u);
  ASSERT_EQ(p->fragments.size(), 4u);
  const Fragment &f7 = p->fragments[0], &f8 = p->fragments[1], &f9 = p->fragments[2],
                 &f10 = p->fragments[3];
  EXPECT_EQ(f7.uri, "file:///srv/hls/v/seg7.ts");
  // EXT-X-MEDIA-SEQUENCE numbers the first fragment and the others count up from it: 7, 8, 9, 10.
  EXPECT_EQ(f7.sequence, 7);
  // A key tag holds for the fragments after it, so the one listed before the first key stays
  // unencrypted.
  EXPECT_TRUE(f7.key.uri.empty());
  EXPECT_EQ(f8.key.uri, "file:///srv/hls/keys/k1.key");
  EXPECT_EQ(f8.title, "second");
  EXPECT_EQ(f8.duration, 3500000000u);
  EXPECT_EQ(f8.iv()[15], 0x0f);
  EXPECT_EQ(f8.iv()[0], 0x00);
  // No IV: the sequence number, big-endian.
  EXPECT_EQ(f9.key.uri, "file:///srv/hls/v/k2.key");
  // The third fragment has sequence 7 + 2 = 9, which fits in the last of the 16 bytes and leaves
  // the one before it zero.
  EXPECT_EQ(f9.iv()[15], 9);
  EXPECT_EQ(f9.iv()[14], 0);
  EXPECT_TRUE(f9.discontinuity);
  EXPECT_FALSE(f8.discontinuity);
  // A reference with a leading slash replaces the whole path and keeps only the playlist's scheme.
  EXPECT_EQ(f10.uri, "file:///abs/seg10.ts");
  EXPECT_TRUE(f10.key.uri.empty());
  // 4 + 3.5 + 1.25 + 2 = 10.75 seconds, so fractions of a second must survive the sum.
  EXPECT_EQ(p->duration(), guint64(10750000000));
}

TEST(M3u8Playlist, PlaylistsThatCannotBeFollowedAreErrors) {
  const struct {
    const char *text;
    const char *uri;
    const char *error;
  } cases[] = {
      {"<html>404</html>", "http://h/a.m3u8", "The playlist does not start with #EXTM3U"},
      {"#EXTM3U\n#EXTINF:2,\nseg.ts\n", "",
       "The playlist's location is unknown, so \"seg.ts\" cannot be resolved"},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n", "http://h/a.m3u8",
       "The playlist's encryption method \"SAMPLE-AES\" is not supported"},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n", "http://h/a.m3u8",
       "An AES-128 key of the playlist has no URI"},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x12\n", "http://h/a.m3u8",
       "The playlist's key has an IV that is not 32 hexadecimal digits"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(parse_playlist(c.text, c.uri, &error)) << c.error;
    // The texts are compared whole, so rewording a parser message means changing it here too.
    EXPECT_EQ(error, c.error);
  }
  // Absolute references need no location.
  std::string error;
  const auto p = parse_playlist("#EXTM3U\n#EXTINF:2,\nhttp://h/seg.ts\n", "", &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->fragments[0].uri, "http://h/seg.ts");
  // The header adds 8 bytes to kMaxPlaylist, so the text is over the limit whatever its value. The
  // filler is one long line of "#" with no URI in it, which leaves the length as the reason to
  // fail.
  EXPECT_FALSE(parse_playlist("#EXTM3U\n" + std::string(kMaxPlaylist, '#'), "", &error));
  EXPECT_EQ(error, "The playlist is too long");
}

}  // namespace
}  // namespace pmf::fragmented::test
