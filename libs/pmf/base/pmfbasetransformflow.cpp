// PmfBaseTransform data path: QoS, the three modes, output buffers allocated through the
// source pad's peer (taking up a format change that downstream asks for), buffer allocation
// for upstream, and the push.

#include <pmf/base/pmfbasetransform_private.h>
#include <pmf/pmfpadflow_private.h>

#include <atomic>
#include <cstring>

#define PMF_CAT_DEFAULT pmf_base_transform_debug

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::kNewRef;

namespace bt = pmf::base::transform;

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// The modes, read once per buffer, without the object lock: each is one atomic flag.
struct Modes {
  bool passthrough;
  bool in_place;
  bool qos;
  bool gap_aware;
};

Modes read_modes(PmfBaseTransform *trans) {
  const PmfBaseTransformPrivate *priv = trans->priv;
  constexpr auto order = std::memory_order_acquire;
  return Modes{priv->passthrough.load(order), priv->always_in_place.load(order),
               priv->qos_enabled.load(order), priv->gap_aware.load(order)};
}

// Whether |buffer| comes too late to be worth transforming, by the last QoS report.
bool is_late(PmfBaseTransform *trans, PmfBuffer *buffer) {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return false;
  pmf::MutexGuard guard(pmf::object_lock(trans));
  const PmfClockTime earliest = trans->priv->locked.get(trans).earliest_time;
  if (trans->segment.format != PMF_FORMAT_TIME || !PMF_CLOCK_TIME_IS_VALID(earliest))
    return false;
  const gint64 running =
      pmf_segment_to_running_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  return running != -1 && static_cast<PmfClockTime>(running) <= earliest;
}

// Whether the input caps |incaps| can be transformed into |caps|.
bool can_convert_to(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *caps) {
  if (!incaps || !pmf_caps_is_fixed(caps))
    return false;
  CapsRef possible(kAdopt, bt::transform_caps(trans, PMF_PAD_SINK, incaps));
  return possible && pmf_caps_can_intersect(possible.get(), caps);
}

PmfBuffer *own_buffer(guint64 offset, guint size, PmfCaps *caps) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  PMF_BUFFER_OFFSET(buffer) = offset;
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

// Downstream answered an allocation with |newcaps| instead of |caps|: switches the output to
// them when the input converts to them and the subclass takes them, and gives the output
// size for them in |*size|. Otherwise the caps stay.
bool switch_output_caps(PmfBaseTransform *trans, PmfBuffer *input, PmfCaps *caps, PmfCaps *newcaps,
                        guint *size) {
  CapsRef incaps(kAdopt, pmf_pad_get_negotiated_caps(trans->sinkpad));
  if (!can_convert_to(trans, incaps.get(), newcaps)) {
    PMF_DEBUG_OBJECT(trans, "downstream asks for %P, which the input cannot become", newcaps);
    return false;
  }
  guint newsize = 0;
  if (!bt::transform_size(trans, PMF_PAD_SINK, incaps.get(), PMF_BUFFER_SIZE(input), newcaps,
                          &newsize) ||
      !bt::configure_caps(trans, incaps.get(), newcaps)) {
    bt::configure_caps(trans, incaps.get(), caps);
    return false;
  }
  if (!pmf_pad_set_caps(trans->srcpad, newcaps)) {
    bt::configure_caps(trans, incaps.get(), caps);
    return false;
  }
  PMF_DEBUG_OBJECT(trans, "output switched to %P as downstream asked", newcaps);
  *size = newsize;
  return true;
}

