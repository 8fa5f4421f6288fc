// Events: the type table, each kind built and read back, refused arguments and parsers of the
// wrong kind, custom events, copies and writability, sequence numbers and the text form.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfevent_private.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using EventRef = pmf::MiniObjectRef<PmfEvent>;

EventRef adopt(PmfEvent *event) {
  return EventRef(pmf::kAdopt, event);
}

TEST(PmfEvent, TypesHaveTheirNumbersNamesAndFlags) {
  constexpr auto U = PMF_EVENT_TYPE_UPSTREAM, D = PMF_EVENT_TYPE_DOWNSTREAM,
                 S = PMF_EVENT_TYPE_SERIALIZED;
  struct Expected {
    PmfEventType type;
    int number;
    const char *name;
    int flags;
  };
  const Expected table[] = {
      {PMF_EVENT_UNKNOWN, 0, "unknown", 0},
      {PMF_EVENT_FLUSH_START, 19, "flush-start", U | D},
      {PMF_EVENT_FLUSH_STOP, 39, "flush-stop", U | D | S},
      {PMF_EVENT_EOS, 86, "eos", D | S},
      {PMF_EVENT_NEWSEGMENT, 102, "newsegment", D | S},
      {PMF_EVENT_TAG, 118, "tag", D | S},
      {PMF_EVENT_BUFFERSIZE, 134, "buffersize", D | S},
      {PMF_EVENT_SINK_MESSAGE, 150, "sink-message", D | S},
      {PMF_EVENT_QOS, 241, "qos", U},
      {PMF_EVENT_SEEK, 257, "seek", U},
      {PMF_EVENT_NAVIGATION, 273, "navigation", U},
      {PMF_EVENT_LATENCY, 289, "latency", U},
      {PMF_EVENT_STEP, 305, "step", U},
      {PMF_EVENT_CUSTOM_UPSTREAM, 513, "custom-upstream", U},
      {PMF_EVENT_CUSTOM_DOWNSTREAM, 518, "custom-downstream", D | S},
      {PMF_EVENT_CUSTOM_DOWNSTREAM_OOB, 514, "custom-downstream-oob", D},
      {PMF_EVENT_CUSTOM_BOTH, 519, "custom-both", U | D | S},
      {PMF_EVENT_CUSTOM_BOTH_OOB, 515, "custom-both-oob", U | D},
  };
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(PMF_TYPE_EVENT_TYPE));
  for (const Expected &e : table) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(static_cast<int>(e.type), e.number);
    EXPECT_STREQ(pmf_event_type_get_name(e.type), e.name);
    EXPECT_EQ(pmf_event_type_to_quark(e.type), g_quark_from_string(e.name));
    EXPECT_EQ(static_cast<int>(pmf_event_type_get_flags(e.type)), e.flags);
    EXPECT_STREQ(g_enum_get_value(klass, e.type)->value_nick, e.name);
  }
  g_type_class_unref(klass);

  EXPECT_EQ(PMF_EVENT_MAKE_TYPE(16, PMF_EVENT_TYPE_UPSTREAM), PMF_EVENT_SEEK);
  const auto unknown = static_cast<PmfEventType>(PMF_EVENT_MAKE_TYPE(40, PMF_EVENT_TYPE_BOTH));
  EXPECT_STREQ(pmf_event_type_get_name(unknown), "unknown");
  EXPECT_EQ(pmf_event_type_to_quark(unknown), 0u);
  EXPECT_EQ(pmf_event_type_get_flags(unknown), PMF_EVENT_TYPE_BOTH);
}

TEST(PmfEvent, DirectionMacrosFollowTheType) {
  EventRef seek = adopt(pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE,
                                           PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1));
  EXPECT_TRUE(PMF_EVENT_IS_UPSTREAM(seek.get()));
  EXPECT_FALSE(PMF_EVENT_IS_DOWNSTREAM(seek.get()));
  EXPECT_FALSE(PMF_EVENT_IS_SERIALIZED(seek.get()));
  EventRef flush = adopt(pmf_event_new_flush_stop());
  EXPECT_TRUE(PMF_EVENT_IS_UPSTREAM(flush.get()));
  EXPECT_TRUE(PMF_EVENT_IS_DOWNSTREAM(flush.get()));
  EXPECT_TRUE(PMF_EVENT_IS_SERIALIZED(flush.get()));
  EXPECT_STREQ(PMF_EVENT_TYPE_NAME(flush.get()), "flush-stop");
}

