// "legacyresample": the element around the resampling library.

#include <pmf/legacyresample/pmflegacyresample.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <cstring>

// Created by the init of each module that registers the element (their plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_legacyresample_debug);
#define PMF_CAT_DEFAULT pmf_legacyresample_debug

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::MutexGuard;

// Four sample formats in native byte order: signed integers of 16 and 32 bits, floats of 32 and 64
// bits. read_format accepts the same four, so a format added here has to be added there too. The
// ratio between the two rates cannot be expressed in a template; rates_usable checks it once both
// are known.
#define RESAMPLE_CAPS                                                          \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "    \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed " \
  "= (boolean) "                                                               \
  "true;audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX "  \
  "], "                                                                        \
  "endianness = (int) BYTE_ORDER, width = (int) 32, depth = (int) 32, signed " \
  "= (boolean) "                                                               \
  "true;audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, "    \
  "MAX ], "                                                                    \
  "endianness = (int) BYTE_ORDER, width = (int) 32; audio/x-raw-float, rate "  \
  "= (int) [ 1, "                                                              \
  "MAX ], channels = (int) [ 1, MAX ], endianness = (int) BYTE_ORDER, width "  \
  "= (int) 64"

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(RESAMPLE_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(RESAMPLE_CAPS));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_FILTER_LENGTH };

constexpr gint kDefaultFilterLength = 16;
// Rates further apart than this are refused: the output of one buffer would grow out of all
// proportion to its input.
constexpr gint kMaxRateRatio = 256;

// Written by the class init of each registered type. All of them derive directly from
// PMF_TYPE_BASE_TRANSFORM, so they store the same class and one variable serves them all.
PmfBaseTransformClass *parent_class = nullptr;

// The instance behind any of the element types made by pmf_resample_element_register: they
// share this layout, so the cast is not checked against one type.
PmfLegacyresample *self_of(gpointer instance) {
  return static_cast<PmfLegacyresample *>(instance);
}

PmfLegacyresample *of_trans(PmfBaseTransform *trans) {
  return self_of(trans);
}

// Forgets the output timeline. A ts_offset of NONE is the mark check_discont looks for to anchor
// at the next timestamped buffer; until then do_output stamps its buffers with no timestamp and no
// offset.
void reset_timing(PmfLegacyresample *self) {
  self->ts_offset = PMF_BUFFER_OFFSET_NONE;
  self->next_ts = PMF_CLOCK_TIME_NONE;
  self->offset = PMF_BUFFER_OFFSET_NONE;
}

// Makes the slot own a reference to caps, or empties it when caps is null. The new reference is
// taken before the old one is dropped, so passing the very caps the slot already holds cannot free
// them in between.
void replace_caps(PmfCaps **slot, PmfCaps *caps) {
  if (caps)
    pmf_caps_ref(caps);
  if (*slot)
    pmf_caps_unref(*slot);
  *slot = caps;
}

// Whether the history window of |state| can be held: filter length times frame size must fit
// in the library's byte counts.
bool history_fits(const ResampleState *state) {
  // Widened before multiplying, as the filter-length property goes up to G_MAXINT and the product
  // would overflow a gint. With frames of 4 bytes the longest filter that passes is 536870911
  // taps, or 2147483644 bytes.
  return static_cast<gint64>(state->filter_length) * state->sample_size <= G_MAXINT;
}

// --- caps ---------------------------------------------------------------------------------------

bool read_format(const PmfStructure *s, ResampleFormat *format) {
  gint width = 0;
  if (!pmf_structure_get_int(s, "width", &width)) {
    PMF_DEBUG("failed to get width from caps");
    return false;
  }
  // Float caps are told apart by name and need no depth. Anything else is read as integer audio,
  // whose depth must equal its width: 24 significant bits in a 32-bit word are refused. On failure
  // the caller's format is left as it was.
  if (pmf_structure_has_name(s, "audio/x-raw-float")) {
    if (width == 32 || width == 64) {
      *format = width == 32 ? RESAMPLE_FORMAT_F32 : RESAMPLE_FORMAT_F64;
      return true;
    }
  } else {
    gint depth = 0;
    if (!pmf_structure_get_int(s, "depth", &depth) || depth != width) {
      PMF_DEBUG("width %d and depth %d must be the same", width, depth);
      return false;
    }
    if (width == 16 || width == 32) {
      *format = width == 16 ? RESAMPLE_FORMAT_S16 : RESAMPLE_FORMAT_S32;
      return true;
    }
  }
  PMF_DEBUG("unknown depth %d found", width);
  return false;
}

