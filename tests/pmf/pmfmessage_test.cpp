// Messages: type names, every kind built and parsed back, copies, ownership of structures,
// tag lists and errors, and parsers refusing messages of another kind.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfmessage_private.h>
#include <pmf/pmfstructure.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using ObjRef = pmf::ObjectRef<PmfObject>;
using MsgRef = pmf::MiniObjectRef<PmfMessage>;

// The reference from g_object_new may be floating, so it is sunk into a full one, and kAdopt takes
// it over without adding another. The object therefore starts with a count of exactly 1, which the
// reference counting in SourceIsHeldAndNamed relies on.
ObjRef new_object(const gchar *name) {
  return ObjRef(
      pmf::kAdopt,
      PMF_OBJECT(pmf_object_ref_sink(g_object_new(PMF_TYPE_OBJECT, "name", name, nullptr))));
}

// Objects a message can name: its source and the clock, element and pad it carries (plain
// objects stand in for those types here).
struct Cast {
  // These references stay with the struct. A test that wants to see what a message holds can
  // compare counts against this single one.
  ObjRef src = new_object("src");
  ObjRef clock = new_object("clock");
  ObjRef owner = new_object("owner");
  ObjRef pad = new_object("pad");

  // A plain reinterpret_cast is used because the objects really are of the base type, and a
  // checked GObject cast to a clock, element or pad type would complain. The results are good for
  // comparing pointers and for object-level reference counting, not for clock, element or pad
  // calls.
  PmfClock *as_clock() const { return reinterpret_cast<PmfClock *>(clock.get()); }
  PmfElement *as_owner() const { return reinterpret_cast<PmfElement *>(owner.get()); }
  PmfPad *as_pad() const { return reinterpret_cast<PmfPad *>(pad.get()); }
};

TEST(MessageTypeTest, NamesAndQuarks) {
  struct Row {
    PmfMessageType type;
    const gchar *name;
  };
  // The rows give the exact spelling expected for each type. The name "unknown" doubles as the
  // marker for values that are not one single type, and the loop below reads it that way.
  const Row rows[] = {
      {PMF_MESSAGE_EOS, "eos"},
      {PMF_MESSAGE_ERROR, "error"},
      {PMF_MESSAGE_WARNING, "warning"},
      {PMF_MESSAGE_INFO, "info"},
      {PMF_MESSAGE_TAG, "tag"},
      {PMF_MESSAGE_BUFFERING, "buffering"},
      {PMF_MESSAGE_STATE_CHANGED, "state-changed"},
      {PMF_MESSAGE_STATE_DIRTY, "state-dirty"},
      {PMF_MESSAGE_STEP_DONE, "step-done"},
      {PMF_MESSAGE_CLOCK_PROVIDE, "clock-provide"},
      {PMF_MESSAGE_CLOCK_LOST, "clock-lost"},
      {PMF_MESSAGE_NEW_CLOCK, "new-clock"},
      {PMF_MESSAGE_STRUCTURE_CHANGE, "structure-change"},
      {PMF_MESSAGE_STREAM_STATUS, "stream-status"},
      {PMF_MESSAGE_APPLICATION, "application"},
      {PMF_MESSAGE_ELEMENT, "element"},
      {PMF_MESSAGE_SEGMENT_START, "segment-start"},
      {PMF_MESSAGE_SEGMENT_DONE, "segment-done"},
      {PMF_MESSAGE_DURATION, "duration"},
      {PMF_MESSAGE_LATENCY, "latency"},
      {PMF_MESSAGE_ASYNC_START, "async-start"},
      {PMF_MESSAGE_ASYNC_DONE, "async-done"},
      {PMF_MESSAGE_REQUEST_STATE, "request-state"},
      {PMF_MESSAGE_STEP_START, "step-start"},
      {PMF_MESSAGE_QOS, "qos"},
      // Not a single type.
      {PMF_MESSAGE_UNKNOWN, "unknown"},
      {PMF_MESSAGE_ANY, "unknown"},
      {static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), "unknown"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(pmf_message_type_get_name(row.type), row.name);
    // Rows named "unknown" must give quark 0, not the quark of the string "unknown". A caller can
    // thus tell an unnamed type by testing the quark against zero.
    const bool single = std::string(row.name) != "unknown";
    EXPECT_EQ(pmf_message_type_to_quark(row.type),
              single ? g_quark_from_string(row.name) : GQuark(0));
  }
  // The overview's numbers.
  EXPECT_EQ(PMF_MESSAGE_STREAM_STATUS, 8192);
  // Each type is one bit, so types can be combined in a mask: 32768 is 1 << 15 and 2097152 is 1 <<
  // 21. Renumbering the enumeration would break code that stores or compares these values, hence
  // the literals.
  EXPECT_EQ(PMF_MESSAGE_ELEMENT, 32768);
  EXPECT_EQ(PMF_MESSAGE_ASYNC_DONE, 2097152);
}

