// "flactag": the FLAC comment retagger.
#include "plugins-oskel/ext/flac/pmfflactag.h"

#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>

// Rewrites the metadata at the head of a FLAC stream and then gets out of the way. The chain
// function queues input in the adapter and calls read_metadata, which moves whole blocks into the
// metadata array and sends the comment block through append_comment. After the last block,
// send_metadata pushes the array as one buffer, then whatever audio was queued behind it, and sets
// passing. From then on the chain function pushes input straight on. reset returns all of this to
// the start, so one element can handle stream after stream.
PMF_DEBUG_CATEGORY(pmf_flactag_debug);
#define PMF_CAT_DEFAULT pmf_flactag_debug

namespace {

PmfStaticPadTemplate sink_factory =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-flac"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-flac"));

constexpr guint8 kMarker[] = {'f', 'L', 'a', 'C'};
constexpr guint kBlockHeaderSize = 4;
// The top bit of a block's first byte marks the last metadata block and the low seven bits hold
// the type, so a final comment block starts with 0x84 and any other with 0x04.
constexpr guint8 kLastBlock = 0x80;
constexpr guint8 kCommentBlock = 4;

}  // namespace

// The tag-setter interface needs no init function here. append_comment and the event handler both
// work on the list it keeps for the element.
G_DEFINE_TYPE_WITH_CODE(PmfFlacTag, pmf_flac_tag, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

// Appends a comment block, flagged last or not, of the tags set merged with |old| (the record of
// |size| bytes at |old|, may be NULL). Streaming thread.
void append_comment(PmfFlacTag *tag, const guint8 *old, guint size, bool last) {
  gchar *vendor = nullptr;
  // The vendor string is read out of the old block so that it can be written back below. Without
  // an old block it stays NULL.
  PmfTagList *old_tags =
      old ? pmf_tag_list_from_vorbiscomment(old, size, nullptr, 0, &vendor) : nullptr;
  PmfTagSetter *setter = PMF_TAG_SETTER(tag);
  PmfTagList *merged = pmf_tag_list_merge(pmf_tag_setter_get_tag_list(setter), old_tags,
                                          pmf_tag_setter_get_tag_merge_mode(setter));
  // The merge gives NULL when there is nothing to merge, yet a block must still be written, so an
  // empty list stands in.
  if (!merged)
    merged = pmf_tag_list_new();
  PmfBuffer *record = pmf_tag_list_to_vorbiscomment_buffer(merged, nullptr, 0, vendor);
  // FLAC's comment block has no framing byte at its end.
  const guint length = PMF_BUFFER_SIZE(record) - 1;
  // The length is 24 bits, big-endian, and leaves out these four header bytes: 300 is written as
  // 0, 1, 44.
  const guint8 header[kBlockHeaderSize] = {guint8((last ? kLastBlock : 0) | kCommentBlock),
                                           guint8(length >> 16), guint8(length >> 8),
                                           guint8(length)};
  g_byte_array_append(tag->metadata, header, kBlockHeaderSize);
  g_byte_array_append(tag->metadata, PMF_BUFFER_DATA(record), length);
  pmf_buffer_unref(record);
  pmf_tag_list_free(merged);
  if (old_tags)
    pmf_tag_list_free(old_tags);
  g_free(vendor);
  // Set for an added block as well as for a rewritten one. Any later comment block is then copied
  // unchanged.
  tag->comment_seen = TRUE;
}

// Pushes the rewritten metadata, then what is queued after it. Streaming thread.
PmfFlowReturn send_metadata(PmfFlacTag *tag) {
  tag->passing = TRUE;
  PmfCaps *caps = pmf_caps_from_string("audio/x-flac");
  pmf_pad_set_caps(tag->srcpad, caps);
  pmf_caps_unref(caps);
  PmfBuffer *out = pmf_buffer_new_and_alloc(tag->metadata->len);
  memcpy(PMF_BUFFER_DATA(out), tag->metadata->data, tag->metadata->len);
  // The array has been copied into the buffer, so it can be emptied for the next stream.
  g_byte_array_set_size(tag->metadata, 0);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(tag->srcpad));
  PmfFlowReturn ret = pmf_pad_push(tag->srcpad, out);
  // The last metadata block is already flushed, so what remains is the audio that arrived in the
  // same input buffers. It must go out before the chain function pushes anything newer, or the
  // stream would be out of order.
  const guint rest = pmf_adapter_available(tag->adapter);
  if (ret == PMF_FLOW_OK && rest > 0) {
    PmfBuffer *tail = pmf_adapter_take_buffer(tag->adapter, rest);
    tail = pmf_buffer_make_metadata_writable(tail);
    pmf_buffer_set_caps(tail, PMF_PAD_CAPS(tag->srcpad));
    ret = pmf_pad_push(tag->srcpad, tail);
  }
  // When the first push fails the tail is never taken, so it is dropped here, and the push's
  // result goes back upstream.
  pmf_adapter_clear(tag->adapter);
  return ret;
}