// Dividing instead of multiplying keeps the test clear of integer overflow, and the sign tests
// come first so that only positive rates are compared. The division truncates: from 48000 Hz the
// quotient is 187, so an output of 187 Hz passes and 186 Hz is refused.
bool rates_usable(gint inrate, gint outrate) {
  if (inrate <= 0 || outrate <= 0 || inrate / kMaxRateRatio > outrate ||
      outrate / kMaxRateRatio > inrate) {
    PMF_DEBUG("cannot resample from %d Hz to %d Hz", inrate, outrate);
    return false;
  }
  return true;
}

// --- output -------------------------------------------------------------------------------------

// Fills |outbuf| with what the queued input yields and stamps it.
PmfFlowReturn do_output(PmfLegacyresample *self, PmfBuffer *outbuf) {
  // Frame size and filter length are copied out under the lock, because the error message below
  // needs them after it is released and a property change may alter the state by then.
  gint outsize, n, frame, taps;
  {
    MutexGuard guard(pmf::object_lock(self));
    ResampleState *r = self->resample;
    frame = r->sample_size;
    taps = r->filter_length;
    // Stays negative when the history window cannot be held; the library is then not asked for
    // data and the stream fails with an element error below.
    n = -1;
    if (history_fits(r)) {
      // Asked again here instead of relying on the buffer's size: the filter length can change
      // between the allocation of the buffer and this point.
      outsize = resample_get_output_size(r);
      const auto bufsize = static_cast<gint>(MIN(PMF_BUFFER_SIZE(outbuf), guint(G_MAXINT)));
      // Cutting the request down to the buffer's size keeps the library from being asked for more
      // bytes than the buffer has room for. What does not fit is not requested in this call.
      if (bufsize < outsize) {
        PMF_WARNING_OBJECT(self, "overriding legacyresample's outsize %d with outbuffer's size %d",
                           outsize, bufsize);
        outsize = bufsize;
      } else if (bufsize - outsize > frame) {
        PMF_WARNING_OBJECT(self, "output buffer of %d bytes for %d bytes of output", bufsize,
                           outsize);
      }
      n = resample_get_output_data(r, PMF_BUFFER_DATA(outbuf), outsize);
    }
  }
  if (n < 0) {
    PMF_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr),
                      ("a filter of %d taps is too long for frames of %d bytes", taps, frame));
    return PMF_FLOW_ERROR;
  }
  const guint64 samples = frame > 0 ? static_cast<guint64>(n / frame) : 0;

  // next_ts and offset were worked out when the previous buffer was stamped, or by anchor, and
  // describe the first frame of this one.
  PMF_BUFFER_TIMESTAMP(outbuf) = self->next_ts;
  PMF_BUFFER_OFFSET(outbuf) = self->offset;
  // Without an anchor there is no position to advance, but the duration still follows from the
  // frame count: 480 frames at 48000 Hz last 10 ms.
  if (self->ts_offset == PMF_BUFFER_OFFSET_NONE) {
    PMF_BUFFER_DURATION(outbuf) = pmf_util_uint64_scale_int(samples, PMF_SECOND, self->o_rate);
  } else {
    // The next timestamp comes from the running frame count, not from adding up durations, so
    // rounding errors do not build up. The duration is the distance between the two timestamps,
    // which makes neighbouring buffers meet exactly. At 48000 Hz, 480 frames move ts_offset from
    // 48000 to 48480 and next_ts from 1 s to 1.01 s.
    self->offset += samples;
    self->ts_offset += samples;
    self->next_ts = pmf_util_uint64_scale_int(self->ts_offset, PMF_SECOND, self->o_rate);
    PMF_BUFFER_DURATION(outbuf) = self->next_ts - PMF_BUFFER_TIMESTAMP(outbuf);
    PMF_BUFFER_OFFSET_END(outbuf) = self->offset;
  }

  if (static_cast<guint>(n) > PMF_BUFFER_SIZE(outbuf)) {
    PMF_ERROR_OBJECT(self, "wrote %d bytes into a buffer of %u", n, PMF_BUFFER_SIZE(outbuf));
    return PMF_FLOW_ERROR;
  }
  if (PMF_BUFFER_SIZE(outbuf) - static_cast<guint>(n) > static_cast<guint>(frame))
    PMF_WARNING_OBJECT(self, "output buffer of %u bytes holds only %d", PMF_BUFFER_SIZE(outbuf), n);
  // The allocation was based on an estimate; the size is trimmed to the bytes actually written.
  PMF_BUFFER_SIZE(outbuf) = static_cast<guint>(n);
  // Set by check_discont after it has drained the old stretch, so the flag lands on the first
  // buffer after the jump. Clearing it only here keeps it pending if an earlier step fails.
  if (self->need_discont) {
    PMF_BUFFER_FLAG_SET(outbuf, PMF_BUFFER_FLAG_DISCONT);
    self->need_discont = FALSE;
  }
  return PMF_FLOW_OK;
}