TEST(PmfEvent, EventsWithoutValuesStartBare) {
  PmfEvent *(*const constructors[])() = {pmf_event_new_flush_start, pmf_event_new_flush_stop,
                                         pmf_event_new_eos};
  const PmfEventType types[] = {PMF_EVENT_FLUSH_START, PMF_EVENT_FLUSH_STOP, PMF_EVENT_EOS};
  for (size_t i = 0; i < G_N_ELEMENTS(types); i++) {
    EventRef event = adopt(constructors[i]());
    ASSERT_TRUE(PMF_IS_EVENT(event.get()));
    EXPECT_EQ(PMF_EVENT_TYPE(event.get()), types[i]);
    EXPECT_EQ(pmf_event_get_structure(event.get()), nullptr);
    EXPECT_EQ(PMF_EVENT_TIMESTAMP(event.get()), PMF_CLOCK_TIME_NONE);
    EXPECT_EQ(PMF_EVENT_SRC(event.get()), nullptr);
    EXPECT_FALSE(pmf_event_has_name(event.get(), "anything"));
    EXPECT_TRUE(pmf_mini_object_is_writable(PMF_MINI_OBJECT_CAST(event.get())));
  }
}

TEST(PmfEvent, NewSegmentRoundTrips) {
  EventRef full =
      adopt(pmf_event_new_new_segment_full(TRUE, -2.0, 0.5, PMF_FORMAT_BYTES, 100, 5000, 42));
  gboolean update = FALSE;
  gdouble rate = 0, applied_rate = 0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 start = 0, stop = 0, position = 0;
  pmf_event_parse_new_segment_full(full.get(), &update, &rate, &applied_rate, &format, &start,
                                   &stop, &position);
  EXPECT_TRUE(update);
  EXPECT_EQ(rate, -2.0);
  EXPECT_EQ(applied_rate, 0.5);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(stop, 5000);
  EXPECT_EQ(position, 42);

  // The short form has an applied rate of 1; an unknown stop stays unknown.
  EventRef plain = adopt(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  pmf_event_parse_new_segment_full(plain.get(), &update, &rate, &applied_rate, &format, &start,
                                   &stop, &position);
  EXPECT_FALSE(update);
  EXPECT_EQ(applied_rate, 1.0);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(stop, -1);
  // Every output may be left out.
  pmf_event_parse_new_segment(plain.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  pmf_event_parse_new_segment(plain.get(), nullptr, &rate, nullptr, &start, nullptr, nullptr);
  EXPECT_EQ(rate, 1.0);
  EXPECT_EQ(start, 0);
}

TEST(PmfEvent, SeekRoundTrips) {
  const auto flags = static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_KEY_UNIT);
  EventRef event = adopt(pmf_event_new_seek(-1.5, PMF_FORMAT_DEFAULT, flags, PMF_SEEK_TYPE_CUR, -20,
                                            PMF_SEEK_TYPE_END, 7));
  gdouble rate = 0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  PmfSeekFlags parsed_flags = PMF_SEEK_FLAG_NONE;
  PmfSeekType start_type = PMF_SEEK_TYPE_NONE, stop_type = PMF_SEEK_TYPE_NONE;
  gint64 start = 0, stop = 0;
  pmf_event_parse_seek(event.get(), &rate, &format, &parsed_flags, &start_type, &start, &stop_type,
                       &stop);
  EXPECT_EQ(rate, -1.5);
  EXPECT_EQ(format, PMF_FORMAT_DEFAULT);
  EXPECT_EQ(parsed_flags, flags);
  EXPECT_EQ(start_type, PMF_SEEK_TYPE_CUR);
  EXPECT_EQ(start, -20);
  EXPECT_EQ(stop_type, PMF_SEEK_TYPE_END);
  EXPECT_EQ(stop, 7);
}

TEST(PmfEvent, QosBufferSizeLatencyAndStepRoundTrip) {
  EventRef qos = adopt(pmf_event_new_qos(0.75, -500, 1000));
  gdouble proportion = 0;
  PmfClockTimeDiff diff = 0;
  PmfClockTime timestamp = 0;
  pmf_event_parse_qos(qos.get(), &proportion, &diff, &timestamp);
  EXPECT_EQ(proportion, 0.75);
  EXPECT_EQ(diff, -500);
  EXPECT_EQ(timestamp, 1000u);

  EventRef size = adopt(pmf_event_new_buffer_size(PMF_FORMAT_BYTES, 4096, G_MAXINT64, TRUE));
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 minsize = 0, maxsize = 0;
  gboolean async = FALSE;
  pmf_event_parse_buffer_size(size.get(), &format, &minsize, &maxsize, &async);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(minsize, 4096);
  EXPECT_EQ(maxsize, G_MAXINT64);
  EXPECT_TRUE(async);

  EventRef latency = adopt(pmf_event_new_latency(20 * PMF_MSECOND));
  PmfClockTime parsed_latency = 0;
  pmf_event_parse_latency(latency.get(), &parsed_latency);
  EXPECT_EQ(parsed_latency, 20 * PMF_MSECOND);

  EventRef step = adopt(pmf_event_new_step(PMF_FORMAT_BUFFERS, 2, 1.0, TRUE, FALSE));
  guint64 amount = 0;
  gdouble rate = 0;
  gboolean flush = FALSE, intermediate = TRUE;
  pmf_event_parse_step(step.get(), &format, &amount, &rate, &flush, &intermediate);
  EXPECT_EQ(format, PMF_FORMAT_BUFFERS);
  EXPECT_EQ(amount, 2u);
  EXPECT_EQ(rate, 1.0);
  EXPECT_TRUE(flush);
  EXPECT_FALSE(intermediate);
}

TEST(PmfEvent, TagAndNavigationEventsOwnTheirStructure) {
  PmfTagList *tags = pmf_structure_new("taglist", "title", G_TYPE_STRING, "Song", nullptr);
  EventRef tag = adopt(pmf_event_new_tag(tags));
  PmfTagList *parsed = nullptr;
  pmf_event_parse_tag(tag.get(), &parsed);
  EXPECT_EQ(parsed, tags);
  EXPECT_STREQ(pmf_structure_get_string(parsed, "title"), "Song");

  PmfStructure *input =
      pmf_structure_new("application/x-pmf-navigation", "event", G_TYPE_STRING, "mouse-move",
                        "pointer_x", G_TYPE_DOUBLE, 12.5, "pointer_y", G_TYPE_DOUBLE, 3.0, nullptr);
  EventRef navigation = adopt(pmf_event_new_navigation(input));
  EXPECT_EQ(PMF_EVENT_TYPE(navigation.get()), PMF_EVENT_NAVIGATION);
  EXPECT_EQ(pmf_event_get_structure(navigation.get()), input);
  gdouble x = 0;
  EXPECT_TRUE(pmf_structure_get_double(input, "pointer_x", &x));
  EXPECT_EQ(x, 12.5);
}

TEST(PmfEvent, SinkMessageEventsHoldTheirMessage) {
  PmfMessage *message = pmf_message_new_eos(nullptr);
  EventRef event = adopt(pmf_event_new_sink_message(message));
  pmf_message_unref(message);
  PmfMessage *parsed = nullptr;
  pmf_event_parse_sink_message(event.get(), &parsed);
  ASSERT_EQ(parsed, message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(parsed), PMF_MESSAGE_EOS);
  // The parser hands out a reference of the caller's own.
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(parsed), 2);
  pmf_message_unref(parsed);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_sink_message(nullptr), nullptr));
}

