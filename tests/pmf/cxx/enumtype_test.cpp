// Registering enumeration and flags types once: the same type from every thread that asks
// first, with the table's names and nicks.

#include <pmf/cxx/enumtype.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Two small types, an enumeration and a flags set, are registered through accessors that each keep
// a static slot and pass it to the register-once helpers. One test calls an accessor from eight
// threads at once and compares the types they get; the other looks values up through the type
// classes.
enum TestLevel { LEVEL_LOW = 1, LEVEL_HIGH = 5 };
enum TestMask { MASK_A = 1, MASK_B = 4 };

constexpr GEnumValue kLevelValues[] = {
    {LEVEL_LOW, "LEVEL_LOW", "low"},
    {LEVEL_HIGH, "Level high", "high"},
    {0, nullptr, nullptr},
};

constexpr GFlagsValue kMaskValues[] = {
    {MASK_A, "MASK_A", "a"},
    {MASK_B, "MASK_B", "b"},
    {0, nullptr, nullptr},
};

GType test_level_get_type() {
  // Starts at zero and is shared by all callers, which lets a later call find the type already
  // registered.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfEnumTypeTestLevel", kLevelValues);
}

GType test_mask_get_type() {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfEnumTypeTestMask", kMaskValues);
}

TEST(EnumTypeTest, ThreadsAskingTogetherGetOneType) {
  std::vector<GType> seen(8, G_TYPE_INVALID);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is not resized meanwhile, so no lock
  // is needed.
  for (GType &slot : seen)
    threads.emplace_back([&slot] { slot = test_level_get_type(); });
  // The slots may be read only after every thread has been joined.
  for (std::thread &thread : threads)
    thread.join();
  for (GType type : seen) {
    EXPECT_EQ(type, seen.front());
  }
  EXPECT_EQ(test_level_get_type(), g_type_from_name("PmfEnumTypeTestLevel"));
  EXPECT_TRUE(G_TYPE_IS_ENUM(seen.front()));
}

TEST(EnumTypeTest, ValuesKeepTheirNamesAndNicks) {
  // The class reference is held until the last lookup, since the values found belong to the class.
  auto *enum_class = static_cast<GEnumClass *>(g_type_class_ref(test_level_get_type()));
  const GEnumValue *high = g_enum_get_value_by_nick(enum_class, "high");
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high->value, LEVEL_HIGH);
  EXPECT_STREQ(high->value_name, "Level high");
  // 2 lies between the two defined values, 1 and 5, and must not match either.
  EXPECT_EQ(g_enum_get_value(enum_class, 2), nullptr);
  g_type_class_unref(enum_class);

  auto *flags_class = static_cast<GFlagsClass *>(g_type_class_ref(test_mask_get_type()));
  EXPECT_TRUE(G_TYPE_IS_FLAGS(test_mask_get_type()));
  const GFlagsValue *b = g_flags_get_first_value(flags_class, MASK_B);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->value_nick, "b");
  EXPECT_STREQ(b->value_name, "MASK_B");
  g_type_class_unref(flags_class);
}

}  // namespace