// Pushes out what the queued input yields now, in a buffer of its own. Streaming thread.
PmfFlowReturn pushthrough(PmfLegacyresample *self) {
  gint size;
  {
    MutexGuard guard(pmf::object_lock(self));
    // The lock covers just the size query. Allocating and pushing call into downstream and run
    // without it, and do_output takes it again for itself. A missing state or a window too large
    // to hold counts as nothing to flush.
    size = self->resample && history_fits(self->resample) ? resample_get_output_size(self->resample)
                                                          : 0;
  }
  if (size == 0) {
    PMF_DEBUG_OBJECT(self, "no internal buffers needing flush");
    return PMF_FLOW_OK;
  }
  PmfPad *srcpad = PMF_BASE_TRANSFORM_SRC_PAD(self);
  // kAdopt takes over the reference the call returned, so caps releases it on each way out of the
  // function.
  CapsRef caps(kAdopt, pmf_pad_get_negotiated_caps(srcpad));
  PmfBuffer *outbuf = nullptr;
  PmfFlowReturn ret =
      pmf_pad_alloc_buffer(srcpad, PMF_BUFFER_OFFSET_NONE, size, caps.get(), &outbuf);
  if (ret != PMF_FLOW_OK || !outbuf) {
    PMF_WARNING_OBJECT(self, "failed allocating buffer of %d bytes", size);
    return ret;
  }
  // The data are in the format of the source pad, whatever downstream hoped for.
  pmf_buffer_set_caps(outbuf, caps.get());
  // Until the push the buffer belongs to this function, so a failure in do_output has to release
  // it. After the push it is not touched again.
  ret = do_output(self, outbuf);
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(outbuf);
    return ret;
  }
  return pmf_pad_push(srcpad, outbuf);
}

// Ends the input so far with `end_input` (which queues the silence that carries the last input
// past the middle of the filter), then pushes what it yields.
void drain(PmfLegacyresample *self,
           void (*end_input)(ResampleState *) = resample_input_pushthrough) {
  {
    // Scoped so that the lock is free again before pushthrough, which takes it itself.
    MutexGuard guard(pmf::object_lock(self));
    if (self->resample)
      end_input(self->resample);
  }
  pushthrough(self);
}

// Starts the output timeline at an input timestamp, with two counters in output frames: ts_offset
// counts from timestamp zero and drives the timestamps, while offset counts in the segment's
// stream time. At 48000 Hz, a timestamp of 2 s in a segment with start 1 s and time 5 s gives
// ts_offset 96000 and offset (2 - 1 + 5) * 48000 = 288000. A start or time that is not positive
// counts as 0, and a timestamp before the start has no offset.
void anchor(PmfLegacyresample *self, PmfClockTime timestamp) {
  const PmfSegment &segment = PMF_BASE_TRANSFORM_CAST(self)->segment;
  self->next_ts = timestamp;
  self->ts_offset = pmf_util_uint64_scale_int(timestamp, self->o_rate, PMF_SECOND);
  const auto start = segment.start > 0 ? static_cast<guint64>(segment.start) : 0;
  const auto time = segment.time > 0 ? static_cast<guint64>(segment.time) : 0;
  self->offset = timestamp >= start
                     ? pmf_util_uint64_scale_int(timestamp - start + time, self->o_rate, PMF_SECOND)
                     : PMF_BUFFER_OFFSET_NONE;
}