TEST(PmfEvent, CustomEventsOfEveryKind) {
  const PmfEventType kinds[] = {PMF_EVENT_CUSTOM_UPSTREAM, PMF_EVENT_CUSTOM_DOWNSTREAM,
                                PMF_EVENT_CUSTOM_DOWNSTREAM_OOB, PMF_EVENT_CUSTOM_BOTH,
                                PMF_EVENT_CUSTOM_BOTH_OOB};
  for (PmfEventType kind : kinds) {
    SCOPED_TRACE(pmf_event_type_get_name(kind));
    PmfStructure *s =
        pmf_structure_new("application/x-pmf-dvd", "event", G_TYPE_STRING, "select-pad", nullptr);
    EventRef event = adopt(pmf_event_new_custom(kind, s));
    ASSERT_TRUE(event);
    EXPECT_EQ(PMF_EVENT_TYPE(event.get()), kind);
    EXPECT_EQ(pmf_event_get_structure(event.get()), s);
    EXPECT_TRUE(pmf_event_has_name(event.get(), "application/x-pmf-dvd"));
    EXPECT_FALSE(pmf_event_has_name(event.get(), "application/x-pmf-dvd2"));
  }
  EventRef bare = adopt(pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, nullptr));
  ASSERT_TRUE(bare);
  EXPECT_EQ(pmf_event_get_structure(bare.get()), nullptr);
}