// Reads the metadata blocks queued; pushes them all once the last came. Streaming thread.
PmfFlowReturn read_metadata(PmfFlacTag *tag) {
  // The marker is checked once per stream. With fewer than four bytes queued nothing is consumed,
  // and the next buffer tries again.
  if (!tag->marker_seen) {
    if (pmf_adapter_available(tag->adapter) < sizeof kMarker)
      return PMF_FLOW_OK;
    if (memcmp(pmf_adapter_peek(tag->adapter, sizeof kMarker), kMarker, sizeof kMarker) != 0) {
      PMF_ELEMENT_ERROR(tag, STREAM, WRONG_TYPE, (NULL), ("no FLAC stream: the marker is missing"));
      return PMF_FLOW_ERROR;
    }
    pmf_adapter_flush(tag->adapter, sizeof kMarker);
    g_byte_array_append(tag->metadata, kMarker, sizeof kMarker);
    tag->marker_seen = TRUE;
  }
  while (pmf_adapter_available(tag->adapter) >= kBlockHeaderSize) {
    const guint8 *header = pmf_adapter_peek(tag->adapter, kBlockHeaderSize);
    // Everything needed is copied out of the header now, because the second peek below may
    // invalidate this pointer.
    const bool last = (header[0] & kLastBlock) != 0;
    const guint8 type = header[0] & 0x7F;
    const guint length = (guint(header[1]) << 16) | (guint(header[2]) << 8) | header[3];
    // A block is handled only when complete. A STREAMINFO block of 34 bytes waits for 38; until
    // then its header stays queued and is parsed again on the next call.
    if (pmf_adapter_available(tag->adapter) < kBlockHeaderSize + length)
      return PMF_FLOW_OK;
    const guint8 *block = pmf_adapter_peek(tag->adapter, kBlockHeaderSize + length);
    if (type == kCommentBlock && !tag->comment_seen) {
      append_comment(tag, block + kBlockHeaderSize, length, last);
    } else {
      // Other blocks are copied with their header. If this one is last and no comment came, its
      // last flag is cleared in the copy: after the marker and a 34-byte block the array holds 42
      // bytes, so the flag byte is at 42 - 4 - 34 = 4.
      g_byte_array_append(tag->metadata, block, kBlockHeaderSize + length);
      if (last && !tag->comment_seen) {
        // No comment block: one goes after the last, which is no longer last.
        tag->metadata->data[tag->metadata->len - kBlockHeaderSize - length] &= ~kLastBlock;
        append_comment(tag, nullptr, 0, true);
      }
    }
    // The block pointer refers to the adapter's memory, so the flush has to come after the block
    // was copied or parsed.
    pmf_adapter_flush(tag->adapter, kBlockHeaderSize + length);
    if (last)
      return send_metadata(tag);
  }
  return PMF_FLOW_OK;
}

// Streaming thread.
PmfFlowReturn pmf_flac_tag_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *tag = PMF_FLAC_TAG(PMF_PAD_PARENT(pad));
  if (tag->passing) {
    // The buffer may be shared with others, so its metadata is made writable before the caps
    // change. The bytes themselves are not touched.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(tag->srcpad));
    return pmf_pad_push(tag->srcpad, buffer);
  }
  pmf_adapter_push(tag->adapter, buffer);
  return read_metadata(tag);
}

// Streaming thread.
gboolean pmf_flac_tag_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *tag = PMF_FLAC_TAG(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    // Until passing is set nothing has been pushed, so an end here means the metadata never
    // completed. The event still goes downstream after the error.
    case PMF_EVENT_EOS:
      if (!tag->passing)
        PMF_ELEMENT_ERROR(tag, STREAM, DECODE, (NULL), ("the stream ends within its metadata"));
      break;
    case PMF_EVENT_TAG: {
      PmfTagList *list = nullptr;
      pmf_event_parse_tag(event, &list);
      // Tags are gathered in the setter's list, which append_comment reads when it writes the
      // block. The event itself is forwarded too.
      pmf_tag_setter_merge_tags(PMF_TAG_SETTER(tag), list,
                                pmf_tag_setter_get_tag_merge_mode(PMF_TAG_SETTER(tag)));
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(tag->srcpad, event);
}

// Empties the adapter and the array but keeps both objects, which live as long as the element.
void reset(PmfFlacTag *tag) {
  pmf_adapter_clear(tag->adapter);
  g_byte_array_set_size(tag->metadata, 0);
  tag->marker_seen = tag->comment_seen = tag->passing = FALSE;
}

// Application thread.
PmfStateChangeReturn pmf_flac_tag_change_state(PmfElement *element,
                                               PmfStateChange transition) noexcept {
  auto *tag = PMF_FLAC_TAG(element);
  // Runs before the parent's change, so the first buffer finds clean state. The setter's tags are
  // left alone, since the application may have set them before starting.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(tag);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_flac_tag_parent_class)->change_state(element, transition);
  // Cleared after the parent's change, once data has stopped. The tags go too, so they do not leak
  // into the next stream.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    reset(tag);
    pmf_tag_setter_reset_tags(PMF_TAG_SETTER(tag));
  }
  return ret;
}

// Releases what the instance init created. The pads belong to the element, and the parent's
// finalize comes last because it frees the instance.
void pmf_flac_tag_finalize(GObject *object) {
  auto *tag = PMF_FLAC_TAG(object);
  g_object_unref(tag->adapter);
  g_byte_array_unref(tag->metadata);
  G_OBJECT_CLASS(pmf_flac_tag_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flac_tag_class_init(PmfFlacTagClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_flac_tag_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_flac_tag_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_set_details_simple(element_class, "FLAC tagger", "Formatter/Metadata",
                                       "Rewrites the Vorbis comment block of FLAC streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_flac_tag_init(PmfFlacTag *tag) {
  tag->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_pad_set_chain_function(tag->sinkpad, pmf_flac_tag_chain);
  pmf_pad_set_event_function(tag->sinkpad, pmf_flac_tag_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(tag), tag->sinkpad);

  tag->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  // The source pad's caps are fixed to what send_metadata sets on it.
  pmf_pad_use_fixed_caps(tag->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(tag), tag->srcpad);

  tag->adapter = pmf_adapter_new();
  tag->metadata = g_byte_array_new();
}
