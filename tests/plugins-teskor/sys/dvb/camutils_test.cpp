// Length fields and the CA PMT body.
#include "plugins-teskor/sys/dvb/camutils.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/pmf_test_log.h"

namespace pmf::dvb::test {
namespace {

// Checks the length field functions and the CA PMT builder against byte arrays written out by
// hand. The length tests send one table of values through size, write and read, then feed in
// fields that must be refused. The CA PMT tests assemble a PmfStructure with stream(),
// set_descriptors() and set_streams(), serialise it through build() and compare the whole body.
// Ownership moves inwards as the structure is assembled, so each test frees just the outer "pmt"
// structure.
TEST(CamLengthField, RoundTrip) {
  struct Case {
    guint value;
    std::vector<guint8> bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {65535, {0x82, 0xFF, 0xFF}},
      {70000, {0x83, 0x01, 0x11, 0x70}},
      {0x1000000, {0x84, 0x01, 0x00, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    // 70000 is 0x011170 and needs three bytes, so its field is 0x83 followed by 01 11 70, four
    // bytes in all. Values up to 127 take a single byte with no count in front.
    EXPECT_EQ(cam_calc_length_field_size(c.value), c.bytes.size()) << c.value;
    // With a null destination the writer must still report the size, so a caller can measure
    // before allocating.
    EXPECT_EQ(cam_write_length_field(nullptr, c.value), c.bytes.size()) << c.value;
    std::vector<guint8> written(c.bytes.size());
    EXPECT_EQ(cam_write_length_field(written.data(), c.value), c.bytes.size());
    EXPECT_EQ(written, c.bytes) << c.value;
    // 12345 is not in the table, so a reader that leaves the output untouched fails the comparison
    // below.
    guint read = 12345;
    EXPECT_EQ(cam_read_length_field(c.bytes.data(), c.bytes.size(), &read), c.bytes.size());
    EXPECT_EQ(read, c.value);
  }
}

TEST(CamLengthField, RefusedFields) {
  cam_init();
  guint value = 99;
  // 0x85 announces five length bytes, one more than a guint can hold. Refusal means 0 bytes
  // consumed and the value reset from 99 to 0.
  const guint8 too_long[] = {0x85, 1, 2, 3, 4, 5};
  EXPECT_EQ(cam_read_length_field(too_long, sizeof too_long, &value), 0u);
  EXPECT_EQ(value, 0u);
  // 0x80 alone is the value 0 in one byte.
  const guint8 empty_long_form[] = {0x80};
  EXPECT_EQ(cam_read_length_field(empty_long_form, 1, &value), 1u);
  EXPECT_EQ(value, 0u);
  // A field that runs past the bytes available is not read.
  const guint8 cut[] = {0x82, 0x01};
  value = 99;
  // 0x82 promises two bytes but just one follows, so nothing is consumed and the value is cleared.
  EXPECT_EQ(cam_read_length_field(cut, sizeof cut, &value), 0u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(cam_read_length_field(cut, 0, nullptr), 0u);
}

// g_string_new_len copies by count, so zero bytes inside a descriptor survive. The returned value
// owns the string and the caller must unset it.
GValue descriptor_value(std::vector<guint8> bytes) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_GSTRING);
  g_value_take_boxed(&value, g_string_new_len(reinterpret_cast<const gchar *>(bytes.data()),
                                              gssize(bytes.size())));
  return value;
}

// The array needs its own copy of each entry, because the temporary value is unset right after the
// append. The finished array is handed to the structure and is not unset here.
void set_descriptors(PmfStructure *structure, std::vector<std::vector<guint8>> descriptors) {
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (auto &bytes : descriptors) {
    GValue value = descriptor_value(bytes);
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_take_value(structure, "descriptors", &array);
}

PmfStructure *stream(guint type, guint pid) {
  return pmf_structure_new("stream", "stream-type", G_TYPE_UINT, type, "pid", G_TYPE_UINT, pid,
                           nullptr);
}

// Takes over the stream structures: unsetting the temporary value frees the one passed in. Set a
// stream's descriptors before this call and do not use its pointer afterwards.
void set_streams(PmfStructure *pmt, std::vector<PmfStructure *> streams) {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  for (PmfStructure *s : streams) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_STRUCTURE);
    g_value_take_boxed(&value, s);
    pmf_value_list_append_value(&list, &value);
    g_value_unset(&value);
  }
  pmf_structure_take_value(pmt, "streams", &list);
}

// The fixed 1 is the command byte that shows up in front of copied CA descriptors. The body is
// heap memory, so it is copied into a vector and freed here.
std::vector<guint8> build(const PmfStructure *pmt, guint8 list_management) {
  guint size = 0;
  guint8 *body = cam_build_ca_pmt(pmt, list_management, 1, &size);
  std::vector<guint8> bytes(body, body + size);
  g_free(body);
  return bytes;
}

TEST(CamCaPmt, ProgrammeCaDescriptorAndTwoStreams) {
  PmfStructure *pmt = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 0x1234,
                                        "version-number", G_TYPE_UINT, 5, nullptr);
  set_descriptors(pmt, {{0x09, 0x04, 0x01, 0x00, 0xE1, 0x00}});
  PmfStructure *audio = stream(0x04, 0x0101);
  set_descriptors(audio, {{0x0A, 0x04, 'e', 'n', 'g', 0x00}});
  set_streams(pmt, {stream(0x02, 0x0100), audio});
  // Version 5 becomes 0x0B, that is 5 << 1 with the low bit set. The programme length 7 is one
  // command byte plus the six descriptor bytes. The audio stream's 0x0A descriptor is not copied,
  // so its length is 0 and no command byte follows.
  const std::vector<guint8> expected = {0x03, 0x12, 0x34, 0x0B, 0x00, 0x07, 0x01, 0x09,
                                        0x04, 0x01, 0x00, 0xE1, 0x00, 0x02, 0x01, 0x00,
                                        0x00, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00};
  EXPECT_EQ(build(pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_ONLY), expected);
  pmf_structure_free(pmt);
}

TEST(CamCaPmt, StreamCaDescriptorsAndNoProgrammeDescriptors) {
  PmfStructure *pmt = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 7, "version-number",
                                        G_TYPE_UINT, 31, nullptr);
  PmfStructure *video = stream(0x1B, 0x1FFF);
  set_descriptors(video, {{0x09, 0x02, 0xAA, 0xBB}, {0x52, 0x01, 0x01}, {0x09, 0x00}});
  set_streams(pmt, {video});
  // The stream length 7 is the command byte plus the 0x09 descriptors of four and two bytes, in
  // their original order. The 0x52 descriptor between them is dropped, while the empty 0x09 one is
  // kept. Version 31 gives 0x3F.
  const std::vector<guint8> expected = {0x01, 0x00, 0x07, 0x3F, 0x00, 0x00, 0x1B, 0x1F, 0xFF,
                                        0x00, 0x07, 0x01, 0x09, 0x02, 0xAA, 0xBB, 0x09, 0x00};
  EXPECT_EQ(build(pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_FIRST), expected);
  pmf_structure_free(pmt);
}

TEST(CamCaPmt, NoDescriptorsNoStreams) {
  PmfStructure *pmt = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 1, "version-number",
                                        G_TYPE_UINT, 0, nullptr);
  // A structure without "descriptors" or "streams" fields still gives the six fixed bytes, with a
  // programme length of 0.
  const std::vector<guint8> expected = {0x05, 0x00, 0x01, 0x01, 0x00, 0x00};
  EXPECT_EQ(build(pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_UPDATE), expected);
  pmf_structure_free(pmt);
}

}  // namespace
}  // namespace pmf::dvb::test
