// The interfaces of device and video elements: whether an interface is usable now, X overlay
// windows, navigation events, property probes, video orientation and stream volume, served by
// one test element.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/interfaces/navigation.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/interfaces/streamvolume.h>
#include <pmf/interfaces/videoorientation.h>
#include <pmf/interfaces/xoverlay.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A video device element. Its X overlay is usable only while |open|; it probes its "device"
// property into two device names; it flips horizontally but has no vertical flip; it keeps
// what the interfaces hand it.
struct TestDevice {
  // Must stay first: device_of turns element and interface pointers into TestDevice by a bare
  // cast.
  PmfElement element;
  // Starts FALSE because GObject zero-fills new instances, so a test has to open the device before
  // using its overlay.
  gboolean open;
  guintptr window;
  gboolean hflip;
  // Set by the first probe and not cleared again; until then probed_values has nothing to give.
  gboolean probed;
  gdouble volume;
  gboolean mute;
  gchar *device;
  // The list nodes belong to the element, but the property specs in them belong to the class.
  GList *probe_properties;
  // Held by pointer because GObject allocates the instance as zeroed memory and runs no C++
  // constructors. Instance init creates the vector, and finalize deletes it together with the
  // structures it owns.
  std::vector<PmfStructure *> *navigation;
};
struct TestDeviceClass {
  PmfElementClass parent_class;
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_DEVICE, PROP_VOLUME, PROP_MUTE };

// Does no type check; it is right only for pointers to a TestDevice instance, which interface
// pointers are too.
TestDevice *device_of(gpointer object) {
  return static_cast<TestDevice *>(object);
}

// Only the overlay depends on |open|. With the device closed, a check for navigation still gets
// TRUE while one for the overlay gets FALSE.
gboolean supported(PmfImplementsInterface *iface, GType type) {
  return type != PMF_TYPE_X_OVERLAY || device_of(iface)->open;
}
void implements_init(PmfImplementsInterfaceClass *klass) {
  klass->supported = supported;
}

void set_window_handle(PmfXOverlay *overlay, guintptr handle) {
  device_of(overlay)->window = handle;
}
void overlay_init(PmfXOverlayClass *klass) {
  klass->set_window_handle = set_window_handle;
}

// Keeps the structure it is handed without copying it; finalize frees it.
void send_event(PmfNavigation *navigation, PmfStructure *structure) {
  device_of(navigation)->navigation->push_back(structure);
}
void navigation_init(PmfNavigationInterface *iface) {
  iface->send_event = send_event;
}