TEST(StateTest, NamesAndTransitions) {
  // The six numbers fit current * 8 + next, with NULL, READY, PAUSED and PLAYING counted 1 to 4.
  // NULL to READY is 1 * 8 + 2 = 10, and PLAYING to PAUSED is 4 * 8 + 3 = 35.
  EXPECT_EQ(PMF_STATE_CHANGE_NULL_TO_READY, 10);
  EXPECT_EQ(PMF_STATE_CHANGE_READY_TO_PAUSED, 19);
  EXPECT_EQ(PMF_STATE_CHANGE_PAUSED_TO_PLAYING, 28);
  EXPECT_EQ(PMF_STATE_CHANGE_PLAYING_TO_PAUSED, 35);
  EXPECT_EQ(PMF_STATE_CHANGE_PAUSED_TO_READY, 26);
  EXPECT_EQ(PMF_STATE_CHANGE_READY_TO_NULL, 17);
  // Taking the transition apart reverses that sum: 35 divided by 8 gives 4, PLAYING, and the
  // remainder 3 is PAUSED.
  EXPECT_EQ(PMF_STATE_TRANSITION_CURRENT(PMF_STATE_CHANGE_PLAYING_TO_PAUSED), PMF_STATE_PLAYING);
  EXPECT_EQ(PMF_STATE_TRANSITION_NEXT(PMF_STATE_CHANGE_PLAYING_TO_PAUSED), PMF_STATE_PAUSED);

  EXPECT_STREQ(pmf_element_state_get_name(PMF_STATE_VOID_PENDING), "VOID_PENDING");
  EXPECT_STREQ(pmf_element_state_get_name(PMF_STATE_PLAYING), "PLAYING");
  // A value outside the enumeration still gets printable text that carries the number, so a log
  // line shows what was passed.
  EXPECT_STREQ(pmf_element_state_get_name(static_cast<PmfState>(9)), "UNKNOWN!(9)");
  EXPECT_STREQ(pmf_element_state_change_return_get_name(PMF_STATE_CHANGE_NO_PREROLL), "NO PREROLL");
  // The fallback prints the number as signed; -1 must not turn into a large unsigned value.
  EXPECT_STREQ(pmf_element_state_change_return_get_name(static_cast<PmfStateChangeReturn>(-1)),
               "UNKNOWN!(-1)");

  // The enum class has to be referenced while its values are looked up. The entry returned by
  // g_enum_get_value belongs to the class, so the nick is compared before the unref.
  GEnumClass *states = G_ENUM_CLASS(g_type_class_ref(PMF_TYPE_STATE));
  EXPECT_STREQ(g_enum_get_value(states, PMF_STATE_PAUSED)->value_nick, "paused");
  g_type_class_unref(states);
}

// One kind of message: how to build it and how to check what its parsers give back.
struct Kind {
  // Serves twice: as the type name the message must report and, with its hyphens removed, as the
  // suffix of the generated test's name. It must therefore be unique within the table.
  const gchar *name;
  PmfMessageType type;
  // Returns a new message whose single reference passes to the caller; the test adopts it.
  std::function<PmfMessage *(const Cast &)> make;
  // Runs once on the original and once on its copy, with the same objects. It must leave the
  // message unchanged and release whatever the parsers hand over to it.
  std::function<void(PmfMessage *, const Cast &)> check;
};

// The caller owns the result and frees it, either through a GErrorPtr or with g_error_free. The
// domain, code and text here are the ones expect_error_parse looks for.
GError *test_error() {
  return g_error_new_literal(PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE, "cannot decode");
}

// Error, warning and info parsers share one signature, so the parser comes in as a function
// pointer and all three get the same checks. The debug text "frame 12" must match what the
// builders in all_kinds pass.
void expect_error_parse(PmfMessage *message, void (*parse)(PmfMessage *, GError **, gchar **)) {
  GError *error = nullptr;
  gchar *debug = nullptr;
  parse(message, &error, &debug);
  // A failed ASSERT leaves only this helper, not the test that called it. It is here to stop the
  // lines below from reading through a null error.
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE));
  EXPECT_STREQ(error->message, "cannot decode");
  EXPECT_STREQ(debug, "frame 12");
  // Both outputs belong to the caller: the parser hands out an error and a string that must be
  // freed here, while the message stays usable for the next parse.
  g_error_free(error);
  g_free(debug);
  parse(message, nullptr, nullptr);  // both out-arguments optional
}