// Drains the old stretch and anchors anew when the input jumps by more than a frame; anchors
// the first timestamped buffer.
void check_discont(PmfLegacyresample *self, PmfBuffer *inbuf) {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(inbuf);
  // A jump can be judged only if this buffer has a timestamp and the previous one had both
  // timestamp and duration. If one is missing, the output keeps counting from its last anchor.
  if (PMF_CLOCK_TIME_IS_VALID(timestamp) && PMF_CLOCK_TIME_IS_VALID(self->prev_ts) &&
      PMF_CLOCK_TIME_IS_VALID(self->prev_duration) &&
      timestamp != self->prev_ts + self->prev_duration) {
    const gint64 diff =
        static_cast<gint64>(timestamp) - static_cast<gint64>(self->prev_ts + self->prev_duration);
    // Up to one input frame of difference is taken as rounding in the timestamps and ignored. The
    // division needs i_rate to be set, so set_caps must have succeeded before data arrive.
    if (static_cast<guint64>(ABS(diff)) > PMF_SECOND / static_cast<guint64>(self->i_rate)) {
      PMF_WARNING_OBJECT(self, "encountered timestamp discontinuity of %" G_GINT64_FORMAT, diff);
      // The order matters: the drained frames still belong to the old timeline, so they are
      // stamped before ts_offset is invalidated, and they must go out before need_discont is
      // raised or they would carry the flag themselves.
      drain(self);
      self->need_discont = TRUE;
      self->ts_offset = PMF_BUFFER_OFFSET_NONE;
    }
  }
  // Reached with NONE after a reset, or directly after the jump handled above, in which case the
  // new anchor is this same buffer's timestamp.
  if (self->ts_offset == PMF_BUFFER_OFFSET_NONE && PMF_CLOCK_TIME_IS_VALID(timestamp))
    anchor(self, timestamp);
  // Stored even when invalid, which switches off the comparison for the next buffer.
  self->prev_ts = timestamp;
  self->prev_duration = PMF_BUFFER_DURATION(inbuf);
}

// --- base-transform slots -----------------------------------------------------------------------

PmfCaps *legacyresample_transform_caps(PmfBaseTransform *, PmfPadDirection,
                                       PmfCaps *caps) noexcept {
  // Works on a copy, which is returned to the caller, so the caps passed in stay unchanged. Format
  // and channels are kept and only the rate is opened up, as the element converts nothing else.
  PmfCaps *result = pmf_caps_copy(caps);
  if (pmf_caps_is_any(result) || pmf_caps_is_empty(result))
    return result;
  PmfStructure *s = pmf_caps_get_structure(result, 0);
  const GValue *rate = pmf_structure_get_value(s, "rate");
  // A fixed rate of 44100 yields two structures: the first with 44100, the second with 1 to
  // G_MAXINT. A rate that is already a range, or is absent, is widened in place, since there is no
  // single rate to prefer.
  if (rate && !PMF_VALUE_HOLDS_INT_RANGE(rate)) {
    // The given rate stays first, so that it is preferred.
    PmfStructure *any_rate = pmf_structure_copy(s);
    pmf_structure_set(any_rate, "rate", PMF_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
    pmf_caps_append_structure(result, any_rate);
  } else {
    pmf_structure_set(s, "rate", PMF_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
  }
  return result;
}

// Steers the open side to the rate nearest the one already fixed, so that no conversion is chosen
// where the other side allows it. If caps has no single integer rate, othercaps is left alone.
void legacyresample_fixate_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps,
                                PmfCaps *othercaps) noexcept {
  if (pmf_caps_is_empty(caps) || pmf_caps_is_empty(othercaps))
    return;
  gint rate = 0;
  if (pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "rate", &rate))
    pmf_structure_fixate_field_nearest_int(pmf_caps_get_structure(othercaps, 0), "rate", rate);
}

// The unit is one frame, a sample for each channel: 16 bits in 2 channels make 4 bytes. The
// product is formed in 64 bits, and a result that is not positive or does not fit in a guint is
// refused.
gboolean legacyresample_get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, channels = 0;
  const gboolean ok = s && pmf_structure_get_int(s, "width", &width) &&
                      pmf_structure_get_int(s, "channels", &channels);
  g_return_val_if_fail(ok, FALSE);
  const gint64 bytes = static_cast<gint64>(width) * channels / 8;
  if (bytes <= 0 || bytes > G_MAXUINT)
    return FALSE;
  *size = static_cast<guint>(bytes);
  return TRUE;
}

