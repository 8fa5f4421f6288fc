// The OSS version 4 structures both simulated OSS 4 devices answer with, laid out as the
// published interface lays them out (the simulators' own, not the module's header, so that each
// checks the other), and the copy of a text into a fixed driver field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace pmf::test::oss4 {

struct SysInfo {
  char product[32], version[32];
  int versionnum;
  char options[128];
  int numaudios, openedaudio[8], numsynths, nummidis, numtimers, nummixers, openedmidi[8], numcards,
      numaudioengines;
  char license[16], revision_info[256];
  int filler[172];
};
static_assert(sizeof(SysInfo) == 1248 && offsetof(SysInfo, nummixers) == 244);

struct EnumInfo {
  int dev, ctrl, nvalues, version;
  short strindex[255];
  char strings[3000];
};
static_assert(sizeof(EnumInfo) == 3528);

// Copies |text| into a fixed field: bounded, unterminated when it fills the field.
template <std::size_t N>
void put_text(char (&field)[N], const std::string &text) {
  memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace pmf::test::oss4