TEST(PmfEvent, RefusedArgumentsGiveNoEvent) {
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_event_new_new_segment(FALSE, 0.0, PMF_FORMAT_TIME, 0, -1, 0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf_event_new_new_segment_full(FALSE, 1.0, 0.0, PMF_FORMAT_TIME, 0, -1, 0), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, -1, -1, 0), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 10, 5, 0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_seek(0.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE,
                                                   PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1),
                                nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_event_new_step(PMF_FORMAT_TIME, 1, 0.0, FALSE, FALSE), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_event_new_step(PMF_FORMAT_TIME, 1, -1.0, FALSE, FALSE), nullptr));
  // Early by more than its timestamp would put the buffer before time 0.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_qos(1.0, -1001, 1000), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_tag(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_navigation(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_custom(PMF_EVENT_EOS, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_get_structure(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_event_has_name(nullptr, "x")));
}

// A parser handed an event of another kind logs a critical and leaves its outputs alone.
TEST(PmfEvent, ParsersRefuseOtherKinds) {
  EventRef eos = adopt(pmf_event_new_eos());
  gboolean flag = 7;
  gdouble number = 7.0;
  PmfFormat format = static_cast<PmfFormat>(7);
  gint64 value = 7;
  guint64 amount = 7;
  PmfSeekFlags flags = static_cast<PmfSeekFlags>(7);
  PmfSeekType type = PMF_SEEK_TYPE_END;
  PmfTagList *tags = reinterpret_cast<PmfTagList *>(&value);
  PmfClockTime time = 7;
  PmfClockTimeDiff diff = 7;

  PMF_EXPECT_CRITICAL(pmf_event_parse_new_segment_full(eos.get(), &flag, &number, &number, &format,
                                                       &value, &value, &value));
  PMF_EXPECT_CRITICAL(
      pmf_event_parse_new_segment(eos.get(), &flag, &number, &format, &value, &value, &value));
  PMF_EXPECT_CRITICAL(
      pmf_event_parse_seek(eos.get(), &number, &format, &flags, &type, &value, &type, &value));
  PMF_EXPECT_CRITICAL(pmf_event_parse_qos(eos.get(), &number, &diff, &time));
  PMF_EXPECT_CRITICAL(pmf_event_parse_buffer_size(eos.get(), &format, &value, &value, &flag));
  PMF_EXPECT_CRITICAL(pmf_event_parse_latency(eos.get(), &time));
  PMF_EXPECT_CRITICAL(pmf_event_parse_step(eos.get(), &format, &amount, &number, &flag, &flag));
  PMF_EXPECT_CRITICAL(pmf_event_parse_tag(eos.get(), &tags));
  PmfMessage *message = reinterpret_cast<PmfMessage *>(&value);
  PMF_EXPECT_CRITICAL(pmf_event_parse_sink_message(eos.get(), &message));
  EXPECT_EQ(message, reinterpret_cast<PmfMessage *>(&value));
  PMF_EXPECT_CRITICAL(pmf_event_parse_latency(nullptr, &time));

  EXPECT_EQ(flag, 7);
  EXPECT_EQ(number, 7.0);
  EXPECT_EQ(format, 7);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(amount, 7u);
  EXPECT_EQ(flags, 7);
  EXPECT_EQ(type, PMF_SEEK_TYPE_END);
  EXPECT_EQ(tags, reinterpret_cast<PmfTagList *>(&value));
  EXPECT_EQ(time, 7u);
  EXPECT_EQ(diff, 7);
}

TEST(PmfEvent, CopiesHaveTheirOwnStructure) {
  PmfObject *src = PMF_OBJECT_CAST(
      pmf_object_ref_sink(g_object_new(pmf_object_get_type(), "name", "sender", nullptr)));
  EventRef original = adopt(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, 100, 0));
  PMF_EVENT_SRC(original.get()) = PMF_OBJECT_CAST(pmf_object_ref(src));
  PMF_EVENT_TIMESTAMP(original.get()) = 55;

  EventRef copy = adopt(pmf_event_copy(original.get()));
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(PMF_EVENT_TYPE(copy.get()), PMF_EVENT_NEWSEGMENT);
  EXPECT_EQ(PMF_EVENT_TIMESTAMP(copy.get()), 55u);
  EXPECT_EQ(PMF_EVENT_SRC(copy.get()), src);
  EXPECT_EQ(pmf_event_get_seqnum(copy.get()), pmf_event_get_seqnum(original.get()));
  EXPECT_NE(pmf_event_get_structure(copy.get()), pmf_event_get_structure(original.get()));
  EXPECT_TRUE(pmf_structure_is_equal(pmf_event_get_structure(copy.get()),
                                     pmf_event_get_structure(original.get())));

  // Changing the copy's structure leaves the original as it was.
  pmf_structure_set(copy->structure, "stop", G_TYPE_INT64, G_GINT64_CONSTANT(200), nullptr);
  gint64 stop = 0;
  pmf_event_parse_new_segment(original.get(), nullptr, nullptr, nullptr, nullptr, &stop, nullptr);
  EXPECT_EQ(stop, 100);
  pmf_event_parse_new_segment(copy.get(), nullptr, nullptr, nullptr, nullptr, &stop, nullptr);
  EXPECT_EQ(stop, 200);

  original.reset();
  copy.reset();
  // Both events released their references to the sender.
  EXPECT_EQ(G_OBJECT(src)->ref_count, 1u);
  pmf_object_unref(src);
}

