// The base transform: the three modes and switching between them while streaming, caps
// transformation both ways with fixation and unit sizes, a format change asked by
// downstream's allocation, dropped buffers, QoS, gaps, the segment, events and a pipeline.

#include "tests/libs/pmf/base/element_harness.h"

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmfbasetransform.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::test::BufferRef;
using pmf::test::bytes_of;
using pmf::test::caps;
using pmf::test::caps_text;
using pmf::test::counting_buffer;
using pmf::test::ElementHarness;

// The slots and pad caps of a test subclass.
struct TransformSetup {
  // Also the key in the type registry: register_transform returns an existing type of this name
  // with the setup it was first registered with, so two setups must not share a name.
  const char *type_name;
  const char *caps;  // of both pad templates
  PmfCaps *(*transform_caps)(PmfBaseTransform *, PmfPadDirection, PmfCaps *) = nullptr;
  void (*fixate_caps)(PmfBaseTransform *, PmfPadDirection, PmfCaps *, PmfCaps *) = nullptr;
  gboolean (*get_unit_size)(PmfBaseTransform *, PmfCaps *, guint *) = nullptr;
  gboolean (*set_caps)(PmfBaseTransform *, PmfCaps *, PmfCaps *) = nullptr;
  PmfFlowReturn (*transform)(PmfBaseTransform *, PmfBuffer *, PmfBuffer *) = nullptr;
  PmfFlowReturn (*transform_ip)(PmfBaseTransform *, PmfBuffer *) = nullptr;
  bool same_caps = false;
  // Unlike the other slots, null here keeps the inherited handler.
  gboolean (*event)(PmfBaseTransform *, PmfEvent *) = nullptr;
};

// The parent instance has to come first, because test_of casts between the two pointers. GObject
// zero-fills new instances, so the counters and widths start at 0 without an instance init
// function.
struct TestTransform {
  PmfBaseTransform parent;
  gint transforms;     // calls of transform
  gint ip_transforms;  // calls of transform_ip
  gint in_width;       // the scaler's negotiated widths
  gint out_width;
};

struct TestTransformClass {
  PmfBaseTransformClass parent_class;
};

// An unchecked cast: it is valid only for elements whose type came from register_transform, since
// only those are allocated with the extra fields.
TestTransform *test_of(PmfBaseTransform *trans) {
  return reinterpret_cast<TestTransform *>(trans);
}

// Runs once per registered type, when its class is first created. The setup arrives as class_data,
// the pointer that register_transform put into the GTypeInfo.
void test_class_init(gpointer g_class, gpointer class_data) {
  const auto *setup = static_cast<const TransformSetup *>(class_data);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  for (auto [name, direction] : {std::pair{"sink", PMF_PAD_SINK}, std::pair{"src", PMF_PAD_SRC}})
    pmf_element_class_add_pad_template(
        element_class,
        pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS, pmf_caps_from_string(setup->caps)));
  pmf_element_class_set_details_simple(element_class, setup->type_name, "Filter/Test",
                                       "Test transform", "Plumora developers");
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_CLASS(g_class);
  // These slots are assigned even when the setup leaves them null, so a setup shows exactly which
  // functions the subclass brings. The modes a transform can work in follow from transform and
  // transform_ip being there or not.
  klass->transform_caps = setup->transform_caps;
  klass->fixate_caps = setup->fixate_caps;
  klass->get_unit_size = setup->get_unit_size;
  klass->set_caps = setup->set_caps;
  klass->transform = setup->transform;
  klass->transform_ip = setup->transform_ip;
  klass->passthrough_on_same_caps = setup->same_caps;
  // Writing a null here would remove the base class's own event handling, the handler that
  // keep_tags chains up to.
  if (setup->event)
    klass->event = setup->event;
}

// A static type stays registered for the life of the process, while many tests make the same
// transform, so the name is looked up first. The setup is kept by address for the later class init
// and must therefore outlive the type; the setups in this file are namespace-scope constants for
// that reason.
GType register_transform(const TransformSetup &setup) {
  if (GType type = g_type_from_name(setup.type_name))
    return type;
  // GLib copies this structure while registering, so it may be a local; only what class_data
  // points to has to live on.
  const GTypeInfo info = {
      sizeof(TestTransformClass), nullptr, nullptr, test_class_init, nullptr, &setup,
      sizeof(TestTransform),      0,       nullptr, nullptr};
  return g_type_register_static(PMF_TYPE_BASE_TRANSFORM, setup.type_name, &info, GTypeFlags(0));
}