// One row per kind; adding a row is enough to put a new kind through every check in
// BuildsParsesAndCopies. The lambdas capture nothing and get their objects from the Cast argument,
// so building the table creates no messages and the tests share no objects.
std::vector<Kind> all_kinds() {
  return {
      {"eos", PMF_MESSAGE_EOS, [](const Cast &c) { return pmf_message_new_eos(c.src.get()); },
       [](PmfMessage *m, const Cast &) { EXPECT_EQ(pmf_message_get_structure(m), nullptr); }},
      {"error", PMF_MESSAGE_ERROR,
       [](const Cast &c) {
         // The error is freed as soon as this lambda returns, while the message is parsed later.
         // That works because the message keeps its own copy, which ErrorIsCopiedIn checks
         // directly.
         pmf::GErrorPtr error(test_error());
         return pmf_message_new_error(c.src.get(), error.get(), "frame 12");
       },
       [](PmfMessage *m, const Cast &) { expect_error_parse(m, pmf_message_parse_error); }},
      {"warning", PMF_MESSAGE_WARNING,
       [](const Cast &c) {
         pmf::GErrorPtr error(test_error());
         return pmf_message_new_warning(c.src.get(), error.get(), "frame 12");
       },
       [](PmfMessage *m, const Cast &) { expect_error_parse(m, pmf_message_parse_warning); }},
      {"info", PMF_MESSAGE_INFO,
       [](const Cast &c) {
         pmf::GErrorPtr error(test_error());
         return pmf_message_new_info(c.src.get(), error.get(), "frame 12");
       },
       [](PmfMessage *m, const Cast &) { expect_error_parse(m, pmf_message_parse_info); }},
      {"tag", PMF_MESSAGE_TAG,
       [](const Cast &c) {
         // The structure is handed over to the message, so nothing here frees it.
         return pmf_message_new_tag_full(
             c.src.get(), c.as_pad(),
             pmf_structure_new("taglist", "title", G_TYPE_STRING, "Song", nullptr));
       },
       [](PmfMessage *m, const Cast &c) {
         PmfTagList *tags = nullptr;
         PmfPad *pad = nullptr;
         pmf_message_parse_tag_full(m, &pad, &tags);
         ASSERT_NE(tags, nullptr);
         EXPECT_STREQ(pmf_structure_get_string(tags, "title"), "Song");
         EXPECT_EQ(pmf_structure_n_fields(tags), 1);  // the pad is not a tag
         EXPECT_EQ(pad, c.as_pad());
         // The list and the pad both come out owned by the caller: the list as a copy to free, the
         // pad as a reference to drop. The clock and owner parsers further down differ, as their
         // results are not released.
         pmf_structure_free(tags);
         pmf_object_unref(pad);
       }},
      {"buffering", PMF_MESSAGE_BUFFERING,
       [](const Cast &c) {
         // The stats can be set because the message is fresh and has a single reference. On a
         // shared message the setters refuse, as SettersNeedAWritableMessage shows for the QoS
         // values.
         PmfMessage *m = pmf_message_new_buffering(c.src.get(), 42);
         pmf_message_set_buffering_stats(m, PMF_BUFFERING_DOWNLOAD, 1000, 2000, 3500);
         return m;
       },
       [](PmfMessage *m, const Cast &) {
         gint percent = 0, avg_in = 0, avg_out = 0;
         gint64 left = 0;
         // Starts as a mode other than the expected one, so the comparison passes only if the
         // parser really wrote it. The zeros above do the same for the numbers.
         PmfBufferingMode mode = PMF_BUFFERING_STREAM;
         pmf_message_parse_buffering(m, &percent);
         pmf_message_parse_buffering_stats(m, &mode, &avg_in, &avg_out, &left);
         EXPECT_EQ(percent, 42);
         EXPECT_EQ(mode, PMF_BUFFERING_DOWNLOAD);
         EXPECT_EQ(avg_in, 1000);
         EXPECT_EQ(avg_out, 2000);
         EXPECT_EQ(left, 3500);
       }},
      {"state-changed", PMF_MESSAGE_STATE_CHANGED,
       [](const Cast &c) {
         // Three different states are used so that a builder or parser that swaps old, new and
         // pending is caught.
         return pmf_message_new_state_changed(c.src.get(), PMF_STATE_READY, PMF_STATE_PAUSED,
                                              PMF_STATE_PLAYING);
       },
       [](PmfMessage *m, const Cast &) {
         PmfState old_state, new_state, pending;
         pmf_message_parse_state_changed(m, &old_state, &new_state, &pending);
         EXPECT_EQ(old_state, PMF_STATE_READY);
         EXPECT_EQ(new_state, PMF_STATE_PAUSED);
         EXPECT_EQ(pending, PMF_STATE_PLAYING);
       }},
      {"state-dirty", PMF_MESSAGE_STATE_DIRTY,
       [](const Cast &c) { return pmf_message_new_state_dirty(c.src.get()); },
       [](PmfMessage *, const Cast &) {}},
      {"step-done", PMF_MESSAGE_STEP_DONE,
       [](const Cast &c) {
         // Flush and intermediate get opposite values, so mixing up the two neighbouring flags
         // fails the check.
         return pmf_message_new_step_done(c.src.get(), PMF_FORMAT_BUFFERS, 5, 1.5, TRUE, FALSE,
                                          200 * PMF_MSECOND, TRUE);
       },
       [](PmfMessage *m, const Cast &) {
         PmfFormat format;
         guint64 amount, duration;
         gdouble rate;
         gboolean flush, intermediate, eos;
         // Outputs follow the order of the builder's arguments: the duration comes after the two
         // flags and the end-of-stream flag is last. All of them are left uninitialised, so the
         // parser has to fill every one.
         pmf_message_parse_step_done(m, &format, &amount, &rate, &flush, &intermediate, &duration,
                                     &eos);
         EXPECT_EQ(format, PMF_FORMAT_BUFFERS);
         EXPECT_EQ(amount, 5u);
         EXPECT_DOUBLE_EQ(rate, 1.5);
         EXPECT_TRUE(flush);
         EXPECT_FALSE(intermediate);
         EXPECT_EQ(duration, guint64(200 * PMF_MSECOND));
         EXPECT_TRUE(eos);
       }},
      {"clock-provide", PMF_MESSAGE_CLOCK_PROVIDE,
       [](const Cast &c) { return pmf_message_new_clock_provide(c.src.get(), c.as_clock(), TRUE); },
       [](PmfMessage *m, const Cast &c) {
         // The clock returned is borrowed: it is compared but not unreferenced, unlike the pad
         // from the tag parser. An unref here would take away a reference that the message or the
         // Cast still counts on.
         PmfClock *clock = nullptr;
         gboolean ready = FALSE;
         pmf_message_parse_clock_provide(m, &clock, &ready);
         EXPECT_EQ(clock, c.as_clock());
         EXPECT_TRUE(ready);
       }},
      {"clock-lost", PMF_MESSAGE_CLOCK_LOST,
       [](const Cast &c) { return pmf_message_new_clock_lost(c.src.get(), c.as_clock()); },
       [](PmfMessage *m, const Cast &c) {
         PmfClock *clock = nullptr;
         pmf_message_parse_clock_lost(m, &clock);
         EXPECT_EQ(clock, c.as_clock());
       }},
      {"new-clock", PMF_MESSAGE_NEW_CLOCK,
       [](const Cast &c) { return pmf_message_new_new_clock(c.src.get(), c.as_clock()); },
       [](PmfMessage *m, const Cast &c) {
         PmfClock *clock = nullptr;
         pmf_message_parse_new_clock(m, &clock);
         EXPECT_EQ(clock, c.as_clock());
       }},
      {"structure-change", PMF_MESSAGE_STRUCTURE_CHANGE,
       [](const Cast &c) {
         // The source is the pad, not the usual src object, and the element is passed separately
         // as the owner. The copy check later compares sources, so it covers this case too.
         return pmf_message_new_structure_change(c.pad.get(), PMF_STRUCTURE_CHANGE_TYPE_PAD_UNLINK,
                                                 c.as_owner(), TRUE);
       },
       [](PmfMessage *m, const Cast &c) {
         // Begins as PAD_LINK, the opposite of what was sent, so an output left unwritten cannot
         // pass as PAD_UNLINK.
         PmfStructureChangeType type = PMF_STRUCTURE_CHANGE_TYPE_PAD_LINK;
         PmfElement *owner = nullptr;
         gboolean busy = FALSE;
         pmf_message_parse_structure_change(m, &type, &owner, &busy);
         EXPECT_EQ(type, PMF_STRUCTURE_CHANGE_TYPE_PAD_UNLINK);
         EXPECT_EQ(owner, c.as_owner());
         EXPECT_TRUE(busy);
       }},
      {"stream-status", PMF_MESSAGE_STREAM_STATUS,
       [](const Cast &c) {
         PmfMessage *m =
             pmf_message_new_stream_status(c.src.get(), PMF_STREAM_STATUS_TYPE_ENTER, c.as_owner());
         // This value lives only until the lambda returns, yet the check reads the object from the
         // message afterwards. The message must therefore hold a value of its own.
         pmf::ScopedValue task(PMF_TYPE_OBJECT);
         g_value_set_object(task.get(), c.clock.get());
         pmf_message_set_stream_status_object(m, task.get());
         return m;
       },
       [](PmfMessage *m, const Cast &c) {
         PmfStreamStatusType type = PMF_STREAM_STATUS_TYPE_CREATE;
         PmfElement *owner = nullptr;
         pmf_message_parse_stream_status(m, &type, &owner);
         EXPECT_EQ(type, PMF_STREAM_STATUS_TYPE_ENTER);
         EXPECT_EQ(owner, c.as_owner());
         // Points at a value inside the message, so it is neither unset nor freed, and it can be
         // used only while the message lives.
         const GValue *object = pmf_message_get_stream_status_object(m);
         ASSERT_NE(object, nullptr);
         EXPECT_EQ(g_value_get_object(object), c.clock.get());
       }},
      {"application", PMF_MESSAGE_APPLICATION,
       [](const Cast &c) {
         // An empty structure is enough, since the application chooses both name and fields. The
         // check looks only for the name coming through unchanged.
         return pmf_message_new_application(c.src.get(), pmf_structure_new_empty("app-data"));
       },
       [](PmfMessage *m, const Cast &) {
         EXPECT_TRUE(pmf_structure_has_name(pmf_message_get_structure(m), "app-data"));
       }},
      {"element", PMF_MESSAGE_ELEMENT,
       [](const Cast &c) {
         return pmf_message_new_element(
             c.src.get(), pmf_structure_new("barcode", "symbol", G_TYPE_STRING, "123", nullptr));
       },
       [](PmfMessage *m, const Cast &) {
         EXPECT_STREQ(pmf_structure_get_string(pmf_message_get_structure(m), "symbol"), "123");
       }},
      {"segment-start", PMF_MESSAGE_SEGMENT_START,
       [](const Cast &c) {
         return pmf_message_new_segment_start(c.src.get(), PMF_FORMAT_TIME, 5 * PMF_SECOND);
       },
       [](PmfMessage *m, const Cast &) {
         PmfFormat format;
         gint64 position;
         pmf_message_parse_segment_start(m, &format, &position);
         EXPECT_EQ(format, PMF_FORMAT_TIME);
         EXPECT_EQ(position, 5 * PMF_SECOND);
       }},
      {"segment-done", PMF_MESSAGE_SEGMENT_DONE,
       [](const Cast &c) {
         return pmf_message_new_segment_done(c.src.get(), PMF_FORMAT_BYTES, 4096);
       },
       [](PmfMessage *m, const Cast &) {
         PmfFormat format;
         gint64 position;
         pmf_message_parse_segment_done(m, &format, &position);
         EXPECT_EQ(format, PMF_FORMAT_BYTES);
         EXPECT_EQ(position, 4096);
       }},
      {"duration", PMF_MESSAGE_DURATION,
       [](const Cast &c) { return pmf_message_new_duration(c.src.get(), PMF_FORMAT_TIME, -1); },
       [](PmfMessage *m, const Cast &) {
         PmfFormat format;
         // Set to 0 so that the -1 read back must come from the message. A duration of -1 has to
         // survive the round trip as a signed number.
         gint64 duration = 0;
         pmf_message_parse_duration(m, &format, &duration);
         EXPECT_EQ(format, PMF_FORMAT_TIME);
         EXPECT_EQ(duration, -1);
       }},
      {"latency", PMF_MESSAGE_LATENCY,
       [](const Cast &c) { return pmf_message_new_latency(c.src.get()); },
       [](PmfMessage *, const Cast &) {}},
      {"async-start", PMF_MESSAGE_ASYNC_START,
       [](const Cast &c) { return pmf_message_new_async_start(c.src.get(), TRUE); },
       [](PmfMessage *m, const Cast &) {
         gboolean new_base_time = FALSE;
         pmf_message_parse_async_start(m, &new_base_time);
         EXPECT_TRUE(new_base_time);
       }},
      {"async-done", PMF_MESSAGE_ASYNC_DONE,
       [](const Cast &c) { return pmf_message_new_async_done(c.src.get()); },
       [](PmfMessage *, const Cast &) {}},
      {"request-state", PMF_MESSAGE_REQUEST_STATE,
       [](const Cast &c) { return pmf_message_new_request_state(c.src.get(), PMF_STATE_NULL); },
       [](PmfMessage *m, const Cast &) {
         PmfState state = PMF_STATE_PLAYING;
         pmf_message_parse_request_state(m, &state);
         EXPECT_EQ(state, PMF_STATE_NULL);
       }},
      {"step-start", PMF_MESSAGE_STEP_START,
       [](const Cast &c) {
         return pmf_message_new_step_start(c.src.get(), TRUE, PMF_FORMAT_TIME, 7, 0.5, FALSE, TRUE);
       },
       [](PmfMessage *m, const Cast &) {
         gboolean active, flush, intermediate;
         PmfFormat format;
         guint64 amount;
         gdouble rate;
         pmf_message_parse_step_start(m, &active, &format, &amount, &rate, &flush, &intermediate);
         EXPECT_TRUE(active);
         EXPECT_EQ(format, PMF_FORMAT_TIME);
         EXPECT_EQ(amount, 7u);
         EXPECT_DOUBLE_EQ(rate, 0.5);
         EXPECT_FALSE(flush);
         EXPECT_TRUE(intermediate);
       }},
      {"qos", PMF_MESSAGE_QOS,
       [](const Cast &c) {
         // Four different numbers make any swap between running time, stream time, timestamp and
         // duration visible. The values are then set separately, while the stats are left alone on
         // purpose to test their defaults.
         PmfMessage *m = pmf_message_new_qos(c.src.get(), TRUE, 10, 20, 30, 40);
         pmf_message_set_qos_values(m, -5000, 0.75, 3);
         return m;
       },
       [](PmfMessage *m, const Cast &) {
         gboolean live = FALSE;
         guint64 running_time, stream_time, timestamp, duration, processed, dropped;
         gint64 jitter;
         gdouble proportion;
         gint quality;
         PmfFormat format;
         // Three parsers read separate groups of fields from the same message, and none of them
         // depends on the others having run.
         pmf_message_parse_qos(m, &live, &running_time, &stream_time, &timestamp, &duration);
         pmf_message_parse_qos_values(m, &jitter, &proportion, &quality);
         pmf_message_parse_qos_stats(m, &format, &processed, &dropped);
         EXPECT_TRUE(live);
         EXPECT_EQ(running_time, 10u);
         EXPECT_EQ(stream_time, 20u);
         EXPECT_EQ(timestamp, 30u);
         EXPECT_EQ(duration, 40u);
         EXPECT_EQ(jitter, -5000);
         EXPECT_DOUBLE_EQ(proportion, 0.75);
         EXPECT_EQ(quality, 3);
         // Stats never set: undefined and unknown amounts.
         EXPECT_EQ(format, PMF_FORMAT_UNDEFINED);
         // The largest unsigned 64-bit number stands for an unknown amount, which keeps it apart
         // from a real count of 0.
         EXPECT_EQ(processed, G_MAXUINT64);
         EXPECT_EQ(dropped, G_MAXUINT64);
       }},
  };
}

