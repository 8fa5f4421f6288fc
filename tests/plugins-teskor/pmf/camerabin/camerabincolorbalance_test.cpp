// The camera bin's colour balance, forwarded to its video source, and its capture flags.

#include "plugins-teskor/pmf/camerabin/camerabincolorbalance.h"
#include "plugins-teskor/pmf/camerabin/pmfcamerabin.h"

#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

#include <thread>

namespace {

// A video source with one channel "BRIGHTNESS" whose balance it answers itself, in
// software.
struct TestCamSrc {
  // The instance struct must start with the parent's, because GObject hands the same address to
  // code that sees a PmfElement and to the casts below that see a TestCamSrc.
  PmfElement element;
  GList *channels;
  gint value;
};
struct TestCamSrcClass {
  PmfElementClass parent_class;
};

// Says yes for whatever interface type is asked about, so the colour balance interface counts as
// supported in each state of the element.
gboolean src_supported(PmfImplementsInterface *, GType) {
  return TRUE;
}
void src_implements_init(PmfImplementsInterfaceClass *klass) {
  klass->supported = src_supported;
}
// Hands out the source's own list, not a copy, so callers must not free it; the forwarding test
// relies on this by comparing list pointers.
const GList *src_list(PmfColorBalance *b) {
  return reinterpret_cast<TestCamSrc *>(b)->channels;
}
// Stores the value unclamped and ignores the channel, which is enough with one channel: src_get
// then returns exactly what arrived.
void src_set(PmfColorBalance *b, PmfColorBalanceChannel *, gint v) {
  reinterpret_cast<TestCamSrc *>(b)->value = v;
}
gint src_get(PmfColorBalance *b, PmfColorBalanceChannel *) {
  return reinterpret_cast<TestCamSrc *>(b)->value;
}
void src_balance_init(PmfColorBalanceClass *klass) {
  // Differs on purpose from the hardware type that the camera bin reports, so a forwarded answer
  // could be told from the bin's own.
  klass->balance_type = PMF_COLOR_BALANCE_SOFTWARE;
  klass->list_channels = src_list;
  klass->set_value = src_set;
  klass->get_value = src_get;
}

G_DEFINE_TYPE_WITH_CODE(TestCamSrc, test_cam_src, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, src_implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_COLOR_BALANCE, src_balance_init))

void test_cam_src_finalize(GObject *object) {
  // Drops the one reference held on each channel along with the list nodes. The parent's finalize
  // has to come last, since the instance may not be touched after it.
  g_list_free_full(reinterpret_cast<TestCamSrc *>(object)->channels, g_object_unref);
  G_OBJECT_CLASS(test_cam_src_parent_class)->finalize(object);
}
void test_cam_src_class_init(TestCamSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = test_cam_src_finalize;
}
// Leaves value alone: GObject zero-fills new instances, so it starts at 0. The list takes over the
// channel's initial reference, which finalize gives back.
void test_cam_src_init(TestCamSrc *self) {
  auto *channel = PMF_COLOR_BALANCE_CHANNEL(g_object_new(PMF_TYPE_COLOR_BALANCE_CHANNEL, nullptr));
  channel->label = g_strdup("BRIGHTNESS");
  channel->min_value = -100;
  channel->max_value = 100;
  self->channels = g_list_append(nullptr, channel);
}

// A new element's reference is floating; sinking it makes it an owned one, and kAdopt takes that
// over without adding another, so the camera goes away with the returned object.
pmf::ObjectRef<PmfElement> make_camera() {
  return pmf::ObjectRef<PmfElement>(
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_CAMERABIN, nullptr))));
}

TEST(CameraBinColorBalance, WithoutVideoSourceThereIsNothingToBalance) {
  auto camera = make_camera();
  PmfColorBalance *balance = PMF_COLOR_BALANCE(camera.get());
  EXPECT_EQ(pmf_color_balance_get_balance_type(balance), PMF_COLOR_BALANCE_HARDWARE);
  EXPECT_EQ(pmf_color_balance_list_channels(balance), nullptr);
  // The camera lists no channel here, so the calls need one made by hand. Setting 40 must leave no
  // trace: the value reads back as 0.
  auto *channel = PMF_COLOR_BALANCE_CHANNEL(g_object_new(PMF_TYPE_COLOR_BALANCE_CHANNEL, nullptr));
  pmf_color_balance_set_value(balance, channel, 40);
  EXPECT_EQ(pmf_color_balance_get_value(balance, channel), 0);
  g_object_unref(channel);
}