// g_object_new gives a floating reference; sinking it makes it an ordinary one. The harness tests
// pass the result straight to an ElementHarness and never release it themselves.
PmfElement *make_transform(const TransformSetup &setup) {
  return PMF_ELEMENT(pmf_object_ref_sink(g_object_new(register_transform(setup), nullptr)));
}

// --- The inverter: flips every bit, in place or into a new buffer; in passthrough it only
// counts. ---

PmfFlowReturn invert_ip(PmfBaseTransform *trans, PmfBuffer *buf) {
  // Counted before the mode is looked at, so buffers that are merely passed through count too. The
  // increment is atomic because data may flow on a thread other than the one that reads the
  // counter, as in the pipeline test.
  g_atomic_int_inc(&test_of(trans)->ip_transforms);
  // In passthrough the buffer may be shared with others, so its bytes must not be written. The
  // Passthrough mode case holds a second reference and checks that they stay as they were.
  if (!pmf_base_transform_is_passthrough(trans))
    for (guint i = 0; i < PMF_BUFFER_SIZE(buf); ++i)
      PMF_BUFFER_DATA(buf)[i] = static_cast<guint8>(~PMF_BUFFER_DATA(buf)[i]);
  return PMF_FLOW_OK;
}

PmfFlowReturn invert(PmfBaseTransform *trans, PmfBuffer *in, PmfBuffer *out) {
  g_atomic_int_inc(&test_of(trans)->transforms);
  // Bounded by the input's size alone, so the output must be at least as long as the input.
  for (guint i = 0; i < PMF_BUFFER_SIZE(in); ++i)
    PMF_BUFFER_DATA(out)[i] = static_cast<guint8>(~PMF_BUFFER_DATA(in)[i]);
  return PMF_FLOW_OK;
}

const TransformSetup kInverter{
    .type_name = "TestInverter", .caps = "ANY", .transform = invert, .transform_ip = invert_ip};

// --- The scaler: frames of "width" bytes, scaled to between the same and twice the width;
// it prefers doubling. ---

// The (lowest, highest) width a caps structure allows.
std::pair<gint, gint> width_range(const PmfStructure *s) {
  // The field has to be an int or an int range, which is all that the scaler's template and the
  // downstream caps in these tests use. A single width comes back as a pair of equal ends.
  const GValue *value = pmf_structure_get_value(s, "width");
  if (G_VALUE_HOLDS_INT(value))
    return {g_value_get_int(value), g_value_get_int(value)};
  return {pmf_value_get_int_range_min(value), pmf_value_get_int_range_max(value)};
}

// The direction names the pad that the given caps belong to, and the result is what the other pad
// can have. The given caps are only read: the change is made on a copy, which is returned as a new
// reference. Only the first structure is considered.
PmfCaps *scale_transform_caps(PmfBaseTransform *, PmfPadDirection direction, PmfCaps *caps) {
  PmfCaps *result = pmf_caps_copy(caps);
  PmfStructure *s = pmf_caps_get_structure(result, 0);
  auto [low, high] = width_range(s);
  // From input to output the range grows upwards: width 4 gives 4 to 8, and width 40 gives 40 to
  // 64, as the template ends there. From output to input it grows downwards, with the half rounded
  // up: an output of 5 needs an input of at least 3, because 2 doubles only to 4.
  if (direction == PMF_PAD_SINK)
    high = std::min(2 * high, 64);
  else
    low = (low + 1) / 2;
  // One value is left for an input of 64 or an output of 1. It is stored as a plain int, the form
  // in which pmf_structure_get_int reads a width elsewhere in the scaler.
  if (low == high) {
    pmf_structure_set(s, "width", G_TYPE_INT, low, nullptr);
  } else {
    pmf::ScopedValue range(PMF_TYPE_INT_RANGE);
    pmf_value_set_int_range(range.get(), low, high);
    pmf_structure_set_value(s, "width", range.get());
  }
  return result;
}

void scale_fixate_caps(PmfBaseTransform *, PmfPadDirection direction, PmfCaps *caps,
                       PmfCaps *othercaps) {
  // Narrows the width in othercaps in place, while caps is only read and should already hold a
  // single width. For an input of 4 the target is 8: a range of 5 to 8 becomes 8, and one of 5 to
  // 7 becomes 7, the nearest value allowed.
  gint width = 0;
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "width", &width);
  pmf_structure_fixate_field_nearest_int(pmf_caps_get_structure(othercaps, 0), "width",
                                         direction == PMF_PAD_SINK ? 2 * width : width / 2);
}