class MessageKindTest : public testing::TestWithParam<Kind> {};

// Builds one kind, checks its header and fields, then copies it and runs the same field check on
// the copy.
TEST_P(MessageKindTest, BuildsParsesAndCopies) {
  const Kind &kind = GetParam();
  // Declared before the messages so that it is destroyed after them. The messages drop their
  // references first, and the Cast releases the last ones.
  Cast cast;
  MsgRef message(pmf::kAdopt, kind.make(cast));
  ASSERT_NE(message.get(), nullptr);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), kind.type);
  EXPECT_STREQ(PMF_MESSAGE_TYPE_NAME(message.get()), kind.name);
  // A new message carries no timestamp, and that is the "none" value, not 0, which would be a
  // valid time.
  EXPECT_EQ(PMF_MESSAGE_TIMESTAMP(message.get()), PMF_CLOCK_TIME_NONE);
  EXPECT_NE(pmf_message_get_seqnum(message.get()), 0u);
  kind.check(message.get(), cast);

  MsgRef copy(pmf::kAdopt, pmf_message_copy(message.get()));
  EXPECT_NE(copy.get(), message.get());
  EXPECT_EQ(PMF_MESSAGE_TYPE(copy.get()), kind.type);
  EXPECT_EQ(PMF_MESSAGE_SRC(copy.get()), PMF_MESSAGE_SRC(message.get()));
  // A copy keeps the sequence number of its original, whereas a newly built message gets a fresh
  // one. The two can therefore still be recognised as the same event.
  EXPECT_EQ(pmf_message_get_seqnum(copy.get()), pmf_message_get_seqnum(message.get()));
  const PmfStructure *fields = pmf_message_get_structure(message.get());
  // Some kinds have no structure at all, eos being one, and for those there is nothing to compare.
  if (fields) {
    const PmfStructure *copied = pmf_message_get_structure(copy.get());
    // The structure has to be duplicated, not shared, or changing the copy's fields would change
    // the original too. Name and field count are compared here; the values are left to the second
    // run of check.
    EXPECT_NE(copied, fields);
    EXPECT_EQ(pmf_structure_get_name_id(copied), pmf_structure_get_name_id(fields));
    EXPECT_EQ(pmf_structure_n_fields(copied), pmf_structure_n_fields(fields));
  }
  kind.check(copy.get(), cast);  // the same contents
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MessageKindTest, testing::ValuesIn(all_kinds()),
                         [](const testing::TestParamInfo<Kind> &param) {
                           std::string name = param.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "state-changed" becomes "statechanged". Two kinds that
                           // differ only in hyphens would clash.
                           std::erase(name, '-');
                           return name;
                         });

