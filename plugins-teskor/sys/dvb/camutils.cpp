// Shared pieces of the conditional-access stack: length fields and the CA PMT body.
#include "plugins-teskor/sys/dvb/camutils.h"

#include <pmf/cxx/bytecursor.h>

#include <vector>

// Encodes and decodes the variable-size length field of the CAM protocol and turns a parsed PMT
// structure into the byte body of a CA PMT. cam_build_ca_pmt works in two passes: it first
// collects the CA descriptors and adds up their sizes, then allocates exactly that much and
// writes. info_length and put_info must therefore agree on each byte, or the writer would run past
// the buffer.
PMF_DEBUG_CATEGORY(pmf_cam_debug_cat);
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

constexpr guint8 kCaDescriptorTag = 0x09;

// The whole descriptors (tag, length, payload) of a "descriptors" array that are CA
// descriptors, in order.
std::vector<const GString *> ca_descriptors(const PmfStructure *structure) {
  // The returned pointers are borrowed from the structure, which has to outlive the vector.
  // Entries of another type, empty ones and those with another tag are passed over; a missing
  // array gives an empty result.
  std::vector<const GString *> found;
  const GValue *array = pmf_structure_get_value(structure, "descriptors");
  if (array == nullptr)
    return found;
  const guint count = pmf_value_array_get_size(array);
  for (guint i = 0; i < count; i++) {
    const GValue *value = pmf_value_array_get_value(array, i);
    if (!G_VALUE_HOLDS(value, G_TYPE_GSTRING))
      continue;
    const auto *descriptor = static_cast<const GString *>(g_value_get_boxed(value));
    if (descriptor != nullptr && descriptor->len > 0 &&
        static_cast<guint8>(descriptor->str[0]) == kCaDescriptorTag)
      found.push_back(descriptor);
  }
  return found;
}

guint info_length(const std::vector<const GString *> &descriptors) {
  if (descriptors.empty())
    return 0;
  // The one extra byte is the command id, present only when descriptors follow. Descriptors of 6
  // and 8 bytes give 15, and none give 0 rather than 1.
  guint length = 1;
  for (const GString *descriptor : descriptors)
    length += guint(descriptor->len);
  return length;
}

guint8 *put_info(guint8 *out, const std::vector<const GString *> &descriptors, guint length,
                 guint8 command_id) {
  *out++ = (length >> 8) & 0x0F;
  *out++ = length & 0xFF;
  // With no descriptors the two length bytes stand alone and the command id is left out, matching
  // the 0 of info_length.
  if (length == 0)
    return out;
  *out++ = command_id;
  for (const GString *descriptor : descriptors) {
    memcpy(out, descriptor->str, descriptor->len);
    out += descriptor->len;
  }
  // Returns the position after the last byte written, where the caller goes on.
  return out;
}

}  // namespace

void cam_init() {
  // The check makes repeated calls harmless, as more than one user of the stack may call this.
  if (pmf_cam_debug_cat == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cam_debug_cat, "dvbcam", 0, "DVB CAM support");
}

guint8 cam_calc_length_field_size(guint length) {
  if (length < 0x80)
    return 1;
  if (length <= 0xFF)
    return 2;
  if (length <= 0xFFFF)
    return 3;
  if (length <= 0xFFFFFF)
    return 4;
  return 5;
}

guint8 cam_write_length_field(guint8 *buffer, guint length) {
  const guint8 size = cam_calc_length_field_size(length);
  if (buffer == nullptr)
    return size;
  // Values below 0x80 are their own field. Larger ones put 0x80 plus the number of value bytes
  // first, then the value with its high byte first: 200 becomes 81 C8, and 300 becomes 82 01 2C.
  if (size == 1) {
    buffer[0] = guint8(length);
    return size;
  }
  buffer[0] = 0x80 | guint8(size - 1);
  for (guint8 i = 1; i < size; i++)
    buffer[i] = guint8(length >> (8 * (size - 1 - i)));
  return size;
}

guint8 cam_read_length_field(const guint8 *buffer, gsize available, guint *length) {
  guint value = 0;
  // Stays 0 on each failure path, which is how callers tell a bad field from a length of zero,
  // where one byte is used.
  guint8 used = 0;
  if (available > 0) {
    const guint8 first = buffer[0];
    if (first < 0x80) {
      value = first;
      used = 1;
    } else {
      const guint8 n = first & 0x7F;
      // More than four value bytes would not fit in a guint.
      if (n > 4) {
        PMF_ERROR("length_field length exceeds 4 bytes: %d", n);
      } else if (gsize(n) + 1 <= available) {
        ByteCursor cursor(buffer + 1, n);
        value = guint(cursor.uint_be(n));
        used = n + 1;
      }
    }
  }
  if (length != nullptr)
    *length = value;
  return used;
}

guint8 *cam_build_ca_pmt(const PmfStructure *pmt, guint8 list_management, guint8 command_id,
                         guint *size) {
  guint program_number = 0, version_number = 0;
  pmf_structure_get_uint(pmt, "program-number", &program_number);
  pmf_structure_get_uint(pmt, "version-number", &version_number);
  const std::vector<const GString *> program_descriptors = ca_descriptors(pmt);
  // Computed once and used both for the allocation and by put_info, so that the two cannot drift
  // apart.
  const guint program_info_length = info_length(program_descriptors);

  struct Stream {
    guint stream_type = 0;
    guint pid = 0;
    std::vector<const GString *> descriptors;
    guint info_length = 0;
  };
  std::vector<Stream> streams;
  if (const GValue *list = pmf_structure_get_value(pmt, "streams")) {
    const guint count = pmf_value_list_get_size(list);
    for (guint i = 0; i < count; i++) {
      const PmfStructure *entry = pmf_value_get_structure(pmf_value_list_get_value(list, i));
      if (entry == nullptr)
        continue;
      Stream stream;
      pmf_structure_get_uint(entry, "stream-type", &stream.stream_type);
      pmf_structure_get_uint(entry, "pid", &stream.pid);
      stream.descriptors = ca_descriptors(entry);
      stream.info_length = info_length(stream.descriptors);
      streams.push_back(std::move(stream));
    }
  }

  // Six fixed bytes: list management, programme number (2), version, and the info length (2). Each
  // stream adds five: type, PID (2) and info length (2). A 6-byte CA descriptor at programme level
  // and two streams without any give 6 + 7 + 5 + 5 = 23.
  guint body_size = 6 + program_info_length;
  for (const Stream &stream : streams)
    body_size += 5 + stream.info_length;
  auto *body = static_cast<guint8 *>(g_malloc0(body_size));
  guint8 *out = body;
  *out++ = list_management;
  *out++ = guint8(program_number >> 8);
  *out++ = guint8(program_number);
  *out++ = guint8(((version_number << 1) | 1) & 0x3F);
  out = put_info(out, program_descriptors, program_info_length, command_id);
  for (const Stream &stream : streams) {
    *out++ = guint8(stream.stream_type);
    *out++ = guint8((stream.pid >> 8) & 0x1F);
    *out++ = guint8(stream.pid);
    out = put_info(out, stream.descriptors, stream.info_length, command_id);
  }
  *size = body_size;
  return body;
}

}  // namespace pmf::dvb
