// The jpeg module: its record and factories, the DCT-method enumeration, and the image scanner
// that cuts byte streams into images.
#include <gtest/gtest.h>

#include <vector>

#include "plugins-oskel/ext/jpeg/jpegframe.h"
#include "tests/support/pmf_test_factories.h"

namespace pmf::jpeg::test {
namespace {

// Checks the module's registration record, the enumeration behind the idct-method property and the
// two functions that split a byte stream into images. The enumeration is reached through the
// properties of real elements, while the scanner is called directly on small hand-made byte
// strings. Finding a start and measuring an image are separate steps: one skips to where an image
// may begin, the other reports its length or why it has none.
TEST(JpegModule, RegistersItsFactories) {
  pmf::test::expect_module({"jpeg", "JPeg plugin library", "0.10.30.1", "pmf-plugins-oskel",
                            "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_order("jpeg", {"jpegenc", "jpegdec", "smokeenc", "smokedec"});
  pmf::test::expect_factory_details("jpegdec", 256, "jpeg", "JPEG image decoder",
                                    "Codec/Decoder/Image", "Decode images from JPEG format");
  pmf::test::expect_factory_details("jpegenc", 256, "jpeg", "JPEG image encoder",
                                    "Codec/Encoder/Image", "Encode images in JPEG format");
  for (const char *name : {"smokeenc", "smokedec"}) {
    pmf::test::expect_factory(name, 256, "jpeg");
    pmf::test::expect_unbuilt(name);
  }
}

// Read from the elements' properties: the module's copy of the type is the one registered.
TEST(IDCTMethod, HasTheThreeMethodsOfLibjpeg) {
  GType type = G_TYPE_INVALID;
  for (const char *factory : {"jpegdec", "jpegenc"}) {
    PmfElement *element = pmf_element_factory_make(factory, nullptr);
    ASSERT_NE(element, nullptr);
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "idct-method");
    ASSERT_NE(spec, nullptr) << factory;
    // The type outlives the element, so it can be examined after the loop. It is overwritten on
    // each turn, and the checks below see the one from jpegenc.
    type = spec->value_type;
    EXPECT_EQ(G_PARAM_SPEC_ENUM(spec)->default_value, 0) << factory;
    pmf_object_unref(pmf_object_ref_sink(element));
  }
  EXPECT_STREQ(g_type_name(type), "PmfIDCTMethod");
  // This reference keeps the enumeration's class, and the value entries taken from it, alive until
  // it is released at the end.
  GEnumClass *klass = G_ENUM_CLASS(g_type_class_ref(type));
  ASSERT_EQ(klass->n_values, 3u);
  const struct {
    gint value;
    const char *name, *nick;
  } rows[] = {{0, "Slow but accurate integer algorithm", "islow"},
              {1, "Faster, less accurate integer method", "ifast"},
              {2, "Floating-point: accurate, fast on fast HW", "float"}};
  for (const auto &row : rows) {
    GEnumValue *v = g_enum_get_value(klass, row.value);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->value_name, row.name);
    EXPECT_STREQ(v->value_nick, row.nick);
  }
  g_type_class_unref(klass);
}

using Bytes = std::vector<guint8>;

TEST(JpegImageScan, FindsTheEndOfImagePastSegmentsAndEntropyData) {
  // SOI, a COM segment holding FF D9, SOS, entropy data with a stuffed FF 00 and a restart
  // marker, EOI.
  const Bytes image = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9, 0xFF, 0xDA, 0x00,
                       0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF, 0xD9};
  // The 17-byte cut falls between the FF and D0 of the restart marker, and the 5-byte cut leaves
  // one of the two length bytes. More data could complete both, so they are incomplete, not
  // corrupt. A segment length counts its own two bytes, so 1 can never be valid. The doubled FF
  // before the final D9 is a fill byte that must be skipped.
  const struct {
    const char *what;
    Bytes bytes;
    ImageScan scan;
    std::size_t size;
  } rows[] = {
      {"whole", image, ImageScan::kComplete, image.size()},
      {"with what follows",
       [&] {
         Bytes b = image;
         b.insert(b.end(), {0xFF, 0xD8, 0x00});
         return b;
       }(),
       ImageScan::kComplete, image.size()},
      {"cut in the entropy data", Bytes(image.begin(), image.begin() + 17), ImageScan::kIncomplete,
       0},
      {"cut in a segment length", Bytes(image.begin(), image.begin() + 5), ImageScan::kIncomplete,
       0},
      {"no marker after SOI", Bytes{0xFF, 0xD8, 0x12, 0x34}, ImageScan::kCorrupt, 0},
      {"segment length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, ImageScan::kCorrupt, 0},
  };
  for (const auto &row : rows) {
    const ImageExtent extent = scan_image(row.bytes.data(), row.bytes.size());
    EXPECT_EQ(extent.scan, row.scan) << row.what;
    // The size is meaningful for a complete image only, where it excludes whatever follows; the
    // other results report 0.
    EXPECT_EQ(extent.size, row.size) << row.what;
  }
}

TEST(JpegImageScan, FindsTheStartOfAnImage) {
  // The FF at offset 1 is followed by 0x12 and is no start; the pair FF D8 begins at offset 3.
  const Bytes bytes = {0x00, 0xFF, 0x12, 0xFF, 0xD8, 0xFF};
  EXPECT_EQ(find_image_start(bytes.data(), bytes.size()), 3u);
  // Without a start, the last byte may begin one.
  EXPECT_EQ(find_image_start(bytes.data(), 3), 2u);
  // Empty input gives 0, so the rule about the last byte must not compute size - 1 here.
  EXPECT_EQ(find_image_start(bytes.data(), 0), 0u);
}

}  // namespace
}  // namespace pmf::jpeg::test
