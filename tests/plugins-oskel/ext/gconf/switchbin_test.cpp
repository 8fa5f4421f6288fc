// The switch bins (switch sink and switch source) with real children: the placeholder they
// hold from the start, exchanges while stopped, requests parked while running, a child that
// refuses the bin's state or has no pad to point at, and media through the installed child.
#include <pmf/switchbin/pmfswitchsink.h>
#include <pmf/switchbin/pmfswitchsrc.h>
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pmf::gconf::test {
namespace {

using pmf::kAdopt;
using pmf::ObjectRef;

// A sink that cannot open its device: going to READY it posts its own error and fails.
struct RefusingSink {
  PmfElement parent;
};
struct RefusingSinkClass {
  PmfElementClass parent_class;
};
G_DEFINE_TYPE(RefusingSink, refusing_sink, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate any_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

PmfStateChangeReturn refusing_change_state(PmfElement *element,
                                           PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE, ("Cannot open the device"), ("busy"));
    return PMF_STATE_CHANGE_FAILURE;
  }
  return PMF_ELEMENT_CLASS(refusing_sink_parent_class)->change_state(element, transition);
}

void refusing_sink_class_init(RefusingSinkClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &any_sink);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Refusing sink", "Sink",
                                       "Fails to start", "Plumora developers");
  PMF_ELEMENT_CLASS(klass)->change_state = refusing_change_state;
}
void refusing_sink_init(RefusingSink *self) {
  pmf_element_add_pad(PMF_ELEMENT(self), pmf_pad_new_from_static_template(&any_sink, "sink"));
}

PmfElement *make(const char *factory, const char *name = nullptr) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  EXPECT_NE(element, nullptr) << factory;
  return element;
}

// The element the ghost pad |pad_name| of |bin| leads to (transfer none), or NULL.
PmfElement *target_element(PmfElement *bin, const char *pad_name) {
  ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(bin, pad_name));
  ObjectRef<PmfPad> target(kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(pad.get())));
  return target ? PMF_ELEMENT(PMF_OBJECT_PARENT(target.get())) : nullptr;
}

// Whether |object| was finalized: a weak reference clears the pointer.
struct Watched {
  explicit Watched(PmfElement *element) : object(G_OBJECT(element)) {
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer *>(&object));
  }
  ~Watched() {
    if (object)
      g_object_remove_weak_pointer(object, reinterpret_cast<gpointer *>(&object));
  }
  bool gone() const { return object == nullptr; }
  GObject *object;
};

// Error messages waiting on |bus|: each as "domain code: debug".
std::vector<std::string> errors(PmfBus *bus) {
  std::vector<std::string> found;
  while (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message, &error, &debug);
    found.push_back(std::string(PMF_OBJECT_NAME(PMF_MESSAGE_SRC(message))) + " " +
                    g_quark_to_string(error->domain) + " " + std::to_string(error->code) + ": " +
                    // The debug text's last line: what went wrong, without where.
                    (debug && strrchr(debug, '\n') ? strrchr(debug, '\n') + 1 : ""));
    g_error_free(error);
    g_free(debug);
    pmf_message_unref(message);
  }
  return found;
}

TEST(SwitchBin, StartsWithThePlaceholder) {
  struct Case {
    GType type;
    const char *pad, *placeholder;
    PmfElementFlags flag;
  };
  for (const Case &c : {Case{pmf_switch_sink_get_type(), "sink", "testsink", PMF_ELEMENT_IS_SINK},
                        Case{pmf_switch_src_get_type(), "src", "testsrc", PMF_ELEMENT_IS_SOURCE}}) {
    SCOPED_TRACE(c.pad);
    ObjectRef<PmfElement> bin(kAdopt,
                              PMF_ELEMENT(g_object_ref_sink(g_object_new(c.type, nullptr))));
    PmfElement *kid = target_element(bin.get(), c.pad);
    ASSERT_NE(kid, nullptr);
    EXPECT_STREQ(PMF_OBJECT_NAME(kid), c.placeholder);
    EXPECT_EQ(PMF_BIN(bin.get())->numchildren, 1);
    if (c.flag == PMF_ELEMENT_IS_SINK) {
      gboolean sync = FALSE;
      g_object_get(kid, "sync", &sync, nullptr);
      EXPECT_TRUE(sync);
      EXPECT_FALSE(PMF_SWITCH_SINK(bin.get())->have_kid);
    }
    EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(bin.get(), c.flag));
    // Asking for the placeholder again makes nothing new.
    const bool again = c.flag == PMF_ELEMENT_IS_SINK
                           ? pmf_switch_sink_set_child(PMF_SWITCH_SINK(bin.get()), nullptr)
                           : pmf_switch_src_set_child(PMF_SWITCH_SRC(bin.get()), nullptr);
    EXPECT_TRUE(again);
    EXPECT_EQ(target_element(bin.get(), c.pad), kid);
  }
}