TEST(MessageTest, SourceIsHeldAndNamed) {
  ObjRef src = new_object("filesrc0");
  MsgRef message(pmf::kAdopt, pmf_message_new_eos(src.get()));
  EXPECT_EQ(PMF_MESSAGE_SRC(message.get()), src.get());
  EXPECT_STREQ(PMF_MESSAGE_SRC_NAME(message.get()), "filesrc0");
  // One reference is held by src here and one by the message. Dropping the message must bring the
  // count back to 1, which shows that it releases its source.
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(src.get()), 2);
  message.reset();
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(src.get()), 1);

  // A message may have no source. The name macro then gives the text "(NULL)", which can be
  // printed without a check.
  MsgRef anonymous(pmf::kAdopt, pmf_message_new_eos(nullptr));
  EXPECT_STREQ(PMF_MESSAGE_SRC_NAME(anonymous.get()), "(NULL)");
}

TEST(MessageTest, SequenceNumbersAreFreshAndSettable) {
  // A set ignores duplicates, so a size of 100 after 100 insertions means that no number came up
  // twice.
  std::set<guint32> seen;
  for (int i = 0; i < 100; i++) {
    MsgRef message(pmf::kAdopt, pmf_message_new_latency(nullptr));
    seen.insert(pmf_message_get_seqnum(message.get()));
  }
  EXPECT_EQ(seen.size(), 100u);

  MsgRef message(pmf::kAdopt, pmf_message_new_async_done(nullptr));
  pmf_message_set_seqnum(message.get(), 4242);
  EXPECT_EQ(pmf_message_get_seqnum(message.get()), 4242u);
}

