// The capture modes of camera sources.

#include <pmf/basecamerabinsrc/pmfcamerabin-enum.h>

#include <gtest/gtest.h>

namespace {

TEST(CameraBinMode, ImageAndVideoWithTheirNicksAndDescriptions) {
  EXPECT_STREQ(g_type_name(PMF_TYPE_CAMERABIN_MODE), "PmfCameraBin2Mode");
  // This reference keeps the class and its value table alive; image and video point into that
  // table, so the unref has to come after the last check.
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(PMF_TYPE_CAMERABIN_MODE));
  EXPECT_EQ(klass->n_values, 2u);
  GEnumValue *image = g_enum_get_value(klass, MODE_IMAGE);
  // Image is found by number and video by nick, so both lookups are exercised.
  GEnumValue *video = g_enum_get_value_by_nick(klass, "mode-video");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(image->value, 1);
  EXPECT_STREQ(image->value_nick, "mode-image");
  EXPECT_STREQ(image->value_name, "Still image capture (default)");
  EXPECT_EQ(video->value, MODE_VIDEO);
  EXPECT_EQ(video->value, 2);
  EXPECT_STREQ(video->value_name, "Video recording");
  g_type_class_unref(klass);
}

}  // namespace