// A pipeline of a source and a switch sink named "switch", whose bus the test reads.
struct SwitchPipeline {
  SwitchPipeline() {
    pipeline.reset(PMF_ELEMENT(g_object_ref_sink(pmf_pipeline_new(nullptr))));
    PmfElement *src = make("audiotestsrc");
    g_object_set(src, "num-buffers", 5, nullptr);
    bin = PMF_ELEMENT(g_object_new(pmf_switch_sink_get_type(), "name", "switch", nullptr));
    pmf_bin_add_many(PMF_BIN(pipeline.get()), src, bin, nullptr);
    EXPECT_TRUE(pmf_element_link(src, bin));
    bus.reset(pmf_element_get_bus(pipeline.get()));
  }
  ~SwitchPipeline() { pmf_element_set_state(pipeline.get(), PMF_STATE_NULL); }
  PmfSwitchSink *sw() const { return PMF_SWITCH_SINK(bin); }
  // Plays to the end; the buffers the child named |sink| took.
  guint play(PmfElement *child_bin, const char *sink) {
    guint handoffs = 0;
    ObjectRef<PmfElement> out(kAdopt, pmf_bin_get_by_name(PMF_BIN(child_bin), sink));
    g_object_set(out.get(), "signal-handoffs", TRUE, nullptr);
    const gulong id = g_signal_connect(
        out.get(), "handoff", G_CALLBACK(+[](PmfElement *, PmfBuffer *, PmfPad *, gpointer data) {
          g_atomic_int_inc(static_cast<gint *>(data));
        }),
        &handoffs);
    EXPECT_NE(pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    PmfMessage *message =
        pmf_bus_timed_pop_filtered(bus.get(), pmf::test::bound(10 * PMF_SECOND),
                                   PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    EXPECT_NE(message, nullptr);
    if (message) {
      EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_EOS);
      pmf_message_unref(message);
    }
    g_signal_handler_disconnect(out.get(), id);
    return guint(g_atomic_int_get(reinterpret_cast<gint *>(&handoffs)));
  }
  // A child bin from a description with its ghost pad (transfer full, floating).
  static PmfElement *child(const char *description) {
    GError *error = nullptr;
    PmfElement *bin = pmf_parse_bin_from_description(description, TRUE, &error);
    EXPECT_EQ(error, nullptr);
    return bin;
  }
  ObjectRef<PmfElement> pipeline;
  PmfElement *bin = nullptr;
  ObjectRef<PmfBus> bus;
};

// Media flows through the child installed while stopped; exchanging a real child for another
// keeps the sink flag, and the old child is released.
TEST(SwitchBin, PlaysThroughTheInstalledChild) {
  SwitchPipeline p;
  PmfElement *first = SwitchPipeline::child("identity ! fakesink name=one");
  ASSERT_TRUE(pmf_switch_sink_set_child(p.sw(), first));
  EXPECT_TRUE(p.sw()->have_kid);
  Watched watched_first(first);
  PmfElement *second = SwitchPipeline::child("identity ! fakesink name=two");
  ASSERT_TRUE(pmf_switch_sink_set_child(p.sw(), second));
  EXPECT_TRUE(watched_first.gone());
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(p.bin, PMF_ELEMENT_IS_SINK));
  EXPECT_EQ(PMF_BIN(p.bin)->numchildren, 1);
  EXPECT_EQ(p.play(second, "two"), 5u);
  EXPECT_EQ(errors(p.bus.get()), std::vector<std::string>{});
}