TEST(MessageTest, ErrorIsCopiedIn) {
  GError *error = test_error();
  MsgRef message(pmf::kAdopt, pmf_message_new_error(nullptr, error, nullptr));
  g_error_free(error);  // the message keeps its own copy

  GError *parsed = nullptr;
  // A deliberately invalid, non-null pointer. Finding null afterwards shows that the parser wrote
  // the output even with no debug text to return. It must never be dereferenced or freed.
  gchar *debug = reinterpret_cast<gchar *>(0x1);
  pmf_message_parse_error(message.get(), &parsed, &debug);
  ASSERT_NE(parsed, nullptr);
  EXPECT_STREQ(parsed->message, "cannot decode");
  EXPECT_EQ(debug, nullptr);  // no debug text given
  g_error_free(parsed);

  // An error message cannot be built without an error. The call logs a critical and returns null,
  // so there is no message to release.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_message_new_error(nullptr, nullptr, "x"), nullptr));
}

TEST(MessageTest, TagMessageOwnsTheListAndParsesCopies) {
  PmfTagList *tags = pmf_structure_new("taglist", "artist", G_TYPE_STRING, "Band", nullptr);
  MsgRef message(pmf::kAdopt, pmf_message_new_tag(nullptr, tags));
  // The same pointer comes back, so the list was taken over and not copied. From here on tags is
  // valid only while the message lives and must not be freed separately.
  EXPECT_EQ(pmf_message_get_structure(message.get()), tags);

  PmfTagList *first = nullptr;
  PmfTagList *second = nullptr;
  // Parsing twice shows that each call makes a new copy. The pointers must differ from each other
  // and from the message's own list, while the contents stay equal.
  pmf_message_parse_tag(message.get(), &first);
  pmf_message_parse_tag(message.get(), &second);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, tags);
  EXPECT_NE(first, second);
  EXPECT_TRUE(pmf_structure_is_equal(first, tags));
  pmf_structure_free(first);
  pmf_structure_free(second);

  // Another non-null marker: the parser must overwrite it with null when the message has no pad.
  // The list output is passed as null because it is optional.
  PmfPad *pad = reinterpret_cast<PmfPad *>(0x1);
  pmf_message_parse_tag_full(message.get(), &pad, nullptr);
  EXPECT_EQ(pad, nullptr);  // posted without a pad
}