// An output buffer of |size| bytes with |caps| from the source pad's peer. In copying mode a
// different format that downstream answers with is taken up when possible; |*buf| then has
// the new caps and the size that goes with them.
PmfFlowReturn alloc_output(PmfBaseTransform *trans, PmfBuffer *input, guint size, PmfCaps *caps,
                           bool may_switch, PmfBuffer **buf) {
  const guint64 offset = PMF_BUFFER_OFFSET(input);
  PmfBuffer *out = nullptr;
  PmfFlowReturn ret =
      pmf_pad_alloc_buffer(trans->srcpad, offset, static_cast<gint>(size), caps, &out);
  if (ret == PMF_FLOW_NOT_LINKED) {
    // Nothing downstream to ask; the push will tell.
    *buf = own_buffer(offset, size, caps);
    return PMF_FLOW_OK;
  }
  if (ret != PMF_FLOW_OK)
    return ret;
  PmfCaps *newcaps = PMF_BUFFER_CAPS(out);
  if (caps && newcaps && !pmf_caps_is_equal(caps, newcaps)) {
    guint newsize = size;
    CapsRef wanted(kNewRef, newcaps);
    if (!may_switch || !switch_output_caps(trans, input, caps, wanted.get(), &newsize)) {
      pmf_buffer_unref(out);
      *buf = own_buffer(offset, size, caps);
      return PMF_FLOW_OK;
    }
    if (PMF_BUFFER_SIZE(out) < newsize) {
      pmf_buffer_unref(out);
      out = own_buffer(offset, newsize, wanted.get());
    }
    size = newsize;
  }
  if (PMF_BUFFER_SIZE(out) < size) {
    PMF_DEBUG_OBJECT(trans, "downstream gave %u bytes for %u", PMF_BUFFER_SIZE(out), size);
    pmf_buffer_unref(out);
    out = own_buffer(offset, size, caps);
  }
  *buf = out;
  return PMF_FLOW_OK;
}

// The buffer that in-place mode works on: |input| itself (its reference taken over) when it
// is writable, otherwise a copy in a buffer from downstream.
PmfFlowReturn in_place_buffer(PmfBaseTransform *trans, BufferRef &input, PmfCaps *caps,
                              PmfBuffer **buf) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  if (klass->prepare_output_buffer) {
    PmfFlowReturn ret = klass->prepare_output_buffer(
        trans, input.get(), static_cast<gint>(PMF_BUFFER_SIZE(input.get())), caps, buf);
    if (ret != PMF_FLOW_OK)
      return ret;
    if (*buf == input.get())
      input.reset();  // the subclass returned the input: keep one reference only
    *buf = pmf_buffer_make_writable(*buf);
    return PMF_FLOW_OK;
  }
  if (pmf_buffer_is_writable(input.get())) {
    *buf = input.release();
    // The frame goes on with the output caps (they differ where the element changes only a
    // field such as the frame rate).
    if (caps && PMF_BUFFER_CAPS(*buf) != caps)
      pmf_buffer_set_caps(*buf, caps);
    return PMF_FLOW_OK;
  }
  const guint size = PMF_BUFFER_SIZE(input.get());
  PmfFlowReturn ret = alloc_output(trans, input.get(), size, caps, false, buf);
  if (ret != PMF_FLOW_OK)
    return ret;
  std::memcpy(PMF_BUFFER_DATA(*buf), PMF_BUFFER_DATA(input.get()), size);
  PMF_BUFFER_SIZE(*buf) = size;
  pmf_buffer_copy_metadata(*buf, input.get(),
                           PmfBufferCopyFlags(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS));
  return PMF_FLOW_OK;
}

// The output buffer for copying mode, sized for the output caps, with the input's metadata.
PmfFlowReturn copy_buffer(PmfBaseTransform *trans, PmfBuffer *input, PmfCaps *caps,
                          PmfBuffer **buf) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  CapsRef incaps(kAdopt, pmf_pad_get_negotiated_caps(trans->sinkpad));
  guint size = PMF_BUFFER_SIZE(input);
  if (incaps && caps && !bt::transform_size(trans, PMF_PAD_SINK, incaps.get(), size, caps, &size)) {
    PMF_ELEMENT_ERROR(
        trans, STREAM, FORMAT, (nullptr),
        ("could not work out the output size for %u input bytes", PMF_BUFFER_SIZE(input)));
    return PMF_FLOW_ERROR;
  }
  PmfFlowReturn ret =
      klass->prepare_output_buffer
          ? klass->prepare_output_buffer(trans, input, static_cast<gint>(size), caps, buf)
          : alloc_output(trans, input, size, caps, true, buf);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (*buf != input) {
    *buf = pmf_buffer_make_metadata_writable(*buf);
    pmf_buffer_copy_metadata(
        *buf, input, PmfBufferCopyFlags(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS));
  }
  return PMF_FLOW_OK;
}