// Switches the element to new caps in a fixed order: drain under the old format, configure the
// state, discard its remaining history, then record rates and caps. If the new caps are rejected,
// the recorded values and the state's configuration stay as they were, though the old input has
// already been drained.
gboolean legacyresample_set_caps(PmfBaseTransform *trans, PmfCaps *incaps,
                                 PmfCaps *outcaps) noexcept {
  PmfLegacyresample *self = of_trans(trans);
  {
    MutexGuard guard(pmf::object_lock(self));
    if (!self->resample)
      return FALSE;
  }
  // False on the first call after a start, when no caps are stored, and also when the same caps
  // are set again; queued input and the timeline are then left undisturbed.
  const bool reconfigure =
      self->sinkcaps && self->srccaps &&
      !(pmf_caps_is_equal(incaps, self->sinkcaps) && pmf_caps_is_equal(outcaps, self->srccaps));
  // Input queued under the old caps goes out under them, before the new ones apply: read in
  // another format it would come out as noise.
  if (reconfigure)
    drain(self);

  gint channels = 0, inrate = 0, outrate = 0;
  {
    // Taken anew, as drain above needs the lock for itself.
    MutexGuard guard(pmf::object_lock(self));
    if (!resample_set_state_from_caps(self->resample, incaps, outcaps, &channels, &inrate,
                                      &outrate))
      return FALSE;
    // Draining leaves old samples in the filter's history; kept, they would be read in the new
    // format.
    if (reconfigure)
      resample_input_flush(self->resample);
  }
  // Frames counted at another output rate would give wrong times: the next timestamp anchors
  // anew.
  if (reconfigure && outrate != self->o_rate)
    reset_timing(self);
  // From here check_discont and answer_latency use the input rate, and do_output and anchor the
  // output rate.
  self->channels = channels;
  self->i_rate = inrate;
  self->o_rate = outrate;
  // transform_size compares against these to decide whether the element's own state applies.
  replace_caps(&self->sinkcaps, incaps);
  replace_caps(&self->srccaps, outcaps);
  return TRUE;
}

gboolean legacyresample_transform_size(PmfBaseTransform *trans, PmfPadDirection direction,
                                       PmfCaps *caps, guint size, PmfCaps *othercaps,
                                       guint *othersize) noexcept {
  PmfLegacyresample *self = of_trans(trans);
  // caps describes the side named by direction and othercaps the opposite one; from here on the
  // two are named by pad.
  PmfCaps *sinkcaps = direction == PMF_PAD_SINK ? caps : othercaps;
  PmfCaps *srccaps = direction == PMF_PAD_SINK ? othercaps : caps;
  if (size > static_cast<guint>(G_MAXINT))
    return FALSE;

  // Held for the whole calculation, because state may be the element's own and a property change
  // could alter it midway.
  MutexGuard guard(pmf::object_lock(self));
  ResampleState *state = self->resample;
  ResampleState *temporary = nullptr;
  // The element's own state knows the input already queued in it.
  if (!state || !self->sinkcaps || !self->srccaps || !pmf_caps_is_equal(sinkcaps, self->sinkcaps) ||
      !pmf_caps_is_equal(srccaps, self->srccaps)) {
    // Other caps are tried on a throwaway state with the same filter length, so a size query
    // during negotiation does not disturb the queued input. It is released on both the failing and
    // the normal path.
    temporary = resample_new();
    resample_set_filter_length(temporary, self->filter_length);
    if (!resample_set_state_from_caps(temporary, sinkcaps, srccaps, nullptr, nullptr, nullptr)) {
      resample_free(temporary);
      return FALSE;
    }
    state = temporary;
  }
  // A window that cannot be held gives size 0 instead of a failure here; do_output then reports
  // the error on the stream. A negative answer from the library is also turned into 0 below.
  const gint result = !history_fits(state) ? 0
                      : direction == PMF_PAD_SINK
                          ? resample_get_output_size_for_input(state, static_cast<gint>(size))
                          : resample_get_input_size_for_output(state, static_cast<gint>(size));
  if (temporary)
    resample_free(temporary);
  *othersize = static_cast<guint>(MAX(result, 0));
  return TRUE;
}

// Creates the state with its filter length but without format or rates, which arrive with
// set_caps. A filter length set while the element was stopped was merely stored, and takes effect
// here.
gboolean legacyresample_start(PmfBaseTransform *trans) noexcept {
  PmfLegacyresample *self = of_trans(trans);
  MutexGuard guard(pmf::object_lock(self));
  self->resample = resample_new();
  resample_set_filter_length(self->resample, self->filter_length);
  reset_timing(self);
  return TRUE;
}

