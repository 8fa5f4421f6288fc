// "%P" and "%Q" in log formats: the formatter, registered printers and their fallbacks, and
// the segment form.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmfdebugprint_private.h>

#include <pmf/cxx/ref.h>

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// The formatter takes a va_list, so this wrapper opens and closes it. The returned text is owned
// by the GCharPtr and copied into the result before that frees it.
std::string format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  pmf::GCharPtr text(pmf::detail::format_debug_message(format, args));
  va_end(args);
  return text.get();
}

// A record that carries its boxed type first, as structures and caps do.
struct Labelled {
  // This must stay the first member, because the record check identifies a record by the type at
  // its start.
  GType type;
  const char *label;
};

// The copy is shallow: both records point to the same label, which has to outlive them. It is made
// with new to match the delete in labelled_free.
Labelled *labelled_copy(const Labelled *labelled) {
  return new Labelled(*labelled);
}

void labelled_free(Labelled *labelled) {
  delete labelled;
}

G_DEFINE_BOXED_TYPE(Labelled, labelled, labelled_copy, labelled_free)

// Another record of that shape that no printer knows.
struct Unprinted {
  GType type;
};

Unprinted *unprinted_copy(const Unprinted *unprinted) {
  return new Unprinted(*unprinted);
}

void unprinted_free(Unprinted *unprinted) {
  delete unprinted;
}

// The macro registers the type under the name "Unprinted", which the fallback text shows in front
// of the address.
G_DEFINE_BOXED_TYPE(Unprinted, unprinted, unprinted_copy, unprinted_free)

gchar *print_labelled(gconstpointer ptr) {
  // The check comes before the cast because a printer is also offered pointers of other kinds.
  // Returning null declines the pointer.
  if (!pmf::detail::ptr_is_record_of(ptr, labelled_get_type()))
    return nullptr;
  return g_strdup_printf("labelled(%s)", static_cast<const Labelled *>(ptr)->label);
}

// Claims plain GObjects: registered after print_labelled, it must never take a record for one.
gchar *print_plain_object(gconstpointer ptr) {
  // The order matters: G_OBJECT_TYPE reads through the class pointer, so records must be turned
  // away first. The second test then excludes subclasses, which the instance check accepts.
  if (!pmf::detail::ptr_is_instance_of(ptr, G_TYPE_OBJECT) || G_OBJECT_TYPE(ptr) != G_TYPE_OBJECT)
    return nullptr;
  return g_strdup_printf("object of %s", G_OBJECT_TYPE_NAME(ptr));
}

class DebugPrint : public testing::Test {
 protected:
  // This runs once before the suite's tests rather than before each one. Nothing here removes the
  // printers again, so they must decline whatever other suites in the same process print.
  static void SetUpTestSuite() {
    pmf::detail::register_ptr_printer(print_labelled);
    pmf::detail::register_ptr_printer(print_plain_object);
  }
};

TEST_F(DebugPrint, PrintsRecordsThroughTheirPrinters) {
  Labelled labelled{labelled_get_type(), "video/x-raw"};
  GObject *object = static_cast<GObject *>(g_object_new(G_TYPE_OBJECT, nullptr));
  EXPECT_EQ(format("caps %P on %P", &labelled, object),
            "caps labelled(video/x-raw) on object of GObject");
  EXPECT_EQ(format("%" PMF_PTR_FORMAT, nullptr), "(NULL)");
  g_object_unref(object);
}

TEST_F(DebugPrint, UnclaimedPointersPrintTypeAndAddress) {
  Unprinted record{unprinted_get_type()};
  // The expected address is made with %p as well, because its look depends on the platform.
  pmf::GCharPtr expected(g_strdup_printf("Unprinted@%p", static_cast<void *>(&record)));
  EXPECT_EQ(format("%P", &record), expected.get());
  // A record is no instance, even though an instance check would read through its type.
  EXPECT_FALSE(pmf::detail::ptr_is_instance_of(&record, G_TYPE_OBJECT));
  EXPECT_TRUE(pmf::detail::ptr_is_record_of(&record, unprinted_get_type()));
  EXPECT_FALSE(pmf::detail::ptr_is_record_of(&record, labelled_get_type()));
}

