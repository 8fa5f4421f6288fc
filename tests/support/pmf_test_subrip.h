// Reading the SubRip text that ffmpeg writes (the reference reading of subtitle files in the
// subtitle tests): its cues with their times and raw text.
#pragma once

#include <glib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace pmf::test {

struct SubRipCue {
  guint64 start;  // nanoseconds
  guint64 stop;
  std::string text;  // the cue's lines joined by "\n", as written
};

// The cues of |srt|; lines may end in CR LF, as ffmpeg writes them.
inline std::vector<SubRipCue> read_subrip(const std::string &srt) {
  std::vector<SubRipCue> cues;
  std::istringstream in(srt);
  std::string line;
  auto next_line = [&] {
    if (!std::getline(in, line))
      return false;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    return true;
  };
  while (next_line()) {
    unsigned h1, m1, s1, ms1, h2, m2, s2, ms2;
    if (sscanf(line.c_str(), "%u:%u:%u,%u --> %u:%u:%u,%u", &h1, &m1, &s1, &ms1, &h2, &m2, &s2,
               &ms2) != 8)
      continue;
    std::string text;
    while (next_line() && !line.empty())
      text += (text.empty() ? "" : "\n") + line;
    cues.push_back({((h1 * 3600ull + m1 * 60 + s1) * 1000 + ms1) * 1000000ull,
                    ((h2 * 3600ull + m2 * 60 + s2) * 1000 + ms2) * 1000000ull, text});
  }
  return cues;
}

}  // namespace pmf::test
