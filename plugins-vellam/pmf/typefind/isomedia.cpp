// QuickTime and ISO base media files (MP4, M4A, 3GP): a sequence of boxes, the first usually a
// file-type box whose major brand names the variant.
#include <pmf/pmfutils.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

// Boxes that stand at the top level of such files.
constexpr std::array<std::string_view, 14> kTopLevelBoxes{"ftyp", "moov", "mdat", "free", "skip",
                                                          "wide", "pnot", "pict", "uuid", "moof",
                                                          "mfra", "meta", "sidx", "styp"};
// Boxes walked before deciding.
constexpr guint kWantedBoxes = 6;

bool top_level_box(const guint8 *type) {
  std::string_view name(reinterpret_cast<const char *>(type), 4);
  return std::find(kTopLevelBoxes.begin(), kTopLevelBoxes.end(), name) != kTopLevelBoxes.end();
}

// The caps a file-type box's major brand stands for.
const gchar *caps_for_brand(std::string_view brand) {
  if (brand == "qt  ")
    return "video/quicktime";
  if (brand == "M4A " || brand == "M4B " || brand == "M4P ")
    return "audio/x-m4a";
  if (brand.starts_with("3g"))
    return "application/x-3gp";
  if (brand == "mjp2" || brand == "mj2s")
    return "video/mj2";
  return "video/quicktime, variant=(string)iso";
}

}  // namespace

void find_quicktime(Probe &probe) {
  const guint8 *first = probe.peek(0, 12);
  if (first != nullptr && has_magic(first + 4, "ftyp")) {
    std::string_view brand(reinterpret_cast<const char *>(first + 8), 4);
    suggest_caps(probe, kMaximum, caps_for_brand(brand));
    return;
  }
  // Older QuickTime files start straight with their boxes: walk them while their sizes hold.
  guint64 offset = 0;
  guint boxes = 0;
  bool media = false;  // a movie or media-data box was among them
  bool to_end = false;
  while (boxes < kWantedBoxes) {
    const guint8 *h = probe.peek(static_cast<gint64>(offset), 8);
    if (h == nullptr) {
      to_end = boxes > 0 && offset == probe.length();
      break;
    }
    if (!top_level_box(h + 4))
      return;
    guint64 size = PMF_READ_UINT32_BE(h);
    if (size == 1) {
      const guint8 *large = probe.peek(static_cast<gint64>(offset) + 8, 8);
      if (large == nullptr)
        break;
      size = PMF_READ_UINT64_BE(large);
    }
    boxes++;
    media = media || has_magic(h + 4, "moov") || has_magic(h + 4, "mdat");
    if (size == 0) {  // the last box runs to the end of the file
      to_end = true;
      break;
    }
    if (size < 8 || size > static_cast<guint64>(G_MAXINT64) - offset)
      return;
    offset += size;
  }
  if (boxes >= 2 || (boxes == 1 && to_end))
    suggest_caps(probe, media ? kMaximum : kLikely, "video/quicktime");
}

}  // namespace pmf::typefind