gboolean scale_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) {
  // A unit is one frame, and a frame has as many bytes as its width. Caps whose width is still a
  // range have no unit size and give FALSE.
  gint width = 0;
  if (!pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "width", &width))
    return FALSE;
  *size = static_cast<guint>(width);
  return TRUE;
}

gboolean scale_set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) {
  // Stores the widths that scale works with, so it has to succeed before the first buffer is
  // scaled. If the input caps have no single width, the output width is not even looked at and the
  // caps are refused.
  TestTransform *self = test_of(trans);
  return pmf_structure_get_int(pmf_caps_get_structure(incaps, 0), "width", &self->in_width) &&
         pmf_structure_get_int(pmf_caps_get_structure(outcaps, 0), "width", &self->out_width);
}

PmfFlowReturn scale(PmfBaseTransform *trans, PmfBuffer *in, PmfBuffer *out) {
  TestTransform *self = test_of(trans);
  g_atomic_int_inc(&self->transforms);
  const guint in_w = static_cast<guint>(self->in_width),
              out_w = static_cast<guint>(self->out_width);
  // Counts whole frames, so trailing bytes short of a frame are left out. The input width is a
  // divisor here and is 0 until scale_set_caps has run.
  const guint frames = PMF_BUFFER_SIZE(in) / in_w;
  // Only a buffer that is too small is an error. A larger one is normal, such as the 64 bytes that
  // alloc_width_six hands out for 12 bytes of output.
  if (PMF_BUFFER_SIZE(out) < frames * out_w)
    return PMF_FLOW_ERROR;
  // Picks the source byte by integer division. From width 4 to 6 the positions x * 4 / 6 are 0, 0,
  // 1, 2, 2, 3, so some bytes are repeated and none is read beyond its frame.
  for (guint f = 0; f < frames; ++f)
    for (guint x = 0; x < out_w; ++x)
      PMF_BUFFER_DATA(out)[f * out_w + x] = PMF_BUFFER_DATA(in)[f * in_w + x * in_w / out_w];
  // Cuts an oversized buffer down to what was written, so that downstream does not take the rest
  // for frames.
  PMF_BUFFER_SIZE(out) = frames * out_w;
  return PMF_FLOW_OK;
}

// The only setup with same_caps: when input and output caps come out equal, the element goes into
// passthrough and scale is not called. It has no transform_ip, as the output may be longer than
// the input.
const TransformSetup kScaler{.type_name = "TestScaler",
                             .caps = "test/frame, width = (int) [ 1, 64 ]",
                             .transform_caps = scale_transform_caps,
                             .fixate_caps = scale_fixate_caps,
                             .get_unit_size = scale_unit_size,
                             .set_caps = scale_set_caps,
                             .transform = scale,
                             .same_caps = true};

// Returns a new reference, which the callers adopt into a CapsRef.
PmfCaps *frame_caps(gint width) {
  return pmf_caps_new_simple("test/frame", "width", G_TYPE_INT, width, nullptr);
}

// --- The dropper: works in place and drops buffers with an odd offset. ---

PmfFlowReturn drop_odd(PmfBaseTransform *, PmfBuffer *buf) {
  // The dropped value is a message to the base class, not an error: the pusher still gets
  // PMF_FLOW_OK, as LeavesOutDroppedBuffersAndGoesOn checks.
  return PMF_BUFFER_OFFSET(buf) % 2 ? PMF_BASE_TRANSFORM_FLOW_DROPPED : PMF_FLOW_OK;
}

// With transform_ip alone there is nothing to fill a separate output buffer with, so this
// transform cannot leave in-place mode.
const TransformSetup kDropper{.type_name = "TestDropper", .caps = "ANY", .transform_ip = drop_odd};

// --- The watcher: no transform functions at all, so it always passes buffers through. ---

const TransformSetup kWatcher{.type_name = "TestWatcher", .caps = "ANY"};

// What a mode does with a buffer: whether the same buffer came out, and what it holds.
struct ModeCase {
  const char *name;
  bool passthrough;
  bool in_place;
  bool keep_input_ref;  // the input is shared, so not writable
  bool same_buffer;     // the input buffer itself goes out
  bool inverted;        // its bytes come out flipped
  bool input_changed;   // the caller's reference sees the flipped bytes
};