TEST_F(DebugPrint, OtherConversionsPrintAsPrintfDoes) {
  Labelled labelled{labelled_get_type(), "x"};
  const void *address = &labelled;
  pmf::GCharPtr pointer(g_strdup_printf("%p", address));
  // Each format carries a %P so that the formatter walks the arguments itself.
  EXPECT_EQ(format("%P|%d|%5s|%-4d|%05.1f|%%|%c", &labelled, -42, "ab", 7, 3.14159, 'z'),
            "labelled(x)|-42|   ab|7   |003.1|%|z");
  // Short types arrive as int and are narrowed when printed: 300 - 256 = 44 for %hhd and 70000 -
  // 65536 = 4464 for %hu.
  EXPECT_EQ(format("%P|%lld|%" G_GUINT64_FORMAT "|%zu|%hhd|%hu|%lx|%#o", &labelled, -(1LL << 40),
                   G_MAXUINT64, sizeof(int), 300, 70000, 255ul, 8u),
            "labelled(x)|-1099511627776|18446744073709551615|4|44|4464|ff|010");
  // Each star takes an int argument ahead of its value. A negative width means left-aligned, so -3
  // prints "2  ", and a negative precision counts as not given, so 0.5 gets the default six
  // digits.
  EXPECT_EQ(format("%P|%*d|%-*d|%.*s|%.*f", &labelled, 4, 1, -3, 2, 2, "abcdef", -1, 0.5),
            "labelled(x)|   1|2  |ab|0.500000");
  // A long double must be fetched with its own type, or the arguments after it would be read from
  // the wrong place; the closing "end" would show that.
  EXPECT_EQ(format("%P|%Lf|%e|%p|%s", &labelled, 1.5L, 1000.0, address, "end"),
            "labelled(x)|1.500000|1.000000e+03|" + std::string(pointer.get()) + "|end");
  // Argument 2 is printed first and used twice, while a va_list can only be read forwards, so the
  // text order cannot drive the reading.
  EXPECT_EQ(format("%2$s %1$P %2$s", &labelled, "twice"), "twice labelled(x) twice");
  EXPECT_EQ(format("%" G_GINT64_FORMAT " %" PMF_TIME_FORMAT " %P", G_GINT64_CONSTANT(-5),
                   PMF_TIME_ARGS(PMF_SECOND + 1), &labelled),
            "-5 0:00:01.000000001 labelled(x)");
}

TEST_F(DebugPrint, FormatsItCannotWalkPrintAsWritten) {
  Labelled labelled{labelled_get_type(), "x"};
  int written = 0;
  // Unknown conversions print as they are; %n writes nothing.
  EXPECT_EQ(format("%y %P %n|%", &labelled, &written), "%y labelled(x) |%");
  EXPECT_EQ(written, 0);
  // Positional and sequential arguments mixed, or a gap: the arguments cannot be found.
  EXPECT_EQ(format("%1$P %d", &labelled, 1), "%1$P %d");
  // Nothing in the format gives the type of argument 1, so there is no way to step over it to
  // argument 2.
  EXPECT_EQ(format("%2$P", 0, &labelled), "%2$P");
}

