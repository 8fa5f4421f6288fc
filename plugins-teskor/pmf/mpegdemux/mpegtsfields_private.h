// Building blocks of the table readers: section headers, typed fields, lists of structures
// and descriptor loops.
#pragma once

#include <pmf/cxx/bytecursor.h>
#include <pmf/pmfstructure.h>
#include <pmf/pmfvalue.h>

#include <optional>
#include <vector>

#include "plugins-teskor/pmf/mpegdemux/mpegdemux-mpegdesc.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

namespace pmf::mpegdemux {

// Stores the table id, section length and, with |versioned|, the version and current/next
// indicator of |buffer|'s section into |section|. The section must hold 6 bytes.
void mpegts_read_section_header(MpegTSPacketizerSection *section, bool versioned);

// Checks that the section holds |min_size| bytes, reads its header and checks its length
// field against its size; logs what is wrong with |table|'s section.
bool mpegts_check_long_section(MpegTSPacketizerSection *section, const char *table, guint min_size);

constexpr guint kCrcSize = 4;

inline guint mpegts_read_length12(const guint8 *data) {
  return ((data[0] & 0x0F) << 8) | data[1];
}

void mpegts_set_uint(PmfStructure *structure, const gchar *field, guint value);
void mpegts_set_int(PmfStructure *structure, const gchar *field, gint value);
void mpegts_set_boolean(PmfStructure *structure, const gchar *field, bool value);
void mpegts_set_string(PmfStructure *structure, const gchar *field, const gchar *value);
// Sets |field| to the DVB text of |length| bytes at |text|.
void mpegts_set_text(PmfStructure *structure, const gchar *field, const guint8 *text, guint length);
// Nests |child| (transfer full) as |field|.
void mpegts_set_structure(PmfStructure *structure, const gchar *field, PmfStructure *child);

// A list value of nested structures, filled by mpegts_list_append.
class StructureList {
 public:
  StructureList();
  ~StructureList();
  StructureList(const StructureList &) = delete;
  StructureList &operator=(const StructureList &) = delete;

  void append(PmfStructure *child);  // transfer full
  void append_uint(guint value);
  // Moves the list into |structure| as |field|.
  void set_on(PmfStructure *structure, const gchar *field);

 private:
  GValue list_ = G_VALUE_INIT;
};

// Sets "descriptors" from the loop between |start| and |end|: one byte string per descriptor.
// False, with nothing set, when a descriptor runs past |end|.
bool mpegts_set_descriptors(PmfStructure *structure, const guint8 *start, const guint8 *end);

// Owns a parsed descriptor loop; lookups answer NULL on an empty loop.
class DescriptorLoop {
 public:
  DescriptorLoop(const guint8 *data, guint size);
  ~DescriptorLoop();
  DescriptorLoop(const DescriptorLoop &) = delete;
  DescriptorLoop &operator=(const DescriptorLoop &) = delete;

  // The first descriptor with |tag| whose payload holds at least |min_length| bytes.
  const guint8 *find(guint8 tag, guint min_length = 0) const;
  // Every descriptor with |tag| in loop order.
  std::vector<const guint8 *> find_all(guint8 tag) const;
  // A cursor over the payload of the first descriptor with |tag| whose payload holds at least
  // |min_length| bytes, or nothing.
  std::optional<pmf::ByteCursor> payload(guint8 tag, guint min_length = 0) const;

 private:
  PmfMPEGDescriptor *desc_;
};

guint mpegts_bcd(const guint8 *data, guint digits);
// The BCD number of |digits| digits at the cursor, which moves past its bytes; 0 when they
// are not all there.
guint mpegts_bcd(pmf::ByteCursor &cursor, guint digits);

// Sets "year" to "second" from a modified Julian date and three BCD bytes.
void mpegts_set_utc_time(PmfStructure *structure, const guint8 *time);

}  // namespace pmf::mpegdemux