class TransformModes : public testing::TestWithParam<ModeCase> {};

TEST_P(TransformModes, HandleABufferAsTheModeSays) {
  const ModeCase &c = GetParam();
  ElementHarness harness(make_transform(kInverter));
  auto *trans = PMF_BASE_TRANSFORM(harness.element());
  pmf_base_transform_set_passthrough(trans, c.passthrough);
  pmf_base_transform_set_in_place(trans, c.in_place);

  PmfBuffer *input = counting_buffer(8, 1);
  // The extra reference has to be taken before the push, which gives away the one that input
  // stands for. With two references the buffer is not writable; without the extra one kept is
  // empty and the last check on it is skipped.
  BufferRef kept(pmf::kNewRef, c.keep_input_ref ? input : nullptr);
  ASSERT_EQ(harness.push(input), PMF_FLOW_OK);

  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 1u);
  // Only the address is compared, since input may no longer be ours to read. Both cases that
  // expect a different buffer also keep a reference, so the input is still alive and its address
  // cannot have been reused for the output.
  EXPECT_EQ(out[0].get() == input, c.same_buffer);
  const guint8 first = bytes_of(out[0].get())[0];
  // The first byte is 1, so its inverse is 254. The cast is needed because ~1 is the int -2, which
  // no guint8 equals.
  EXPECT_EQ(first, c.inverted ? guint8(~1) : 1);
  if (kept) {
    // No case expects a change: a transform that works in place has to be given a copy when
    // someone else still holds the input.
    EXPECT_EQ(bytes_of(kept.get())[0] != 1, c.input_changed);
  }
  EXPECT_EQ(bytes_of(out[0].get()).size(), 8u);
}

// InPlaceWritable is the only case without a second reference, and so the only one where the
// flipped bytes may be written into the input buffer itself.
const ModeCase kModeCases[] = {
    {"Passthrough", true, false, true, true, false, false},
    {"InPlaceWritable", false, true, false, true, true, false},
    {"InPlaceShared", false, true, true, false, true, false},
    {"Copying", false, false, true, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, TransformModes, testing::ValuesIn(kModeCases),
                         pmf::test::CaseName());

TEST(BaseTransform, SwitchesModesWhileStreaming) {
  ElementHarness harness(make_transform(kInverter));
  auto *trans = PMF_BASE_TRANSFORM(harness.element());
  auto *self = test_of(trans);

  pmf_base_transform_set_in_place(trans, TRUE);
  ASSERT_EQ(harness.push(counting_buffer(4, 0)), PMF_FLOW_OK);
  pmf_base_transform_set_in_place(trans, FALSE);
  ASSERT_EQ(harness.push(counting_buffer(4, 0)), PMF_FLOW_OK);
  // Passthrough takes precedence over the in-place setting, which is FALSE at this point. The
  // buffer still goes to transform_ip, and not to transform, so that the subclass can look at it.
  pmf_base_transform_set_passthrough(trans, TRUE);
  ASSERT_EQ(harness.push(counting_buffer(4, 0)), PMF_FLOW_OK);

  EXPECT_EQ(self->ip_transforms, 2);  // in place, then looking at the passed-through one
  EXPECT_EQ(self->transforms, 1);
  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 3u);
  // The last of the bytes 0 to 3 is checked: both transforming modes must give the same 252, and
  // passthrough must leave the 3.
  EXPECT_EQ(bytes_of(out[0].get())[3], guint8(~3));
  EXPECT_EQ(bytes_of(out[1].get())[3], guint8(~3));
  EXPECT_EQ(bytes_of(out[2].get())[3], 3);
  EXPECT_TRUE(pmf_base_transform_is_passthrough(trans));
}

TEST(BaseTransform, RefusesModesTheSubclassCannotWorkIn) {
  ElementHarness watcher(make_transform(kWatcher));
  auto *trans = PMF_BASE_TRANSFORM(watcher.element());
  // With neither transform function, passthrough is the only mode left. It is on from the start,
  // and the request to turn it off has no effect.
  EXPECT_TRUE(pmf_base_transform_is_passthrough(trans));
  pmf_base_transform_set_passthrough(trans, FALSE);
  EXPECT_TRUE(pmf_base_transform_is_passthrough(trans));

  ElementHarness dropper(make_transform(kDropper));
  auto *in_place_only = PMF_BASE_TRANSFORM(dropper.element());
  EXPECT_TRUE(pmf_base_transform_is_in_place(in_place_only));
  pmf_base_transform_set_in_place(in_place_only, FALSE);
  EXPECT_TRUE(pmf_base_transform_is_in_place(in_place_only));
}