// Clearing the pointer makes later drains and flushes do nothing. Dropping the stored caps makes
// the first set_caps after a restart count as a fresh configuration, not as a change with old
// input to drain.
gboolean legacyresample_stop(PmfBaseTransform *trans) noexcept {
  PmfLegacyresample *self = of_trans(trans);
  {
    MutexGuard guard(pmf::object_lock(self));
    if (self->resample) {
      resample_free(self->resample);
      self->resample = nullptr;
    }
  }
  replace_caps(&self->sinkcaps, nullptr);
  replace_caps(&self->srccaps, nullptr);
  return TRUE;
}

// Pending output is pushed before the event is handed to the parent class, so downstream gets the
// data ahead of the end of stream or the new segment they precede.
gboolean legacyresample_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfLegacyresample *self = of_trans(trans);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      drain(self, resample_input_eos);
      break;
    case PMF_EVENT_NEWSEGMENT:
      // Drained before the reset, so the last frames of the old segment still get timestamps on
      // the old timeline.
      drain(self);
      reset_timing(self);
      break;
    // A flush discards data, so the queued input is dropped here without being pushed.
    case PMF_EVENT_FLUSH_STOP: {
      MutexGuard guard(pmf::object_lock(self));
      if (self->resample)
        resample_input_flush(self->resample);
      reset_timing(self);
      break;
    }
    default:
      break;
  }
  return parent_class->event(trans, event);
}

// One input buffer passes through three steps: check_discont may push out the old stretch and
// re-anchor, the data are queued in the library, and do_output fills outbuf. The check has to come
// first, or the new samples would be drained together with the old ones and stamped on their
// timeline.
PmfFlowReturn legacyresample_transform(PmfBaseTransform *trans, PmfBuffer *inbuf,
                                       PmfBuffer *outbuf) noexcept {
  PmfLegacyresample *self = of_trans(trans);
  check_discont(self, inbuf);
  const guint size = PMF_BUFFER_SIZE(inbuf);
  if (size > 0) {
    // The library may hold input beyond this call, while inbuf belongs to the caller, so it gets a
    // copy of its own together with g_free and the pointer to release it with. An empty buffer is
    // not queued, but do_output still runs for what is already there.
    gpointer copy = g_memdup2(PMF_BUFFER_DATA(inbuf), size);
    MutexGuard guard(pmf::object_lock(self));
    resample_add_input_data(self->resample, copy, static_cast<gint>(size), g_free, copy);
  }
  return do_output(self, outbuf);
}

// --- source pad queries -------------------------------------------------------------------------

gboolean answer_latency(PmfLegacyresample *self, PmfQuery *query) {
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(self);
  guint64 frames = 0;
  // In passthrough the data skip the filter, so nothing is added. Otherwise the delay is half the
  // filter: the default of 16 taps gives 8 input frames, about 167 microseconds at 48000 Hz.
  if (!pmf_base_transform_is_passthrough(trans)) {
    MutexGuard guard(pmf::object_lock(self));
    frames = static_cast<guint64>(self->filter_length / 2);
  }
  // The upstream peer fills in the query first and this element adds its share. With no peer the
  // query is answered as it stands.
  pmf::ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(trans->sinkpad));
  if (!peer)
    return TRUE;
  if (!pmf_pad_query(peer.get(), query))
    return FALSE;
  gboolean live = FALSE;
  PmfClockTime min = 0, max = PMF_CLOCK_TIME_NONE;
  pmf_query_parse_latency(query, &live, &min, &max);
  // Before the first caps the input rate is 0, and the element's share is then taken as 0 instead
  // of dividing by it.
  const guint64 latency =
      frames != 0 && self->i_rate > 0
          ? pmf_util_uint64_scale_round(frames, PMF_SECOND, static_cast<guint64>(self->i_rate))
          : 0;
  PMF_DEBUG_OBJECT(self, "own latency %" PMF_TIME_FORMAT, PMF_TIME_ARGS(latency));
  min += latency;
  // A maximum of NONE means no limit; adding to it would turn it into an ordinary, wrong number.
  if (PMF_CLOCK_TIME_IS_VALID(max))
    max += latency;
  pmf_query_set_latency(query, live, min, max);
  return TRUE;
}

// Latency is the one query answered here; the rest go to the pad's default handler. The parent
// reference is held until the answer is done, and a pad that has lost its element answers FALSE.
gboolean legacyresample_query(PmfPad *pad, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return pmf_pad_query_default(pad, query);
  pmf::ObjectRef<PmfElement> element(kAdopt, pmf_pad_get_parent_element(pad));
  return element && answer_latency(self_of(element.get()), query);
}

