// HLS playlists (M3U8): a master playlist's variants (BANDWIDTH, CODECS, RESOLUTION) or a media
// playlist's fragments (EXTINF, TARGETDURATION, MEDIA-SEQUENCE, DISCONTINUITY, ENDLIST, KEY),
// with every URI resolved against the playlist's own. Plain C++ over text, so that tests and
// the fuzz target reach it.
#pragma once

#include <glib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pmf::fragmented {

// Longest playlist read.
inline constexpr std::size_t kMaxPlaylist = 1 << 20;

struct Variant {
  std::string uri;
  std::uint64_t bandwidth = 0;  // bits per second
  std::string codecs;
  int width = 0, height = 0;
};

// The key of the fragments after an EXT-X-KEY.
struct Key {
  std::string uri;  // "" when the fragments are not encrypted
  // The IV; absent: the fragment's sequence number, big-endian.
  std::optional<std::array<std::uint8_t, 16>> iv;
};

struct Fragment {
  std::string uri;
  std::string title;
  guint64 duration = 0;  // nanoseconds
  std::int64_t sequence = 0;
  bool discontinuity = false;
  Key key;

  // The AES-128 IV of the fragment: the key's, else its sequence number.
  std::array<std::uint8_t, 16> iv() const;
};

struct Playlist {
  bool master = false;
  std::vector<Variant> variants;  // master: by the order of the file
  std::vector<Fragment> fragments;
  guint64 target_duration = 0;  // nanoseconds
  std::int64_t media_sequence = 0;
  bool endlist = false;

  guint64 duration() const;  // sum of the fragments'
};

// Parses |text| fetched from |uri| (may be "": then a relative reference is an error). Returns
// nullopt with |error| set when it is no playlist (no "#EXTM3U" first), too long, names an
// encryption method other than NONE and AES-128, or has a reference that does not resolve.
std::optional<Playlist> parse_playlist(const std::string &text, const std::string &uri,
                                       std::string *error);

// |reference| resolved against |base|; "" with |error| set when it cannot be.
std::string resolve_uri(const std::string &base, const std::string &reference, std::string *error);

}  // namespace pmf::fragmented