// Negotiation of the scaler for input frames of width 4 against what downstream takes.
struct NegotiationCase {
  const char *name;
  const char *downstream;  // caps the downstream pad takes
  gint out_width;          // 0: negotiation fails
  bool passthrough;
};

class TransformNegotiation : public testing::TestWithParam<NegotiationCase> {};

TEST_P(TransformNegotiation, ChoosesAndFixatesTheOutputCaps) {
  const NegotiationCase &c = GetParam();
  ElementHarness harness(make_transform(kScaler), c.downstream);
  auto *trans = PMF_BASE_TRANSFORM(harness.element());
  CapsRef in(kAdopt, frame_caps(4));
  // Twelve bytes at width 4 make three frames, so every successful case must give three times the
  // output width in bytes.
  const PmfFlowReturn ret = harness.push(counting_buffer(12, 0, in.get()));  // three frames
  // A failed negotiation must show in the return value, and no buffer may get through. There is no
  // output to check after that.
  if (c.out_width == 0) {
    EXPECT_EQ(ret, PMF_FLOW_NOT_NEGOTIATED);
    EXPECT_TRUE(harness.buffers().empty());
    return;
  }
  ASSERT_EQ(ret, PMF_FLOW_OK);
  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 1u);
  CapsRef expected(kAdopt, frame_caps(c.out_width));
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(out[0].get())), caps_text(expected.get()));
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0].get()), guint(3 * c.out_width));
  EXPECT_EQ(pmf_base_transform_is_passthrough(trans), c.passthrough);
  // The count tells real passthrough from a copy with equal widths: scale must not run at all when
  // the caps are the same.
  EXPECT_EQ(test_of(trans)->transforms, c.passthrough ? 0 : 1);
}

// An input of 4 can become 4 to 8. If downstream takes 4 as well, it is kept, although fixation
// would prefer 8. Otherwise the common range is fixated towards 8: 5 to 64 leaves 5 to 8 and gives
// 8, a lone 6 stays 6, and 5 to 7 gives 7. A downstream width of 64 shares nothing with 4 to 8.
const NegotiationCase kNegotiationCases[] = {
    {"SameCapsPassThrough", "test/frame, width = (int) [ 1, 64 ]", 4, true},
    {"FixatesTowardsDoubling", "test/frame, width = (int) [ 5, 64 ]", 8, false},
    {"TakesWhatDownstreamAllows", "test/frame, width = (int) 6", 6, false},
    {"NearestToTheFixation", "test/frame, width = (int) [ 5, 7 ]", 7, false},
    {"NothingInCommon", "test/frame, width = (int) 64", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Caps, TransformNegotiation, testing::ValuesIn(kNegotiationCases),
                         pmf::test::CaseName());

TEST(BaseTransform, AnswersCapsThroughTheTransformationBothWays) {
  ElementHarness harness(make_transform(kScaler), "test/frame, width = (int) [ 10, 20 ]");
  pmf::ObjectRef<PmfPad> sink(kAdopt, pmf_element_get_static_pad(harness.element(), "sink"));
  pmf::ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(harness.element(), "src"));

  // Downstream takes 10 to 20: upstream may bring 5 to 20.
  CapsRef sinkcaps(kAdopt, pmf_pad_get_caps(sink.get()));
  // The lower end is (10 + 1) / 2 = 5 in integers; the upper end stays 20, since a frame may also
  // keep its width.
  EXPECT_EQ(caps_text(sinkcaps.get()), "test/frame, width=(int)[ 5, 20 ]");
  // Upstream (the feeder, ANY) allows the whole template; the source pad says so.
  CapsRef srccaps(kAdopt, pmf_pad_get_caps(src.get()));
  EXPECT_EQ(caps_text(srccaps.get()), "test/frame, width=(int)[ 1, 64 ]");

  // A width of 5 can be doubled to 10, the least that downstream takes, whereas 4 reaches only 8.
  // Acceptance thus depends on what lies beyond the element and not just on its template, which
  // allows both.
  CapsRef fits(kAdopt, frame_caps(5));
  CapsRef too_narrow(kAdopt, frame_caps(4));
  EXPECT_TRUE(pmf_pad_accept_caps(sink.get(), fits.get()));
  EXPECT_FALSE(pmf_pad_accept_caps(sink.get(), too_narrow.get()));
}