TEST_F(DebugPrint, FormatsWithoutRecordsGoToThePrintfFamily) {
  EXPECT_EQ(format("%s=%d", "a", 1), "a=1");
  EXPECT_EQ(format("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(format("plain"), "plain");
}

TEST(DebugCorePrinters, PrintObjectPathsStructuresBuffersAndOtherInstances) {
  PmfObject *parent = PMF_OBJECT(g_object_new(PMF_TYPE_OBJECT, nullptr));
  PmfObject *child = PMF_OBJECT(g_object_new(PMF_TYPE_OBJECT, nullptr));
  pmf_object_ref_sink(parent);
  pmf_object_set_name(parent, "pipeline0");
  pmf_object_set_name(child, "src");
  ASSERT_TRUE(pmf_object_set_parent(child, parent));
  // The object's own lock is held, as when an element logs inside its critical section.
  PMF_OBJECT_LOCK(child);
  EXPECT_EQ(format("%P", child), "/pipeline0/src");
  PMF_OBJECT_UNLOCK(child);

  PmfStructure *structure = pmf_structure_new("pat", "program", G_TYPE_INT, 3, nullptr);
  pmf::GCharPtr structure_text(pmf_structure_to_string(structure));
  EXPECT_EQ(format("PAT %P", structure), std::string("PAT ") + structure_text.get());

  PmfBuffer *buffer = pmf_buffer_new_and_alloc(4);
  // Only the timestamp and offset are set. The duration and offset_end keep their "none" value,
  // all 64 bits set, which prints as 99:99:99.999999999 for a time and 18446744073709551615 for a
  // plain number.
  PMF_BUFFER_TIMESTAMP(buffer) = PMF_SECOND;
  PMF_BUFFER_OFFSET(buffer) = 7;
  // Addresses differ between runs, so the start is built here and the fixed end is compared
  // separately.
  pmf::GCharPtr buffer_start(g_strdup_printf("buffer: %p, data %p, size 4, ",
                                             static_cast<void *>(buffer),
                                             static_cast<void *>(PMF_BUFFER_DATA(buffer))));
  const std::string buffer_text = format("%P", buffer);
  EXPECT_EQ(buffer_text.rfind(buffer_start.get(), 0), 0u) << buffer_text;
  EXPECT_TRUE(
      buffer_text.ends_with("timestamp 0:00:01.000000000, duration "
                            "99:99:99.999999999, offset 7, offset_end "
                            "18446744073709551615, flags 0x0"))
      << buffer_text;

  // Buffer lists have no printer of their own.
  PmfBufferList *list = pmf_buffer_list_new();
  pmf::GCharPtr list_text(g_strdup_printf("PmfBufferList@%p", static_cast<void *>(list)));
  EXPECT_EQ(format("%P", list), list_text.get());

  pmf_buffer_list_unref(list);
  pmf_buffer_unref(buffer);
  pmf_structure_free(structure);
  pmf_object_unparent(child);
  pmf_object_unref(parent);
}

TEST(DebugSegment, PrintsEveryFieldInItsFormat) {
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_TIME);
  // The negative rate makes last_stop follow the stop position, here the unset -1, which prints as
  // 99:99:99.999999999. The forward bytes segment below starts from its start value, 100.
  pmf_segment_set_newsegment_full(&segment, FALSE, -2.0, 0.5, PMF_FORMAT_TIME, PMF_SECOND, -1,
                                  3 * PMF_SECOND);
  segment.flags = PMF_SEEK_FLAG_FLUSH;
  EXPECT_EQ(format("now %Q", &segment),
            "now time segment start=0:00:01.000000000, stop=99:99:99.999999999, "
            "rate=-2.000000, applied_rate=0.500000, flags=0x01, time=0:00:03.000000000, "
            "accum=0:00:00.000000000, last_stop=99:99:99.999999999, "
            "duration=99:99:99.999999999");

  // Initialising again clears the flag and rates left from the time segment. In bytes, unset
  // values print as a plain -1.
  pmf_segment_init(&segment, PMF_FORMAT_BYTES);
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_BYTES, 100, 5000, 0);
  EXPECT_EQ(format("%" PMF_SEGMENT_FORMAT, &segment),
            "bytes segment start=100, stop=5000, rate=1.000000, applied_rate=1.000000, "
            "flags=0x00, time=0, accum=0, last_stop=100, duration=-1");
  EXPECT_EQ(format("%Q", nullptr), "(NULL)");
}

TEST(DebugPrintLog, LogCallsExpandRecords) {
  PmfDebugCategory *cat = _pmf_debug_category_new("printlogcat", 0, nullptr);
  pmf_debug_category_set_threshold(cat, PMF_LEVEL_DEBUG);
  std::string message;
  // A lambda that captures nothing converts to the plain function pointer the log system takes, so
  // the target string travels through the data pointer.
  auto capture = [](PmfDebugCategory *, PmfDebugLevel, const gchar *, const gchar *, gint,
                    GObject *, PmfDebugMessage *msg, gpointer data) {
    *static_cast<std::string *>(data) = pmf_debug_message_get(msg);
  };
  // The default logger is taken out so that only the capture receives the message, and is put back
  // below.
  pmf_debug_remove_log_function(pmf_debug_log_default);
  pmf_debug_add_log_function(capture, &message);
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_DEFAULT);
  // The %d after the segment shows that argument reading goes on correctly past %Q.
  PMF_CAT_DEBUG(cat, "got %Q after %d", &segment, 3);
  // The address of message is the key for removal. This must happen before the string goes out of
  // scope, or later log calls would write to a dead object.
  pmf_debug_remove_log_function_by_data(&message);
  pmf_debug_add_log_function(pmf_debug_log_default, nullptr);
  pmf_debug_category_set_threshold(cat, PMF_LEVEL_NONE);
  EXPECT_EQ(message.rfind("got default segment start=0, stop=-1,", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with(" after 3")) << message;
}

}  // namespace