TEST(MessageTest, StructureBelongsToOneMessage) {
  MsgRef owner(pmf::kAdopt,
               pmf_message_new_element(nullptr, pmf_structure_new_empty("shared-fields")));
  // The const is cast away only to offer a structure that already has an owner. The second message
  // must refuse it, since two owners would both free it; the first message remains the owner and
  // cleans it up.
  auto *fields = const_cast<PmfStructure *>(pmf_message_get_structure(owner.get()));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_message_new_custom(PMF_MESSAGE_ELEMENT, nullptr, fields), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_message_new_element(nullptr, nullptr), nullptr));
}

TEST(MessageTest, SettersNeedAWritableMessage) {
  MsgRef message(pmf::kAdopt, pmf_message_new_qos(nullptr, FALSE, 1, 2, 3, 4));
  // A second reference to the same message, not a copy. With a count of 2 the message is no longer
  // writable.
  MsgRef second(pmf::kNewRef, message.get());  // now shared
  PMF_EXPECT_CRITICAL(pmf_message_set_qos_values(message.get(), 99, 2.0, 1));
  gint64 jitter = -1;
  pmf_message_parse_qos_values(message.get(), &jitter, nullptr, nullptr);
  // The output started at -1, so 0 is what the parser read: the default jitter of a new QoS
  // message. The refused setter left the 99 out.
  EXPECT_EQ(jitter, 0);

  // release() gives the second reference to make_writable, which uses it up and returns a message
  // with a single owner. As the original is still held by message, the result has to be a new
  // copy.
  MsgRef writable(pmf::kAdopt, pmf_message_make_writable(second.release()));
  EXPECT_NE(writable.get(), message.get());
  pmf_message_set_qos_values(writable.get(), 99, 2.0, 1);
  pmf_message_parse_qos_values(writable.get(), &jitter, nullptr, nullptr);
  EXPECT_EQ(jitter, 99);
}

TEST(MessageTest, ReplaceSwapsReferences) {
  MsgRef a(pmf::kAdopt, pmf_message_new_eos(nullptr));
  MsgRef b(pmf::kAdopt, pmf_message_new_latency(nullptr));
  // A raw pointer that owns one reference to whatever it points at; pmf_message_replace does the
  // counting. The result is TRUE when the slot changed and FALSE when it already held that
  // message.
  PmfMessage *slot = nullptr;
  EXPECT_TRUE(pmf_message_replace(&slot, a.get()));
  // Storing the same message again must not add a reference: the count stays at 2, one for a and
  // one for the slot.
  EXPECT_FALSE(pmf_message_replace(&slot, a.get()));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(a.get()), 2);
  EXPECT_TRUE(pmf_message_replace(&slot, b.get()));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(a.get()), 1);
  // Storing null empties the slot and drops its reference, bringing b from 2 back to 1. Without
  // this step the slot's reference would leak, as nothing else releases it.
  EXPECT_TRUE(pmf_message_replace(&slot, nullptr));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(b.get()), 1);
}

TEST(MessageTest, LogFormNamesTypeSourceAndFields) {
  ObjRef src = new_object("decoder");
  MsgRef message(pmf::kAdopt, pmf_message_new_buffering(src.get(), 100));
  pmf::GCharPtr text(pmf::detail::message_to_string(message.get()));
  const std::string s = text.get();
  // rfind with position 0 can match only at the very start, so this is a prefix test. The expected
  // text stops before the sequence number because that changes from message to message.
  EXPECT_EQ(s.rfind("buffering message from /decoder (seqnum ", 0), 0u) << s;
  EXPECT_NE(s.find("PmfMessageBuffering"), std::string::npos) << s;
  EXPECT_NE(s.find("buffer-percent=(int)100"), std::string::npos) << s;

  MsgRef bare(pmf::kAdopt, pmf_message_new_eos(nullptr));
  // The reset frees the first string. The std::string s was copied from it earlier and stays
  // usable for the last comparison.
  text.reset(pmf::detail::message_to_string(bare.get()));
  EXPECT_NE(std::string(text.get()).find("eos message from (NULL)"), std::string::npos);
  EXPECT_NE(std::string(text.get()).find("(no fields)"), std::string::npos);

  // Log lines print it with "%P".
  pmf::GCharPtr printed(pmf::detail::print_pointer(message.get()));
  EXPECT_STREQ(printed.get(), s.c_str());
}