// A downstream pad whose allocations come back with frames of width 6 whatever is asked.
PmfFlowReturn alloc_width_six(PmfPad *, guint64 offset, guint, PmfCaps *, PmfBuffer **buf) {
  // Ignores both the size and the caps asked for; the caps on the returned buffer are what tells
  // the transform about the other format. The local reference ends with the function, so the
  // buffer has to hold its own.
  CapsRef six(kAdopt, frame_caps(6));
  *buf = pmf_buffer_new_and_alloc(64);
  PMF_BUFFER_OFFSET(*buf) = offset;
  pmf_buffer_set_caps(*buf, six.get());
  return PMF_FLOW_OK;
}

TEST(BaseTransform, TakesUpTheFormatDownstreamAllocatesFor) {
  // With this downstream the scaler would settle on width 8, as in FixatesTowardsDoubling, so a
  // width of 6 can only come from the allocation.
  ElementHarness harness(make_transform(kScaler), "test/frame, width = (int) [ 5, 64 ]");
  pmf_pad_set_bufferalloc_function(harness.collector(), alloc_width_six);
  CapsRef in(kAdopt, frame_caps(4));
  ASSERT_EQ(harness.push(counting_buffer(8, 0, in.get())), PMF_FLOW_OK);
  // The second buffer has the same input caps and checks that the new format lasts beyond the
  // buffer that brought it.
  ASSERT_EQ(harness.push(counting_buffer(8, 0, in.get())), PMF_FLOW_OK);

  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 2u);
  for (const BufferRef &buffer : out) {
    EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(buffer.get())), "test/frame, width=(int)6");
    // Eight input bytes are two frames, which at width 6 take 12 of the 64 bytes allocated.
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer.get()), 12u);
  }
  // The new width must also have reached the subclass through set_caps; new caps on the buffer
  // alone would leave scale working with the old width.
  EXPECT_EQ(test_of(PMF_BASE_TRANSFORM(harness.element()))->out_width, 6);
  // Each frame 0 1 2 3 scaled to six bytes.
  EXPECT_EQ(bytes_of(out[0].get()), (std::vector<guint8>{0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7}));
}

TEST(BaseTransform, LeavesOutDroppedBuffersAndGoesOn) {
  // In passthrough the subclass still sees each buffer through transform_ip, and its wish to drop
  // one must count there too.
  for (const bool passthrough : {false, true}) {
    SCOPED_TRACE(passthrough ? "passthrough" : "in place");
    ElementHarness harness(make_transform(kDropper));
    pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(harness.element()), passthrough);
    // Of the offsets 0 to 4, the odd 1 and 3 are dropped, which leaves three buffers.
    for (guint64 offset = 0; offset < 5; ++offset) {
      PmfBuffer *buffer = counting_buffer(2);
      PMF_BUFFER_OFFSET(buffer) = offset;
      EXPECT_EQ(harness.push(buffer), PMF_FLOW_OK);
    }
    auto out = harness.buffers();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(PMF_BUFFER_OFFSET(out[0].get()), 0u);
    EXPECT_EQ(PMF_BUFFER_OFFSET(out[1].get()), 2u);
    EXPECT_EQ(PMF_BUFFER_OFFSET(out[2].get()), 4u);
  }
}

TEST(BaseTransform, DropsBuffersQoSReportsAsLateWhenEnabled) {
  // Lateness has to be handled in both modes, and only when the property is on.
  for (const bool passthrough : {false, true})
    for (const bool enabled : {false, true}) {
      SCOPED_TRACE(passthrough ? "passthrough" : "transforming");
      ElementHarness harness(make_transform(kInverter));
      auto *trans = PMF_BASE_TRANSFORM(harness.element());
      pmf_base_transform_set_passthrough(trans, passthrough);
      g_object_set(trans, "qos", gboolean(enabled), nullptr);
      harness.new_time_segment();
      // Downstream reports that up to 100 ms it is too late.
      EXPECT_TRUE(
          harness.send_upstream(pmf_event_new_qos(0.5, 40 * PMF_MSECOND, 60 * PMF_MSECOND)));
      for (int i = 0; i < 5; ++i)
        harness.push(counting_buffer(2, 0, nullptr, i * 50 * PMF_MSECOND, 50 * PMF_MSECOND));

      auto out = harness.buffers();
      SCOPED_TRACE(enabled ? "enabled" : "disabled");
      // The report is for time 60 ms with a lateness of 40 ms, which makes 100 ms. The buffers
      // start at 0, 50, 100, 150 and 200 ms; the one at exactly 100 still counts as late, so those
      // at 150 and 200 remain.
      ASSERT_EQ(out.size(), enabled ? 2u : 5u);
      if (enabled) {
        EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 150 * PMF_MSECOND);
        // The first buffer after the dropped ones is marked as a discontinuity so that downstream
        // knows data is missing before it; the next one follows directly and is not.
        EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0].get()));
        EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(out[1].get()));
      }
      // The QoS event went on upstream.
      EXPECT_EQ(harness.upstream_events(), std::vector<std::string>{"qos"});
    }
}