const GList *probe_properties(PmfPropertyProbe *probe) {
  return device_of(probe)->probe_properties;
}
// One flag covers the whole element, so the answer is the same whichever property is asked about.
gboolean needs_probe(PmfPropertyProbe *probe, guint, const GParamSpec *) {
  return !device_of(probe)->probed;
}
void probe_property(PmfPropertyProbe *probe, guint, const GParamSpec *) {
  device_of(probe)->probed = TRUE;
}
// Returns NULL before a probe and a newly built array after it, which the caller must free.
GValueArray *probed_values(PmfPropertyProbe *probe, guint, const GParamSpec *) {
  if (!device_of(probe)->probed)
    return nullptr;
  // GLib marks GValueArray as deprecated, so its warnings are silenced around each use.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(2);
  for (const gchar *name : {"/dev/video0", "/dev/video1"}) {
    // Appending copies the value into the array, so this one can be released at the end of every
    // round.
    pmf::ScopedValue value(G_TYPE_STRING);
    g_value_set_string(value.get(), name);
    g_value_array_append(array, value.get());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return array;
}
void probe_init(PmfPropertyProbeInterface *iface) {
  iface->get_properties = probe_properties;
  iface->needs_probe = needs_probe;
  iface->probe_property = probe_property;
  iface->get_values = probed_values;
}

// The return value says whether the control exists; the flip state itself travels through |flip|.
gboolean get_hflip(PmfVideoOrientation *vo, gboolean *flip) {
  *flip = device_of(vo)->hflip;
  return TRUE;
}
gboolean set_hflip(PmfVideoOrientation *vo, gboolean flip) {
  device_of(vo)->hflip = flip;
  return TRUE;
}
// The vertical flip and centre slots stay empty, which is what makes their calls answer FALSE in
// the orientation test.
void orientation_init(PmfVideoOrientationInterface *iface) {
  iface->get_hflip = get_hflip;
  iface->set_hflip = set_hflip;
}

// The interface has no slots to fill here: volume and mute go through the object properties that
// class init overrides.
void volume_init(PmfStreamVolumeInterface *) {}

// The stream volume interface has to be added with the type, because class init overrides two
// properties which that interface declares.
G_DEFINE_TYPE_WITH_CODE(TestDevice, test_device, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_X_OVERLAY, overlay_init)
                                G_IMPLEMENT_INTERFACE(PMF_TYPE_NAVIGATION, navigation_init)
                                    G_IMPLEMENT_INTERFACE(PMF_TYPE_PROPERTY_PROBE, probe_init)
                                        G_IMPLEMENT_INTERFACE(PMF_TYPE_VIDEO_ORIENTATION,
                                                              orientation_init)
                                            G_IMPLEMENT_INTERFACE(PMF_TYPE_STREAM_VOLUME,
                                                                  volume_init))

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TestDevice *self = device_of(object);
  switch (prop_id) {
    case PROP_DEVICE:
      // Frees the old string before storing the copy. Both calls accept NULL, so the first set and
      // a reset to NULL work too.
      g_free(self->device);
      self->device = g_value_dup_string(value);
      break;
    case PROP_VOLUME:
      self->volume = g_value_get_double(value);
      break;
    case PROP_MUTE:
      self->mute = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TestDevice *self = device_of(object);
  switch (prop_id) {
    case PROP_DEVICE:
      g_value_set_string(value, self->device);
      break;
    case PROP_VOLUME:
      g_value_set_double(value, self->volume);
      break;
    case PROP_MUTE:
      g_value_set_boolean(value, self->mute);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void finalize(GObject *object) {
  TestDevice *self = device_of(object);
  // The structures go first, while the vector that lists them still exists.
  for (PmfStructure *s : *self->navigation)
    pmf_structure_free(s);
  delete self->navigation;
  // Frees only the nodes, since the specs they point to are owned by the class.
  g_list_free(self->probe_properties);
  g_free(self->device);
  G_OBJECT_CLASS(test_device_parent_class)->finalize(object);
}

void test_device_class_init(TestDeviceClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "Device location", nullptr, G_PARAM_READWRITE));
  // Reuses the interface's own spec for "volume" and ties it to this class's id, so that
  // set_property and get_property can tell it from the others.
  g_object_class_override_property(gobject_class, PROP_VOLUME, "volume");
  g_object_class_override_property(gobject_class, PROP_MUTE, "mute");
}

void test_device_init(TestDevice *self) {
  // Zero-filled memory would otherwise start the element at silence instead of full volume.
  self->volume = 1.0;
  self->navigation = new std::vector<PmfStructure *>();
  // The lookup works here because class init, which installs "device", has finished before an
  // instance is set up. The returned spec is borrowed.
  self->probe_properties =
      g_list_append(nullptr, g_object_class_find_property(G_OBJECT_GET_CLASS(self), "device"));
}

class DeviceInterfaces : public testing::Test {
 protected:
  TestDevice *device() { return device_of(element_.get()); }

  // GoogleTest builds a new fixture for each test, so every one starts with a closed, unprobed
  // device and no recorded events.
  pmf::ObjectRef<PmfElement> element_{
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(test_device_get_type(), nullptr)))};
};