TEST(PmfEvent, MakeWritableCopiesOnlyWhenShared) {
  PmfEvent *event = pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                         pmf_structure_new_empty("subtitleoverlay-flush-subtitle"));
  PmfEvent *same = pmf_event_make_writable(event);
  EXPECT_EQ(same, event);

  PmfEvent *other = pmf_event_ref(same);
  // A shared event's structure is read-only.
  PMF_EXPECT_CRITICAL(pmf_structure_set(same->structure, "marker", G_TYPE_BOOLEAN, TRUE, nullptr));
  EXPECT_FALSE(pmf_structure_has_field(same->structure, "marker"));

  PmfEvent *writable = pmf_event_make_writable(same);
  EXPECT_NE(writable, other);
  pmf_structure_set(writable->structure, "marker", G_TYPE_BOOLEAN, TRUE, nullptr);
  EXPECT_TRUE(pmf_structure_has_field(writable->structure, "marker"));
  EXPECT_FALSE(pmf_structure_has_field(other->structure, "marker"));
  pmf_event_unref(writable);
  pmf_event_unref(other);
}

TEST(PmfEvent, StructureOwnedElsewhereIsRefused) {
  PmfEvent *owner = pmf_event_new_navigation(pmf_structure_new_empty("owned"));
  auto *owned = const_cast<PmfStructure *>(pmf_event_get_structure(owner));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_event_new_custom(PMF_EVENT_CUSTOM_UPSTREAM, owned), nullptr));
  EXPECT_EQ(pmf_event_get_structure(owner), owned);
  EXPECT_TRUE(pmf_structure_has_name(owned, "owned"));
  pmf_event_unref(owner);
}

TEST(PmfEvent, SequenceNumbers) {
  EventRef first = adopt(pmf_event_new_flush_start());
  EventRef second = adopt(pmf_event_new_flush_stop());
  EXPECT_NE(pmf_event_get_seqnum(first.get()), 0u);
  EXPECT_LT(pmf_util_seqnum_compare(pmf_event_get_seqnum(first.get()),
                                    pmf_event_get_seqnum(second.get())),
            0);
  pmf_event_set_seqnum(second.get(), pmf_event_get_seqnum(first.get()));
  EXPECT_EQ(pmf_event_get_seqnum(second.get()), pmf_event_get_seqnum(first.get()));
}

TEST(PmfEvent, ReplaceSwapsReferences) {
  PmfEvent *held = nullptr;
  EventRef event = adopt(pmf_event_new_eos());
  pmf_event_replace(&held, event.get());
  EXPECT_EQ(held, event.get());
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(event.get()), 2);
  pmf_event_replace(&held, nullptr);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(event.get()), 1);
}

TEST(PmfEvent, TextFormNamesTypeSourceAndFields) {
  EventRef event = adopt(pmf_event_new_latency(5));
  pmf::GCharPtr text(pmf::detail::event_to_string(event.get()));
  const std::string s = text.get();
  EXPECT_EQ(s.rfind("latency event from (NULL), seqnum ", 0), 0u) << s;
  EXPECT_NE(s.find("PmfEventLatency"), std::string::npos) << s;
  EXPECT_NE(s.find("latency=(uint64)5"), std::string::npos) << s;
  // The debug log prints events ("%P") in the same form.
  pmf::GCharPtr printed(pmf::detail::print_pointer(event.get()));
  EXPECT_STREQ(printed.get(), text.get());

  EventRef eos = adopt(pmf_event_new_eos());
  pmf::GCharPtr bare(pmf::detail::event_to_string(eos.get()));
  EXPECT_NE(std::string(bare.get()).find(": (no structure)"), std::string::npos) << bare.get();
}

}  // namespace
