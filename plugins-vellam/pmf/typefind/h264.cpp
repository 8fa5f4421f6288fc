// H.264 byte streams: NAL units behind start codes.
#include <algorithm>
#include <array>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/startcodes.h"

namespace pmf::typefind {

namespace {

constexpr guint kSearchRange = 64 * 1024;
constexpr guint kWantedUnits = 10;
// More broken units than this and the stream is something else.
constexpr guint kMaxBadUnits = 4;

enum NalType : guint8 {
  kSlice = 1,
  kSliceIdr = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kFiller = 12,
  kSubsetSps = 15,
  kAuxiliarySlice = 19,
  kSliceExtension = 20,
};

// profile_idc values of the published profiles.
constexpr std::array<guint8, 12> kProfiles{44, 66, 77, 83, 86, 88, 100, 110, 118, 122, 128, 244};

// What the walk through the NAL units found.
struct Walk {
  guint good = 0;
  guint bad = 0;
  bool sps = false;
  bool pps = false;
  bool slice = false;  // a slice after both parameter sets
  bool at_start = false;
};

// Whether a NAL unit header (and for a sequence parameter set its profile) is well formed:
// the forbidden bit clear, a type the standard defines, and a reference indication that fits
// the type (set for parameter sets and IDR slices, clear for SEI, delimiters, end codes and
// filler).
bool valid_unit(const guint8 *unit, guint available) {
  guint8 header = unit[0];
  guint type = header & 0x1f;
  guint ref = (header >> 5) & 3;
  if ((header & 0x80) != 0 || type == 0 || type > kSliceExtension)
    return false;
  if ((type == kSps || type == kPps || type == kSliceIdr) && ref == 0)
    return false;
  if (type >= kSei && type <= kFiller && type != kSps && type != kPps && ref != 0)
    return false;
  if (type == kSps)
    return available >= 2 &&
           std::find(kProfiles.begin(), kProfiles.end(), unit[1]) != kProfiles.end();
  return true;
}

}  // namespace

void find_h264(Probe &probe) {
  Walk walk;
  for_each_start_code(probe, kSearchRange, [&](guint64 offset, guint8) {
    // The start code may be the three-byte tail of a four-byte one.
    if (offset <= 1)
      walk.at_start = true;
    const guint8 *unit = probe.peek(static_cast<gint64>(offset) + 3, 2);
    guint available = 2;
    if (unit == nullptr) {
      unit = probe.peek(static_cast<gint64>(offset) + 3, 1);
      available = 1;
    }
    if (unit == nullptr)
      return false;
    if (!valid_unit(unit, available)) {
      walk.bad++;
      return walk.bad <= kMaxBadUnits;
    }
    walk.good++;
    guint type = unit[0] & 0x1f;
    if (type == kSps || type == kSubsetSps)
      walk.sps = true;
    else if (type == kPps)
      walk.pps = true;
    else if ((type == kSlice || type == kSliceIdr) && walk.sps && walk.pps)
      walk.slice = true;
    return walk.good < kWantedUnits || !walk.slice;
  });
  if (!walk.sps || !walk.pps || !walk.slice || walk.bad > kMaxBadUnits)
    return;
  // Each broken unit costs as much as two good ones.
  guint counted = walk.good > 2 * walk.bad ? walk.good - 2 * walk.bad : 0;
  guint probability = sync_probability(counted, kWantedUnits, walk.at_start, false);
  if (probability == 0)
    return;
  probe.suggest(probability, pmf_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING,
                                                 "byte-stream", nullptr));
}

}  // namespace pmf::typefind