TEST_F(DeviceInterfaces, AnInterfaceIsUsableWhenTheElementSaysSo) {
  // Without the supported slot's say, an implemented interface is usable; an unimplemented
  // one never is.
  EXPECT_TRUE(pmf_implements_interface_check(element_.get(), PMF_TYPE_NAVIGATION));
  // The type does implement the overlay, but the device is still closed, so the supported slot
  // turns it down.
  EXPECT_FALSE(pmf_implements_interface_check(element_.get(), PMF_TYPE_X_OVERLAY));
  EXPECT_FALSE(PMF_IS_X_OVERLAY(element_.get()));
  EXPECT_FALSE(pmf_implements_interface_check(element_.get(), PMF_TYPE_URI_HANDLER));
  EXPECT_FALSE(pmf_implements_interface_check(nullptr, PMF_TYPE_NAVIGATION));
  PmfXOverlay *overlay = nullptr;
  // The check macro above fails quietly, whereas the cast macro logs a critical message and gives
  // NULL.
  PMF_EXPECT_CRITICAL(overlay = PMF_X_OVERLAY(element_.get()));
  EXPECT_EQ(overlay, nullptr);

  device()->open = TRUE;
  EXPECT_TRUE(PMF_IS_X_OVERLAY(element_.get()));
  // An interface pointer in GObject is the instance pointer itself, so a successful cast keeps the
  // address.
  EXPECT_EQ(PMF_X_OVERLAY(element_.get()), reinterpret_cast<PmfXOverlay *>(element_.get()));
}

TEST_F(DeviceInterfaces, TheApplicationAnswersAWindowRequestSynchronously) {
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  // The handler runs within the posting call, so the window handle is already stored when the
  // prepare call below returns.
  pmf_bus_set_sync_handler(
      bus.get(),
      +[](PmfBus *, PmfMessage *message, gpointer) -> PmfBusSyncReply {
        const PmfStructure *s = pmf_message_get_structure(message);
        if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
            pmf_structure_has_name(s, "prepare-xwindow-id")) {
          EXPECT_EQ(pmf_structure_n_fields(s), 0);
          pmf_x_overlay_set_window_handle(reinterpret_cast<PmfXOverlay *>(PMF_MESSAGE_SRC(message)),
                                          0x4200001);
        }
        return PMF_BUS_DROP;
      },
      nullptr);
  // The request is a message posted by the element, so it needs a bus before it asks for a window.
  pmf_element_set_bus(element_.get(), bus.get());
  device()->open = TRUE;
  auto *overlay = reinterpret_cast<PmfXOverlay *>(element_.get());
  pmf_x_overlay_prepare_xwindow_id(overlay);
  EXPECT_EQ(device()->window, 0x4200001u);
  // Slots the element leaves empty do nothing.
  pmf_x_overlay_expose(overlay);
  pmf_x_overlay_handle_events(overlay, FALSE);
  pmf_element_set_bus(element_.get(), nullptr);
}

TEST_F(DeviceInterfaces, NavigationEventsCarryTheirFields) {
  auto *navigation = reinterpret_cast<PmfNavigation *>(element_.get());
  pmf_navigation_send_mouse_event(navigation, "mouse-button-press", 1, 10.5, 20.0);
  pmf_navigation_send_key_event(navigation, "key-release", "Escape");
  // Stops the test if an event is missing, as both entries are indexed below.
  ASSERT_EQ(device()->navigation->size(), 2u);

  const PmfStructure *mouse = (*device()->navigation)[0];
  EXPECT_TRUE(pmf_structure_has_name(mouse, "application/x-pmf-navigation"));
  EXPECT_STREQ(pmf_structure_get_string(mouse, "event"), "mouse-button-press");
  gint button = 0;
  gdouble x = 0;
  gdouble y = 0;
  // The typed getters fail on a field that is absent or of another type, so these lines also pin
  // the button to an int and the coordinates to doubles.
  EXPECT_TRUE(pmf_structure_get_int(mouse, "button", &button));
  EXPECT_TRUE(pmf_structure_get_double(mouse, "pointer_x", &x));
  EXPECT_TRUE(pmf_structure_get_double(mouse, "pointer_y", &y));
  EXPECT_EQ(button, 1);
  // Exact comparison is fine: 10.5 has an exact binary form and is passed along without
  // arithmetic.
  EXPECT_EQ(x, 10.5);
  EXPECT_EQ(y, 20.0);

  const PmfStructure *key = (*device()->navigation)[1];
  EXPECT_STREQ(pmf_structure_get_string(key, "event"), "key-release");
  EXPECT_STREQ(pmf_structure_get_string(key, "key"), "Escape");
}