TEST(BaseTransform, ClearsTheGapFlagOnlyOnWhatAnUnawareSubclassWrote) {
  struct GapCase {
    bool passthrough;
    bool gap_aware;
    bool gap_out;
  };
  // The flag says that a buffer holds nothing but neutral data, which is no longer certain once a
  // subclass that does not know about gaps has rewritten the bytes. It stays if the subclass
  // declares itself aware, or if nothing was written because of passthrough.
  for (const GapCase &c :
       {GapCase{false, false, false}, GapCase{false, true, true}, GapCase{true, false, true}}) {
    ElementHarness harness(make_transform(kInverter));
    auto *trans = PMF_BASE_TRANSFORM(harness.element());
    pmf_base_transform_set_passthrough(trans, c.passthrough);
    pmf_base_transform_set_gap_aware(trans, c.gap_aware);
    PmfBuffer *buffer = counting_buffer(2);
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_GAP);
    ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
    auto out = harness.buffers();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(out[0].get(), PMF_BUFFER_FLAG_GAP), c.gap_out)
        << "passthrough " << c.passthrough << " gap aware " << c.gap_aware;
  }
}

TEST(BaseTransform, FollowsTheSegmentForPositionsUntilAFlush) {
  ElementHarness harness(make_transform(kInverter));
  pmf::ObjectRef<PmfPad> sink(kAdopt, pmf_element_get_static_pad(harness.element(), "sink"));
  pmf::ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(harness.element(), "src"));
  // The segment starts at timestamp 0, has no end and maps its start to a stream time of 1 s, so
  // positions must come out 1 s above the timestamps.
  harness.push_event(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, PMF_SECOND));
  harness.push(counting_buffer(2, 0, nullptr, 40 * PMF_MSECOND, 20 * PMF_MSECOND));

  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = -1;
  // Asked from downstream: the input's position, in stream time.
  ASSERT_TRUE(pmf_pad_query_position(src.get(), &format, &position));
  EXPECT_EQ(position, PMF_SECOND + 40 * PMF_MSECOND);
  // Asked from upstream: where the output has got to.
  ASSERT_TRUE(pmf_pad_query_position(sink.get(), &format, &position));
  // The output position is the end of the buffer: 40 ms plus its duration of 20 ms, moved by the 1
  // s of the segment.
  EXPECT_EQ(position, PMF_SECOND + 60 * PMF_MSECOND);

  // The flush discards the segment, and with it the position that the element could answer from.
  harness.push_event(pmf_event_new_flush_start());
  harness.push_event(pmf_event_new_flush_stop());
  // Without a segment the query goes upstream, where the feeder does not answer.
  EXPECT_FALSE(pmf_pad_query_position(src.get(), &format, &position));
  EXPECT_EQ(harness.events(),
            (std::vector<std::string>{"newsegment", "flush-start", "flush-stop"}));
}

// After a seek a decoder sends the frames it needs from before the segment's start: the
// position is the segment's start then, never "none" while data flows.
TEST(BaseTransform, PositionOfDataBeforeTheSegmentIsItsStart) {
  ElementHarness harness(make_transform(kInverter));
  pmf::ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(harness.element(), "src"));
  harness.push_event(
      pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 20 * PMF_SECOND, -1, 20 * PMF_SECOND));
  // This buffer runs from 19.944 s to 20.016 s, so it starts before the segment but reaches into
  // it.
  harness.push(
      counting_buffer(2, 0, nullptr, 20 * PMF_SECOND - 56 * PMF_MSECOND, 72 * PMF_MSECOND));
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = -1;
  ASSERT_TRUE(pmf_pad_query_position(src.get(), &format, &position));
  EXPECT_EQ(position, static_cast<gint64>(20 * PMF_SECOND));
}