// Runs the subclass on |input| in place or copying, as |modes| say; the result to push is in
// |*out|.
PmfFlowReturn run_transform(PmfBaseTransform *trans, Modes modes, BufferRef input, BufferRef &out) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  CapsRef outcaps(kAdopt, pmf_pad_get_negotiated_caps(trans->srcpad));
  PmfBuffer *buf = nullptr;
  if (modes.in_place) {
    PmfFlowReturn ret = in_place_buffer(trans, input, outcaps.get(), &buf);
    if (ret != PMF_FLOW_OK)
      return ret;
    out.reset(buf);
    return klass->transform_ip(trans, buf);
  }
  if (!klass->transform) {
    PMF_ELEMENT_ERROR(trans, CORE, NOT_IMPLEMENTED, (nullptr),
                      ("the element has no transform function for copying mode"));
    return PMF_FLOW_ERROR;
  }
  PmfFlowReturn ret = copy_buffer(trans, input.get(), outcaps.get(), &buf);
  if (ret != PMF_FLOW_OK)
    return ret;
  out.reset(buf);
  if (buf == input.get())
    return klass->transform_ip ? klass->transform_ip(trans, buf) : PMF_FLOW_OK;
  return klass->transform(trans, input.get(), buf);
}

// Marks what goes out: the discontinuity after dropped buffers, the GAP flag of buffers the
// subclass wrote without knowing about gaps (|unaware_of_gaps|), and the end of the output so
// far.
[[gnu::always_inline]] inline PmfBuffer *finish_output(PmfBaseTransform *trans, PmfBuffer *out,
                                                       bool unaware_of_gaps) {
  PmfBaseTransformPrivate *priv = trans->priv;
  const bool clear_gap = unaware_of_gaps && PMF_BUFFER_FLAG_IS_SET(out, PMF_BUFFER_FLAG_GAP);
  if (priv->discont || clear_gap) {
    out = pmf_buffer_make_metadata_writable(out);
    if (priv->discont)
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    if (clear_gap)
      PMF_BUFFER_FLAG_UNSET(out, PMF_BUFFER_FLAG_GAP);
    priv->discont = false;
  }
  // The position for queries, without the object lock: only this thread writes the segment
  // (its events come this way; a reset at start or flush happens while no buffer flows), so
  // reading its format here needs none, and the two positions are stored atomically for the
  // query, which reads them so from any thread.
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(out);
  if (PMF_CLOCK_TIME_IS_VALID(timestamp) && trans->segment.format == PMF_FORMAT_TIME) {
    std::atomic_ref<gint64>(trans->segment.last_stop)
        .store(static_cast<gint64>(timestamp), std::memory_order_relaxed);
    priv->last_stop_out.store(
        PMF_BUFFER_DURATION_IS_VALID(out) ? timestamp + PMF_BUFFER_DURATION(out) : timestamp,
        std::memory_order_relaxed);
  }
  return out;
}

// What the subclass made of an input buffer: the buffer to push when |ret| is OK.
struct Outcome {
  PmfFlowReturn ret;
  PmfBuffer *out;
};

// A buffer the subclass did not pass on: |ret| from it, DROPPED when it dropped the buffer.
Outcome not_passed(PmfBaseTransform *trans, PmfFlowReturn ret) {
  if (ret == PMF_BASE_TRANSFORM_FLOW_DROPPED)
    PMF_LOG_OBJECT(trans, "the subclass dropped the buffer");
  else
    PMF_DEBUG_OBJECT(trans, "transform failed: %s", pmf_flow_get_name(ret));
  return {ret, nullptr};
}

// What the chain answers for a buffer that did not go on: a drop is no failure upstream.
PmfFlowReturn flow_of_unpushed(PmfFlowReturn ret) {
  return ret == PMF_BASE_TRANSFORM_FLOW_DROPPED ? PMF_FLOW_OK : ret;
}

// Whether buffers pass through without QoS, as most buffers of most filters do: one look at
// two of the modes, for every buffer.
bool passes_plainly(PmfBaseTransform *trans) {
  const PmfBaseTransformPrivate *priv = trans->priv;
  return priv->passthrough.load(std::memory_order_acquire) &&
         !priv->qos_enabled.load(std::memory_order_acquire);
}