TEST_F(DeviceInterfaces, ProbingFindsTheValuesOfAPropertyByName) {
  auto *probe = reinterpret_cast<PmfPropertyProbe *>(element_.get());
  const GParamSpec *pspec = pmf_property_probe_get_property(probe, "device");
  ASSERT_NE(pspec, nullptr);
  EXPECT_TRUE(pmf_property_probe_needs_probe(probe, pspec));
  // Asking for values does not probe by itself, so the slot still answers NULL here.
  EXPECT_EQ(pmf_property_probe_get_values_name(probe, "device"), nullptr);

  // Probes first and then fetches, which sets |probed|. The array belongs to the test and is freed
  // below.
  GValueArray *values = pmf_property_probe_probe_and_get_values_name(probe, "device");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->n_values, 2u);
  EXPECT_STREQ(g_value_get_string(&values->values[1]), "/dev/video1");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_value_array_free(values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_FALSE(pmf_property_probe_needs_probe_name(probe, "device"));

  // "name" is a property, but not one that can be probed.
  EXPECT_EQ(pmf_property_probe_get_property(probe, "name"), nullptr);
  PMF_EXPECT_WARNING(
      EXPECT_EQ(pmf_property_probe_probe_and_get_values_name(probe, "name"), nullptr));
}

TEST_F(DeviceInterfaces, OrientationControlsTheElementLacksAnswerFalse) {
  auto *vo = reinterpret_cast<PmfVideoOrientation *>(element_.get());
  gboolean flip = TRUE;
  EXPECT_TRUE(pmf_video_orientation_set_hflip(vo, TRUE));
  // Cleared before the read, so the TRUE checked afterwards can only have come from the getter.
  flip = FALSE;
  EXPECT_TRUE(pmf_video_orientation_get_hflip(vo, &flip));
  EXPECT_TRUE(flip);

  EXPECT_FALSE(pmf_video_orientation_set_vflip(vo, TRUE));
  EXPECT_FALSE(pmf_video_orientation_get_vflip(vo, &flip));
  gint center = 0;
  EXPECT_FALSE(pmf_video_orientation_get_hcenter(vo, &center));
  EXPECT_FALSE(pmf_video_orientation_set_vcenter(vo, 3));
}

TEST_F(DeviceInterfaces, StreamVolumeReadsAndWritesThePropertiesInEachScale) {
  auto *volume = reinterpret_cast<PmfStreamVolume *>(element_.get());
  // The property holds the linear value, which is the cube of the cubic one: 0.5 * 0.5 * 0.5 =
  // 0.125.
  pmf_stream_volume_set_volume(volume, PMF_STREAM_VOLUME_FORMAT_CUBIC, 0.5);
  EXPECT_DOUBLE_EQ(device()->volume, 0.125);
  EXPECT_DOUBLE_EQ(pmf_stream_volume_get_volume(volume, PMF_STREAM_VOLUME_FORMAT_LINEAR), 0.125);
  // A linear 0.125 is about -18.06 dB; the tolerance allows for rounding in the logarithm.
  EXPECT_NEAR(pmf_stream_volume_get_volume(volume, PMF_STREAM_VOLUME_FORMAT_DB),
              20.0 * std::log10(0.125), 1e-9);
  // Going the other way, -20 dB is 10^(-20/20) = 0.1 linear.
  pmf_stream_volume_set_volume(volume, PMF_STREAM_VOLUME_FORMAT_DB, -20.0);
  EXPECT_NEAR(device()->volume, 0.1, 1e-12);

  pmf_stream_volume_set_mute(volume, TRUE);
  EXPECT_TRUE(pmf_stream_volume_get_mute(volume));
  EXPECT_TRUE(device()->mute);

  // Conversion needs no element. Linear to cubic takes the cube root, so 0.064 gives 0.4, and 0 dB
  // in the next check is a linear 1.0.
  EXPECT_DOUBLE_EQ(pmf_stream_volume_convert_volume(PMF_STREAM_VOLUME_FORMAT_LINEAR,
                                                    PMF_STREAM_VOLUME_FORMAT_CUBIC, 0.064),
                   0.4);
  EXPECT_DOUBLE_EQ(pmf_stream_volume_convert_volume(PMF_STREAM_VOLUME_FORMAT_DB,
                                                    PMF_STREAM_VOLUME_FORMAT_LINEAR, 0.0),
                   1.0);
}

}  // namespace