// A subclass event slot that keeps tag events for itself.
gboolean keep_tags(PmfBaseTransform *trans, PmfEvent *event) {
  // FALSE asks the base class not to forward the event. Whoever pushed it still gets TRUE, as the
  // test below expects.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG)
    return FALSE;
  // Peeking takes no reference and needs none: the class of a derived type keeps its parent class
  // alive for as long as an instance exists.
  auto *parent = PMF_BASE_TRANSFORM_CLASS(g_type_class_peek(PMF_TYPE_BASE_TRANSFORM));
  // This slot replaces the base class's handler, so everything except tags has to be passed on to
  // it by hand.
  return parent->event(trans, event);
}

const TransformSetup kTagKeeper{.type_name = "TestTagKeeper",
                                .caps = "ANY",
                                .transform = invert,
                                .transform_ip = invert_ip,
                                .event = keep_tags};

TEST(BaseTransform, ForwardsEventsBothWaysUnlessTheSubclassKeepsThem) {
  ElementHarness harness(make_transform(kTagKeeper));
  EXPECT_TRUE(harness.push_event(pmf_event_new_tag(pmf_tag_list_new())));
  EXPECT_TRUE(harness.push_event(pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                                      pmf_structure_new_empty("test-downstream"))));
  EXPECT_TRUE(harness.push_event(pmf_event_new_eos()));
  EXPECT_TRUE(harness.send_upstream(pmf_event_new_navigation(pmf_structure_new_empty("nav"))));
  // The tag is missing here although its push succeeded: a kept event counts as handled.
  EXPECT_EQ(harness.events(), (std::vector<std::string>{"custom-downstream", "eos"}));
  EXPECT_EQ(harness.upstream_events(), std::vector<std::string>{"navigation"});
}

TEST(BaseTransform, RefusesBuffersBeforeCapsWhenItNeedsThem) {
  ElementHarness harness(make_transform(kScaler));
  // The buffer carries no caps, so the scaler never learns a width. The inverter's tests push
  // buffers without caps and succeed, as it does not depend on a format.
  EXPECT_EQ(harness.push(counting_buffer(4)), PMF_FLOW_NOT_NEGOTIATED);
}

// The numbered stream through an in-place transform that keeps the bytes: counts buffers.
PmfFlowReturn count_ip(PmfBaseTransform *trans, PmfBuffer *) {
  g_atomic_int_inc(&test_of(trans)->ip_transforms);
  return PMF_FLOW_OK;
}

const TransformSetup kCounter{.type_name = "TestCounter", .caps = "ANY", .transform_ip = count_ip};

TEST(BaseTransform, CarriesAStreamFromABaseSourceToABaseSinkToTheEnd) {
  pmf::ObjectRef<PmfElement> pipeline(
      kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipeline"))));
  PmfElement *src = PMF_ELEMENT(
      g_object_new(pmf::test::test_push_src_get_type(), "name", "src", "num-buffers", 10, nullptr));
  PmfElement *counter = PMF_ELEMENT(g_object_new(register_transform(kCounter), nullptr));
  PmfElement *sink = PMF_ELEMENT(
      g_object_new(pmf::test::test_base_sink_get_type(), "name", "sink", "sync", FALSE, nullptr));
  // The bin takes over the floating references, so the three plain pointers are valid only while
  // the pipeline lives and are not released here.
  pmf_bin_add_many(PMF_BIN(pipeline.get()), src, counter, sink, nullptr);
  ASSERT_TRUE(pmf_element_link_many(src, counter, sink, nullptr));
  pmf::ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));

  // Only failure is ruled out, because the change may still be under way when the call returns;
  // the final state is checked further down.
  ASSERT_NE(pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(pmf::test::pop_message(bus.get(), PMF_MESSAGE_EOS));
  PmfState state = PMF_STATE_VOID_PENDING;
  EXPECT_EQ(
      pmf_element_get_state(pipeline.get(), &state, nullptr, pmf::test::bound(5 * PMF_SECOND)),
      PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, PMF_STATE_PLAYING);
  // Read after the end-of-stream message, by which time all ten buffers have gone through the
  // transform.
  EXPECT_EQ(test_of(PMF_BASE_TRANSFORM(counter))->ip_transforms, 10);
  EXPECT_TRUE(pmf::test::test_base_sink_wait_renders(sink, 10));
  // Elements have to be back in the NULL state before their last reference goes, which happens
  // when the ObjectRef leaves scope.
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
}

}  // namespace