// The list ends with a zero entry, so new types go before it. It is static because the caller
// receives a pointer to it.
const PmfQueryType *legacyresample_query_type(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_LATENCY, PmfQueryType(0)};
  return types;
}

// --- object -------------------------------------------------------------------------------------

void pmf_legacyresample_set_property(GObject *object, guint prop_id, const GValue *value,
                                     GParamSpec *pspec) noexcept {
  PmfLegacyresample *self = self_of(object);
  switch (prop_id) {
    case PROP_FILTER_LENGTH: {
      // Remembers, from under the lock, whether a state existed, so that the message can be posted
      // after the lock is released.
      bool running;
      {
        MutexGuard guard(pmf::object_lock(self));
        self->filter_length = g_value_get_int(value);
        running = self->resample != nullptr;
        // The new length applies at once to a live state, possibly between two steps of the
        // streaming thread. This is why the code above takes the object lock around each use of
        // the state and rechecks history_fits.
        if (running)
          resample_set_filter_length(self->resample, self->filter_length);
      }
      PMF_DEBUG_OBJECT(self, "new filter length %d", g_value_get_int(value));
      // The reported latency is derived from the filter length, so a running element announces
      // that it has to be queried again.
      if (running)
        pmf_element_post_message(PMF_ELEMENT_CAST(self),
                                 pmf_message_new_latency(PMF_OBJECT_CAST(self)));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pmf_legacyresample_get_property(GObject *object, guint prop_id, GValue *value,
                                     GParamSpec *pspec) noexcept {
  PmfLegacyresample *self = self_of(object);
  switch (prop_id) {
    case PROP_FILTER_LENGTH: {
      MutexGuard guard(pmf::object_lock(self));
      g_value_set_int(value, self->filter_length);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Runs once the last reference is gone, so no other thread can use the instance and the lock is
// not taken. It releases what stop would have, in case the element was not stopped. The parent's
// finalize comes last because the instance must not be used after it.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfLegacyresample *self = self_of(object);
  if (self->resample)
    resample_free(self->resample);
  replace_caps(&self->sinkcaps, nullptr);
  replace_caps(&self->srccaps, nullptr);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

// Runs once for each registered type; class_data is the details pointer given at registration and
// supplies the name and description that tell the types apart.
void pmf_legacyresample_class_init_trampoline(gpointer g_class, gpointer class_data) noexcept {
  const auto *details = static_cast<const PmfResampleElementDetails *>(class_data);
  auto *gobject_class = G_OBJECT_CLASS(g_class);
  auto *element_class = PMF_ELEMENT_CLASS(g_class);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(g_class);
  parent_class = PMF_BASE_TRANSFORM_CLASS(g_type_class_peek_parent(g_class));

  gobject_class->set_property = pmf_legacyresample_set_property;
  gobject_class->get_property = pmf_legacyresample_get_property;
  gobject_class->finalize = finalize;
  // As a construct property it is set on each new instance, after init, either to the caller's
  // value or to the default. A length of 0 is within the allowed range.
  g_object_class_install_property(
      gobject_class, PROP_FILTER_LENGTH,
      g_param_spec_int("filter-length", "filter length", "Length of the resample filter", 0,
                       G_MAXINT, kDefaultFilterLength,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT |
                                                G_PARAM_STATIC_STRINGS)));

  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, details->longname, "Filter/Converter/Audio",
                                       details->description,
                                       "Plumora developers <dev@plumora.invalid>");

  trans_class->transform_caps = legacyresample_transform_caps;
  trans_class->fixate_caps = legacyresample_fixate_caps;
  trans_class->transform_size = legacyresample_transform_size;
  trans_class->get_unit_size = legacyresample_get_unit_size;
  trans_class->set_caps = legacyresample_set_caps;
  trans_class->start = legacyresample_start;
  trans_class->stop = legacyresample_stop;
  trans_class->event = legacyresample_event;
  trans_class->transform = legacyresample_transform;
  // With equal caps on both sides buffers bypass the resampler, the case in which answer_latency
  // adds nothing.
  trans_class->passthrough_on_same_caps = TRUE;
}

// GLib hands over zeroed memory, so resample and both caps slots start out null, which the code
// above reads as not started and not configured. Only fields whose idle value is not zero need
// setting; need_discont is spelled out as well.
void pmf_legacyresample_init(GTypeInstance *instance,
                             gpointer) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfLegacyresample *self = self_of(instance);
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(self);
  // Upstream allocations are not proxied: the input is copied into the library anyway.
  pmf_pad_set_bufferalloc_function(trans->sinkpad, nullptr);
  self->filter_length = kDefaultFilterLength;
  self->need_discont = FALSE;
  self->prev_ts = PMF_CLOCK_TIME_NONE;
  self->prev_duration = PMF_CLOCK_TIME_NONE;
  reset_timing(self);
  // Latency is asked from downstream, so the handler sits on the source pad.
  pmf_pad_set_query_function(trans->srcpad, legacyresample_query);
  pmf_pad_set_query_type_function(trans->srcpad, legacyresample_query_type);
}

}  // namespace

// Reads and checks everything before the first write, so a FALSE return leaves the state and the
// caller's variables untouched. Format and channels come from incaps; outcaps contributes only its
// rate, since the two sides are meant to differ in nothing else. It serves both the element's own
// state and the temporary one in transform_size.
gboolean resample_set_state_from_caps(ResampleState *state, PmfCaps *incaps, PmfCaps *outcaps,
                                      gint *channels, gint *inrate, gint *outrate) {
  g_return_val_if_fail(state != nullptr && incaps != nullptr && outcaps != nullptr, FALSE);
  if (pmf_caps_is_empty(incaps) || pmf_caps_is_any(incaps) || pmf_caps_is_empty(outcaps) ||
      pmf_caps_is_any(outcaps)) {
    PMF_DEBUG("no format to read from %" PMF_PTR_FORMAT " and %" PMF_PTR_FORMAT, incaps, outcaps);
    return FALSE;
  }
  const PmfStructure *s = pmf_caps_get_structure(incaps, 0);
  ResampleFormat format = RESAMPLE_FORMAT_S16;
  if (!read_format(s, &format))
    return FALSE;
  gint my_channels = 0, my_inrate = 0, my_outrate = 0;
  if (!pmf_structure_get_int(s, "rate", &my_inrate) ||
      !pmf_structure_get_int(s, "channels", &my_channels)) {
    PMF_DEBUG("could not get input rate and channels");
    return FALSE;
  }
  if (!pmf_structure_get_int(pmf_caps_get_structure(outcaps, 0), "rate", &my_outrate)) {
    PMF_DEBUG("could not get output rate");
    return FALSE;
  }
  // Bounds the channel count so that the size of one frame fits in a gint.
  if (my_channels <= 0 || my_channels > G_MAXINT / resample_format_size(format)) {
    PMF_DEBUG("cannot handle %d channels", my_channels);
    return FALSE;
  }
  if (!rates_usable(my_inrate, my_outrate))
    return FALSE;

  // Each of the three results is optional; transform_size passes null for all of them.
  if (channels)
    *channels = my_channels;
  if (inrate)
    *inrate = my_inrate;
  if (outrate)
    *outrate = my_outrate;
  resample_set_format(state, format);
  resample_set_n_channels(state, my_channels);
  resample_set_input_rate(state, my_inrate);
  resample_set_output_rate(state, my_outrate);
  return TRUE;
}

// Registered with class data, which GLib's type macros cannot pass.
GType pmf_resample_element_register(const gchar *type_name,
                                    const PmfResampleElementDetails *details) {
  // The types differ only in name and details; sizes and init functions are shared, which is what
  // lets self_of cast without a check. The details pointer is stored, not the contents, and is
  // read when the class is first initialised, so it must stay valid after this call.
  const GTypeInfo info = {sizeof(PmfLegacyresampleClass),
                          nullptr,
                          nullptr,
                          pmf_legacyresample_class_init_trampoline,
                          nullptr,
                          details,
                          sizeof(PmfLegacyresample),
                          0,
                          pmf_legacyresample_init,
                          nullptr};
  return g_type_register_static(PMF_TYPE_BASE_TRANSFORM, g_intern_string(type_name), &info,
                                static_cast<GTypeFlags>(0));
}

GType pmf_legacyresample_get_type(void) {
  // Static because class init reads it later, after this function has returned.
  static const PmfResampleElementDetails details = {"Audio scaler", "Resample audio"};
  static gsize type_id = 0;
  // With several threads calling at once, one registers the type while the others wait for its id.
  // A nonzero type_id marks the work as done.
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, pmf_resample_element_register("PmfLegacyresample", &details));
  return type_id;
}