TEST(CameraBinColorBalance, CallsReachTheVideoSourcesOwnChannels) {
  auto camera = make_camera();
  // The test takes no reference of its own, so source, its balance and its channels are not used
  // once the property is cleared below.
  auto *source = PMF_ELEMENT(g_object_new(test_cam_src_get_type(), nullptr));
  g_object_set(camera.get(), "video-source", source, nullptr);
  PmfColorBalance *balance = PMF_COLOR_BALANCE(camera.get());
  PmfColorBalance *source_balance = PMF_COLOR_BALANCE(source);

  // The source's channel objects, and hardware whatever the source says.
  const GList *channels = pmf_color_balance_list_channels(balance);
  ASSERT_NE(channels, nullptr);
  // Compares addresses: the camera must return the very list of the source, not an equal copy.
  EXPECT_EQ(channels, pmf_color_balance_list_channels(source_balance));
  EXPECT_EQ(pmf_color_balance_get_balance_type(balance), PMF_COLOR_BALANCE_HARDWARE);
  auto *channel = PMF_COLOR_BALANCE_CHANNEL(channels->data);
  // Runs through both ends of the channel's range and two values inside it. Starting at -100 makes
  // the later 0 a real change and not the initial value. Each value is read from the source
  // directly and then through the camera, which checks both directions of the forwarding.
  for (gint value : {-100, 0, 37, 100}) {
    pmf_color_balance_set_value(balance, channel, value);
    EXPECT_EQ(pmf_color_balance_get_value(source_balance, channel), value);
    EXPECT_EQ(pmf_color_balance_get_value(balance, channel), value);
  }
  // Taking the source away ends the forwarding.
  g_object_set(camera.get(), "video-source", nullptr, nullptr);
  EXPECT_EQ(pmf_color_balance_list_channels(balance), nullptr);
}

TEST(CameraBinFlags, RegisteredOnceFromTwoThreads) {
  // Each thread writes its own element and both are joined before the reads, so the array needs no
  // lock. The initial 0 equals G_TYPE_INVALID, so a registration that failed is caught too.
  GType types[2] = {0, 0};
  std::thread a([&] { types[0] = pmf_camerabin_flags_get_type(); });
  std::thread b([&] { types[1] = pmf_camerabin_flags_get_type(); });
  a.join();
  b.join();
  ASSERT_NE(types[0], G_TYPE_INVALID);
  EXPECT_EQ(types[0], types[1]);
  EXPECT_EQ(g_type_from_name("PmfCameraBinFlags"), types[0]);
  // The flag values can be looked up only through a class reference, which is given back at the
  // end.
  auto *klass = static_cast<GFlagsClass *>(g_type_class_ref(types[0]));
  struct Row {
    guint value;
    const char *nick;
  };
  // Each value is a single bit, from 1 to 128, so g_flags_get_first_value can match only the flag
  // meant. The count of 8 then rules out flags beyond these rows.
  const Row rows[] = {{1, "source-resize"},
                      {2, "source-colorspace-conversion"},
                      {4, "viewfinder-colorspace-conversion"},
                      {8, "viewfinder-scale"},
                      {16, "audio-conversion"},
                      {32, "disable-audio"},
                      {64, "image-colorspace-conversion"},
                      {128, "video-colorspace-conversion"}};
  EXPECT_EQ(klass->n_values, 8u);
  for (const Row &row : rows) {
    GFlagsValue *v = g_flags_get_first_value(klass, row.value);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->value_nick, row.nick);
  }
  EXPECT_STREQ(g_flags_get_value_by_nick(klass, "disable-audio")->value_name,
               "Disable audio elements for video capture");
  g_type_class_unref(klass);
}

}  // namespace
