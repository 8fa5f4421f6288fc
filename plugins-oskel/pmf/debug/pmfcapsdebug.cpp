// "capsdebug": logs caps negotiation crossing it, passing data through.

#include "plugins-oskel/pmf/debug/pmfcapsdebug.h"

#include <pmf/cxx/ref.h>

// Created with the type (pmf_caps_debug_get_type).
PMF_DEBUG_CATEGORY(pmf_caps_debug_debug);
#define PMF_CAT_DEFAULT pmf_caps_debug_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

// The category is created while the type is registered, so it exists before any instance can log.
G_DEFINE_TYPE_WITH_CODE(PmfCapsDebug, pmf_caps_debug, PMF_TYPE_ELEMENT,
                        PMF_DEBUG_CATEGORY_INIT(pmf_caps_debug_debug, "capsdebug", 0,
                                                "debug category for capsdebug element"))

namespace {

// Relies on the pad having been added to the element, since its parent is the only way back to the
// instance.
PmfCapsDebug *caps_debug_of(PmfPad *pad) {
  return PMF_CAPS_DEBUG(PMF_PAD_PARENT(pad));
}

// The pad on the other side of the element from |pad|.
PmfPad *other_pad(PmfCapsDebug *debug, PmfPad *pad) {
  // Anything but the source pad counts as the sink pad, which holds for an element with just these
  // two.
  return pad == debug->srcpad ? debug->sinkpad : debug->srcpad;
}

// Who calls through |pad|: a call on the source pad comes from downstream.
const char *calling_side(PmfCapsDebug *debug, PmfPad *pad) {
  return pad == debug->srcpad ? "downstream" : "upstream";
}

// Who answers a call that came through |pad|: the opposite side.
const char *answering_side(PmfCapsDebug *debug, PmfPad *pad) {
  return pad == debug->srcpad ? "upstream" : "downstream";
}

// The null case is copied to the heap as well, so the returned pointer owns and frees its string
// in the same way in both cases.
pmf::GCharPtr caps_text(const PmfCaps *caps) {
  return pmf::GCharPtr(caps != nullptr ? pmf_caps_to_string(caps) : g_strdup("NULL"));
}

// Any thread.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  PmfCapsDebug *debug = caps_debug_of(pad);
  PMF_INFO_OBJECT(debug, "%s called getcaps", calling_side(debug, pad));
  // The question crosses the element: a call on the source pad is put to the peer of the sink pad,
  // and logged as "downstream called getcaps" followed by "upstream returned ...".
  PmfCaps *caps = pmf_pad_peer_get_caps(other_pad(debug, pad));
  PMF_INFO_OBJECT(debug, "%s returned %s", answering_side(debug, pad), caps_text(caps).get());
  // A missing answer is logged as NULL but returned as ANY, so this element itself puts no
  // restriction on the caller.
  return caps != nullptr ? caps : pmf_caps_new_any();
}

// Any thread.
gboolean acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfCapsDebug *debug = caps_debug_of(pad);
  PMF_INFO_OBJECT(debug, "%s called acceptcaps with %s", calling_side(debug, pad),
                  caps_text(caps).get());
  // The verdict is that of the peer on the far side; the element adds no condition of its own.
  const gboolean accepted = pmf_pad_peer_accept_caps(other_pad(debug, pad), caps);
  PMF_INFO_OBJECT(debug, "%s returned %s", answering_side(debug, pad), accepted ? "TRUE" : "FALSE");
  return accepted;
}

// The sink pad's current caps (transfer full), or NULL. Any thread, takes the object lock.
pmf::CapsRef current_caps(PmfPad *pad) {
  PMF_OBJECT_LOCK(pad);
  // The reference is taken while the lock is held; without it, another thread could replace the
  // pad's caps and release the old ones while they are being compared.
  pmf::CapsRef caps(pmf::kNewRef, PMF_PAD_CAPS(pad));
  PMF_OBJECT_UNLOCK(pad);
  return caps;
}

// Two nulls count as the same and a null differs from any caps; pmf_caps_is_equal is reached only
// with both present.
bool same_caps(const PmfCaps *a, const PmfCaps *b) {
  if (a == nullptr || b == nullptr)
    return a == b;
  return pmf_caps_is_equal(a, b) != FALSE;
}

// Streaming thread of upstream.
PmfFlowReturn bufferalloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                          PmfBuffer **buf) noexcept {
  PmfCapsDebug *debug = caps_debug_of(pad);
  // Measured against the sink pad's caps before the request goes on, and kept so that the call and
  // its answer are logged together or not at all. A steady stream with unchanged caps therefore
  // does not fill the log with an entry per buffer.
  const bool new_caps = !same_caps(caps, current_caps(pad).get());
  if (new_caps)
    PMF_INFO_OBJECT(
        debug, "%s called bufferalloc with new caps, offset=%" G_GUINT64_FORMAT " size=%d caps=%s",
        calling_side(debug, pad), offset, static_cast<gint>(size), caps_text(caps).get());
  const PmfFlowReturn ret =
      pmf_pad_alloc_buffer_and_set_caps(debug->srcpad, offset, static_cast<gint>(size), caps, buf);
  if (new_caps)
    PMF_INFO_OBJECT(debug, "%s returned %s", answering_side(debug, pad), pmf_flow_get_name(ret));
  // Checked even when the requested caps were not new, because downstream may hand back a buffer
  // with other caps at any request. *buf is examined only after PMF_FLOW_OK.
  if (ret == PMF_FLOW_OK && *buf != nullptr && !same_caps(caps, PMF_BUFFER_CAPS(*buf)))
    PMF_INFO_OBJECT(
        debug, "%s returned from bufferalloc with different caps, requested=%s returned=%s",
        answering_side(debug, pad), caps_text(caps).get(), caps_text(PMF_BUFFER_CAPS(*buf)).get());
  return ret;
}

// Streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // The buffer is handed on with the push, so it is not released here, and downstream's flow
  // result goes back to upstream unchanged.
  return pmf_pad_push(caps_debug_of(pad)->srcpad, buffer);
}

}  // namespace

static void pmf_caps_debug_class_init(PmfCapsDebugClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Caps debug", "Generic",
                                       "Debug caps negotiation",
                                       "Plumora developers <dev@plumora.invalid>");
}

// Both pads share getcaps and acceptcaps, which tell the direction from the pad they are called
// on. Only the sink pad has bufferalloc and chain functions, as allocation requests and data
// arrive from upstream.
static void pmf_caps_debug_init(PmfCapsDebug *debug) {
  debug->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(debug->srcpad, getcaps);
  pmf_pad_set_acceptcaps_function(debug->srcpad, acceptcaps);
  pmf_element_add_pad(PMF_ELEMENT(debug), debug->srcpad);

  debug->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_getcaps_function(debug->sinkpad, getcaps);
  pmf_pad_set_acceptcaps_function(debug->sinkpad, acceptcaps);
  pmf_pad_set_bufferalloc_function(debug->sinkpad, bufferalloc);
  pmf_pad_set_chain_function(debug->sinkpad, sink_chain);
  pmf_element_add_pad(PMF_ELEMENT(debug), debug->sinkpad);
}