// A buffer in passthrough mode: the subclass looks at it, and it goes on as it is.
[[gnu::always_inline]] inline Outcome pass_through(PmfBaseTransform *trans, PmfBuffer *buffer) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  if (klass->transform_ip) {
    if (PmfFlowReturn ret = klass->transform_ip(trans, buffer); G_UNLIKELY(ret != PMF_FLOW_OK)) {
      pmf_buffer_unref(buffer);
      return not_passed(trans, ret);
    }
  }
  return {PMF_FLOW_OK, finish_output(trans, buffer, false)};
}

// Takes |buffer| through QoS and the subclass in the current mode.
[[gnu::noinline]] Outcome process(PmfBaseTransform *trans, PmfBuffer *buffer) {
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans);
  BufferRef input(kAdopt, buffer);
  const Modes modes = read_modes(trans);

  if (modes.qos && is_late(trans, input.get())) {
    PMF_DEBUG_OBJECT(trans, "dropping late buffer at %" G_GUINT64_FORMAT,
                     PMF_BUFFER_TIMESTAMP(input.get()));
    trans->priv->discont = true;
    return {PMF_BASE_TRANSFORM_FLOW_DROPPED, nullptr};
  }
  if (!trans->priv->negotiated && !modes.passthrough && klass->set_caps) {
    PMF_WARNING_OBJECT(trans, "buffer arrived before caps were negotiated");
    return {PMF_FLOW_NOT_NEGOTIATED, nullptr};
  }

  if (modes.passthrough)
    return pass_through(trans, input.release());

  BufferRef out;
  PmfFlowReturn ret = run_transform(trans, modes, std::move(input), out);
  if (ret != PMF_FLOW_OK)
    return not_passed(trans, ret);
  // The subclass wrote the output: a GAP flag it left on unaware of gaps would be wrong.
  return {PMF_FLOW_OK, finish_output(trans, out.release(), !modes.gap_aware)};
}

}  // namespace

namespace pmf::base::transform {

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfBaseTransform *trans = of_pad(pad);
  if (PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_GET_CLASS(trans); klass->before_transform)
    klass->before_transform(trans, buffer);
  // Nothing is left to do here once the buffer is pushed: the push takes this call's place
  // on the stack, so that a chain of filters costs one frame per element.
  if (G_LIKELY(passes_plainly(trans))) {
    const Outcome outcome = pass_through(trans, buffer);
    // The buffer passed through is the one a checked push or chain brought.
    if (G_LIKELY(outcome.ret == PMF_FLOW_OK))
      return pmf::detail::pad_push_unchecked(trans->srcpad, outcome.out);
    return flow_of_unpushed(outcome.ret);
  }
  const Outcome outcome = process(trans, buffer);
  if (outcome.ret != PMF_FLOW_OK)
    return flow_of_unpushed(outcome.ret);
  return pmf_pad_push(trans->srcpad, outcome.out);
}

PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  PmfBaseTransform *trans = of_pad(pad);
  *buf = nullptr;
  if (!pmf_base_transform_is_passthrough(trans))
    return PMF_FLOW_OK;  // the input is ours to keep or copy: any plain buffer does
  // Passthrough hands upstream's buffers on: let downstream provide them.
  PmfFlowReturn ret =
      pmf_pad_alloc_buffer(trans->srcpad, offset, static_cast<gint>(size), caps, buf);
  if (ret == PMF_FLOW_NOT_LINKED) {
    *buf = nullptr;
    return PMF_FLOW_OK;
  }
  if (ret != PMF_FLOW_OK || !*buf)
    return ret;
  PmfCaps *newcaps = PMF_BUFFER_CAPS(*buf);
  if (newcaps && caps && !pmf_caps_is_equal(newcaps, caps) &&
      !pmf_pad_accept_caps(trans->sinkpad, newcaps)) {
    // Downstream asks for a format this element cannot take in: not upstream's concern.
    pmf_buffer_unref(*buf);
    *buf = nullptr;
  }
  return PMF_FLOW_OK;
}

}  // namespace pmf::base::transform
