// Descriptor loops copied into one allocation and searched by tag or position.
#include "plugins-teskor/pmf/mpegdemux/mpegdemux-mpegdesc.h"

#include <cstring>

#include <pmf/pmfinfo.h>

// Copies the whole descriptors at the front of a byte run into a single block and answers lookups
// by stepping through that copy. pmf_mpeg_descriptor_parse checks the lengths once; walk then
// follows them without bounds checks, so data and data_length must stay as parse left them.
// Lookups hand out pointers into the block, which die with pmf_mpeg_descriptor_free.
PMF_DEBUG_CATEGORY_STATIC(mpegtsdesc_debug);
#define PMF_CAT_DEFAULT mpegtsdesc_debug

namespace {

constexpr guint kDescHeaderSize = 2;

guint desc_size(const guint8 *desc) {
  return kDescHeaderSize + DESC_LENGTH(desc);
}

// Calls |visit| on each kept descriptor with its position until it returns true; returns that
// descriptor, or NULL.
template <typename Visit>
guint8 *walk(PmfMPEGDescriptor *desc, Visit visit) {
  guint8 *current = desc->data;
  guint remaining = desc->data_length;
  for (guint i = 0; remaining > 0; i++) {
    if (visit(current, i))
      return current;
    // Unsigned, so it must land exactly on 0; it does because parse stored the sum of whole
    // descriptors. It is reduced before current moves, since desc_size reads the length at
    // current.
    remaining -= desc_size(current);
    current += desc_size(current);
  }
  return nullptr;
}

}  // namespace

PmfMPEGDescriptor *pmf_mpeg_descriptor_parse(const guint8 *data, guint size) {
  g_return_val_if_fail(data != nullptr, nullptr);

  guint n_desc = 0;
  guint length = 0;
  const guint8 *current = data;
  guint remaining = size;
  while (remaining >= kDescHeaderSize) {
    PMF_DEBUG("tag: 0x%02x, length: %d", DESC_TAG(current), DESC_LENGTH(current));
    // A descriptor that overruns the input ends the copy. Of the 7 bytes 4D 02 x x 50 03 x, the
    // first descriptor takes 4 and the second needs 5 where 3 are left, so n_desc is 1 and length
    // 4.
    if (desc_size(current) > remaining)
      break;
    PMF_MEMDUMP("tag contents:", current + kDescHeaderSize, DESC_LENGTH(current));
    n_desc++;
    length += desc_size(current);
    remaining -= desc_size(current);
    current += desc_size(current);
  }
  PMF_DEBUG("parsed %d descriptors", n_desc);
  if (length == 0)
    return nullptr;

  auto *desc = static_cast<PmfMPEGDescriptor *>(g_malloc(sizeof(PmfMPEGDescriptor) + length));
  desc->n_desc = n_desc;
  desc->data_length = length;
  desc->data = reinterpret_cast<guint8 *>(desc) + sizeof(PmfMPEGDescriptor);
  memcpy(desc->data, data, length);
  return desc;
}

void pmf_mpeg_descriptor_free(PmfMPEGDescriptor *desc) {
  g_return_if_fail(desc != nullptr);
  g_free(desc);
}

guint pmf_mpeg_descriptor_n_desc(PmfMPEGDescriptor *desc) {
  g_return_val_if_fail(desc != nullptr, 0);
  return desc->n_desc;
}

guint8 *pmf_mpeg_descriptor_find(PmfMPEGDescriptor *desc, gint tag) {
  g_return_val_if_fail(desc != nullptr, nullptr);
  return walk(desc, [tag](const guint8 *current, guint) { return DESC_TAG(current) == tag; });
}

GArray *pmf_mpeg_descriptor_find_all(PmfMPEGDescriptor *desc, gint tag) {
  g_return_val_if_fail(desc != nullptr, nullptr);
  // The elements point into the block of desc: they are not copies, and are valid only as long as
  // desc is.
  GArray *all = g_array_new(TRUE, TRUE, sizeof(guint8 *));
  walk(desc, [all, tag](guint8 *current, guint) {
    if (DESC_TAG(current) == tag)
      g_array_append_val(all, current);
    return false;
  });
  PMF_DEBUG("found tag 0x%02x %d times", tag, all->len);
  return all;
}

guint8 *pmf_mpeg_descriptor_nth(PmfMPEGDescriptor *desc, guint i) {
  g_return_val_if_fail(desc != nullptr, nullptr);
  if (i >= desc->n_desc)
    return nullptr;
  return walk(desc, [i](const guint8 *, guint position) { return position == i; });
}

void pmf_mpegtsdesc_init_debug(void) {
  PMF_DEBUG_CATEGORY_INIT(mpegtsdesc_debug, "mpegtsdesc", 0,
                          "MPEG transport stream parser (descriptor)");
}