// While the bin runs a request is parked: the playing child and the pad stay. A later
// request made while stopped replaces the parked child, which is released.
TEST(SwitchBin, ParksRequestsWhileRunning) {
  SwitchPipeline p;
  PmfElement *playing = SwitchPipeline::child("identity ! fakesink name=one");
  ASSERT_TRUE(pmf_switch_sink_set_child(p.sw(), playing));
  ASSERT_NE(pmf_element_set_state(p.pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(
      pmf_element_get_state(p.pipeline.get(), nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND)),
      PMF_STATE_CHANGE_SUCCESS);
  PmfElement *parked = make("fakesink", "parked");
  Watched watched_parked(parked);
  EXPECT_TRUE(pmf_switch_sink_set_child(p.sw(), parked));
  EXPECT_EQ(p.sw()->kid, playing);
  EXPECT_EQ(p.sw()->new_kid, parked);
  EXPECT_EQ(target_element(p.bin, "sink"), playing);
  pmf_element_set_state(p.pipeline.get(), PMF_STATE_READY);
  PmfElement *other = SwitchPipeline::child("fakesink name=other");
  ASSERT_TRUE(pmf_switch_sink_set_child(p.sw(), other));
  EXPECT_TRUE(watched_parked.gone());
  EXPECT_EQ(p.sw()->kid, other);
  EXPECT_EQ(p.sw()->new_kid, nullptr);
}

// A child that cannot reach the bin's state: its own error comes first, then the bin's; no
// other message of the child reaches the application, and the old child keeps the pad.
TEST(SwitchBin, KeepsTheOldChildWhenTheNewOneRefuses) {
  SwitchPipeline p;
  PmfElement *good = SwitchPipeline::child("identity ! fakesink name=one");
  ASSERT_TRUE(pmf_switch_sink_set_child(p.sw(), good));
  ASSERT_EQ(pmf_element_set_state(p.pipeline.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  while (PmfMessage *message = pmf_bus_timed_pop(p.bus.get(), 0))
    pmf_message_unref(message);
  PmfElement *refusing =
      PMF_ELEMENT(g_object_new(refusing_sink_get_type(), "name", "refusing", nullptr));
  Watched watched(refusing);
  EXPECT_FALSE(pmf_switch_sink_set_child(p.sw(), refusing));
  EXPECT_EQ(p.sw()->kid, good);
  std::vector<std::string> posted;
  while (PmfMessage *message = pmf_bus_timed_pop(p.bus.get(), 0)) {
    posted.push_back(std::string(PMF_MESSAGE_TYPE_NAME(message)) + " " +
                     PMF_OBJECT_NAME(PMF_MESSAGE_SRC(message)));
    pmf_message_unref(message);
  }
  EXPECT_EQ(posted, (std::vector<std::string>{"error refusing", "error switch"}));
  // Once the forwarded message is gone, nothing holds the refused child.
  EXPECT_TRUE(watched.gone());

  // Without a "sink" pad there is nothing to point the ghost pad at: refused the same way.
  PmfElement *padless = make("fakesrc", "padless");
  EXPECT_FALSE(pmf_switch_sink_set_child(p.sw(), padless));
  EXPECT_EQ(p.sw()->kid, good);
  const auto refused = errors(p.bus.get());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0],
            std::string("switch pmf-core-error-quark 4: New child has no \"sink\" pad."));
  pmf_element_set_state(p.pipeline.get(), PMF_STATE_NULL);
  EXPECT_EQ(p.play(good, "one"), 5u);
}

// The source bin installs its child the same way.
TEST(SwitchBin, SourceServesItsChild) {
  ObjectRef<PmfElement> pipeline(kAdopt, PMF_ELEMENT(g_object_ref_sink(pmf_pipeline_new(nullptr))));
  PmfElement *bin = PMF_ELEMENT(g_object_new(pmf_switch_src_get_type(), "name", "switch", nullptr));
  PmfElement *out = make("fakesink");
  pmf_bin_add_many(PMF_BIN(pipeline.get()), bin, out, nullptr);
  ASSERT_TRUE(pmf_element_link(bin, out));
  ASSERT_TRUE(pmf_switch_src_set_child(
      PMF_SWITCH_SRC(bin), SwitchPipeline::child("audiotestsrc num-buffers=3 ! identity")));
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(bin, PMF_ELEMENT_IS_SOURCE));
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
  ASSERT_NE(pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(bus.get(), pmf::test::bound(10 * PMF_SECOND),
                                 PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_EOS);
  pmf_message_unref(message);
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
}

}  // namespace
}  // namespace pmf::gconf::test