// Every parser, given a message of another kind, refuses it and leaves its outputs alone.
TEST(MessageTest, ParsersRefuseOtherKinds) {
  struct Parser {
    const gchar *name;
    // Returns true when the parser left its output at the starting value. Where a parser has
    // several outputs, the others are passed as null, so each entry watches a single one.
    std::function<bool(PmfMessage *)> untouched;  // runs the parser
  };
  const Parser parsers[] = {
      {"error",
       [](PmfMessage *m) {
         GError *e = nullptr;
         pmf_message_parse_error(m, &e, nullptr);
         return e == nullptr;
       }},
      {"warning",
       [](PmfMessage *m) {
         gchar *d = nullptr;
         pmf_message_parse_warning(m, nullptr, &d);
         return d == nullptr;
       }},
      {"info",
       [](PmfMessage *m) {
         GError *e = nullptr;
         pmf_message_parse_info(m, &e, nullptr);
         return e == nullptr;
       }},
      {"tag",
       [](PmfMessage *m) {
         PmfTagList *t = nullptr;
         pmf_message_parse_tag(m, &t);
         return t == nullptr;
       }},
      {"buffering",
       [](PmfMessage *m) {
         // 77 is an arbitrary marker that no message in this test carries. If it is still there
         // after the call, the parser wrote nothing.
         gint p = 77;
         pmf_message_parse_buffering(m, &p);
         return p == 77;
       }},
      {"buffering stats",
       [](PmfMessage *m) {
         gint in = 77;
         pmf_message_parse_buffering_stats(m, nullptr, &in, nullptr, nullptr);
         return in == 77;
       }},
      {"state-changed",
       [](PmfMessage *m) {
         PmfState s = PMF_STATE_PLAYING;
         pmf_message_parse_state_changed(m, &s, nullptr, nullptr);
         return s == PMF_STATE_PLAYING;
       }},
      {"request-state",
       [](PmfMessage *m) {
         PmfState s = PMF_STATE_PLAYING;
         pmf_message_parse_request_state(m, &s);
         return s == PMF_STATE_PLAYING;
       }},
      {"clock-provide",
       [](PmfMessage *m) {
         // A gboolean normally holds TRUE or FALSE, that is 1 or 0. Starting from 77 makes a write
         // of either one show.
         gboolean r = 77;
         pmf_message_parse_clock_provide(m, nullptr, &r);
         return r == 77;
       }},
      {"clock-lost",
       [](PmfMessage *m) {
         PmfClock *c = nullptr;
         pmf_message_parse_clock_lost(m, &c);
         return c == nullptr;
       }},
      {"new-clock",
       [](PmfMessage *m) {
         PmfClock *c = nullptr;
         pmf_message_parse_new_clock(m, &c);
         return c == nullptr;
       }},
      {"segment-start",
       [](PmfMessage *m) {
         gint64 p = 77;
         pmf_message_parse_segment_start(m, nullptr, &p);
         return p == 77;
       }},
      {"segment-done",
       [](PmfMessage *m) {
         gint64 p = 77;
         pmf_message_parse_segment_done(m, nullptr, &p);
         return p == 77;
       }},
      {"duration",
       [](PmfMessage *m) {
         gint64 d = 77;
         pmf_message_parse_duration(m, nullptr, &d);
         return d == 77;
       }},
      {"async-start",
       [](PmfMessage *m) {
         gboolean b = 77;
         pmf_message_parse_async_start(m, &b);
         return b == 77;
       }},
      {"structure-change",
       [](PmfMessage *m) {
         gboolean b = 77;
         pmf_message_parse_structure_change(m, nullptr, nullptr, &b);
         return b == 77;
       }},
      {"stream-status",
       [](PmfMessage *m) {
         PmfElement *o = nullptr;
         pmf_message_parse_stream_status(m, nullptr, &o);
         return o == nullptr;
       }},
      {"stream-status object",
       [](PmfMessage *m) { return pmf_message_get_stream_status_object(m) == nullptr; }},
      {"step-start",
       [](PmfMessage *m) {
         guint64 a = 77;
         pmf_message_parse_step_start(m, nullptr, nullptr, &a, nullptr, nullptr, nullptr);
         return a == 77;
       }},
      {"step-done",
       [](PmfMessage *m) {
         guint64 a = 77;
         pmf_message_parse_step_done(m, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr);
         return a == 77;
       }},
      {"qos",
       [](PmfMessage *m) {
         guint64 t = 77;
         pmf_message_parse_qos(m, nullptr, nullptr, nullptr, &t, nullptr);
         return t == 77;
       }},
      {"qos values",
       [](PmfMessage *m) {
         gint q = 77;
         pmf_message_parse_qos_values(m, nullptr, nullptr, &q);
         return q == 77;
       }},
      {"qos stats",
       [](PmfMessage *m) {
         guint64 d = 77;
         pmf_message_parse_qos_stats(m, nullptr, nullptr, &d);
         return d == 77;
       }},
  };
  // One kind without fields, one with fields of its own.
  MsgRef eos(pmf::kAdopt, pmf_message_new_eos(nullptr));
  MsgRef element(pmf::kAdopt,
                 pmf_message_new_element(
                     nullptr, pmf_structure_new("levels", "percent", G_TYPE_INT, 5, nullptr)));
  // No entry in the table belongs to eos or element messages, so every call in this loop must be
  // refused. The trace names both the parser and the message kind when one is not.
  for (PmfMessage *other : {eos.get(), element.get()}) {
    for (const Parser &parser : parsers) {
      SCOPED_TRACE(std::string(parser.name) + " on " + PMF_MESSAGE_TYPE_NAME(other));
      bool untouched = false;
      // The assignment runs inside the macro, which expects the call to log a critical, and the
      // result is checked afterwards. As the flag starts out false, a call that never ran would
      // fail too.
      PMF_EXPECT_CRITICAL(untouched = parser.untouched(other));
      EXPECT_TRUE(untouched);
    }
  }
  // A null message is refused in the same way, with a critical and not a crash.
  PMF_EXPECT_CRITICAL(pmf_message_parse_async_start(nullptr, nullptr));

  // A custom message of a standard type without the fields that type promises.
  MsgRef hollow(pmf::kAdopt, pmf_message_new_custom(PMF_MESSAGE_BUFFERING, nullptr,
                                                    pmf_structure_new_empty("odd")));
  gint percent = 77;
  // The type matches here, so the refusal comes from the missing field. The parser must report it
  // and leave percent at 77 instead of making up a value such as 0.
  PMF_EXPECT_CRITICAL(pmf_message_parse_buffering(hollow.get(), &percent));
  EXPECT_EQ(percent, 77);
}

}  // namespace
