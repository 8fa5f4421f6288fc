// "theoraparse": the Theora stream parser.
#include "plugins-vellam/ext/theora/pmftheoraparse.h"

#include <pmf/base/pmfstreamheader.h>

#include "plugins-vellam/ext/theora/theoraheader.h"

// Gathers a stream's header packets, then numbers and stamps its picture packets before passing
// them on. The chain function sorts packets by the top bit of their first byte: take_header
// collects headers until send_headers can set the caps and push them, while pictures go through
// the pending queue to push_pending and push_picture. The fields next_picture and last_key carry
// the numbering from packet to packet, and a gap, a flush or a new stream sets them back to
// unknown. The code that dereferences info runs only once an identification header has been
// stored, which headers_sent guarantees for pictures.
PMF_DEBUG_CATEGORY(pmf_theoraparse_debug);
#define PMF_CAT_DEFAULT pmf_theoraparse_debug

namespace {

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("video/x-theora"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-theora"));

// The header packets: identification, comment, setup.
constexpr guint kHeaders = 3;

using pmf::theora::Identification;

Identification *info_of(PmfTheoraParse *parse) {
  return static_cast<Identification *>(parse->info);
}

// The queue owns one reference per buffer, so popping a buffer here obliges the function to
// release it.
void clear_pending(PmfTheoraParse *parse) {
  while (gpointer buffer = g_queue_pop_head(&parse->pending))
    pmf_buffer_unref(static_cast<PmfBuffer *>(buffer));
}

// Returns every streaming field to the state set up at init. The headers array itself stays
// allocated, ready for the next stream.
void reset(PmfTheoraParse *parse) {
  delete info_of(parse);
  parse->info = nullptr;
  // Shrinking to zero runs the array's free function on what is left, so headers that never went
  // out are released here.
  g_ptr_array_set_size(parse->headers, 0);
  parse->headers_sent = FALSE;
  clear_pending(parse);
  parse->next_picture = -1;
  parse->last_key = -1;
  parse->discont = TRUE;
}

}  // namespace

G_DEFINE_TYPE(PmfTheoraParse, pmf_theora_parse, PMF_TYPE_ELEMENT)

namespace {

// Sets the caps and pushes the headers. Streaming thread.
PmfFlowReturn send_headers(PmfTheoraParse *parse) {
  const Identification &info = *info_of(parse);
  parse->headers_sent = TRUE;
  // A pixel aspect ratio with a zero term goes out as square pixels: 0/0 becomes 1/1, while 12/11
  // stays as it is.
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-theora", "width", G_TYPE_INT, info.width, "height", G_TYPE_INT, info.height,
      "framerate", PMF_TYPE_FRACTION, info.fps_n, info.fps_d, "pixel-aspect-ratio",
      PMF_TYPE_FRACTION, info.par_n > 0 && info.par_d > 0 ? info.par_n : 1,
      info.par_n > 0 && info.par_d > 0 ? info.par_d : 1, nullptr);
  // This needs the array complete, so it comes before the loop below, which takes the buffers out
  // of it.
  pmf_base_caps_set_streamheader(caps, reinterpret_cast<PmfBuffer *const *>(parse->headers->pdata),
                                 parse->headers->len);
  pmf_pad_set_caps(parse->srcpad, caps);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (guint i = 0; i < parse->headers->len; i++) {
    auto *header = static_cast<PmfBuffer *>(parse->headers->pdata[i]);
    // The push or the unref below uses up the reference. Without the null, emptying the array
    // afterwards would release the buffer a second time.
    parse->headers->pdata[i] = nullptr;
    header = pmf_buffer_make_metadata_writable(header);
    pmf_buffer_set_caps(header, caps);
    PMF_BUFFER_FLAG_SET(header, PMF_BUFFER_FLAG_IN_CAPS);
    PMF_BUFFER_TIMESTAMP(header) = PMF_CLOCK_TIME_NONE;
    PMF_BUFFER_OFFSET_END(header) = 0;
    // After a failed push the remaining headers are released instead of sent, and the first
    // failure is what the caller gets.
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(parse->srcpad, header);
    else
      pmf_buffer_unref(header);
  }
  g_ptr_array_set_size(parse->headers, 0);
  pmf_caps_unref(caps);
  return ret;
}

PmfClockTime picture_time(const Identification &info, gint64 picture) {
  return pmf_util_uint64_scale(guint64(picture), PMF_SECOND * guint64(info.fps_d),
                               guint64(info.fps_n));
}

// Stamps |buffer| as picture |picture| and pushes it. Streaming thread.
PmfFlowReturn push_picture(PmfTheoraParse *parse, PmfBuffer *buffer, gint64 picture) {
  const Identification &info = *info_of(parse);
  buffer = pmf_buffer_make_metadata_writable(buffer);
  // An empty packet repeats the picture before: never a key frame.
  const bool key = PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 0x40) == 0;
  // With no key frame known, the first picture stands in for one, so that the subtraction below
  // never starts from -1.
  if (key || parse->last_key < 0)
    parse->last_key = picture;
  const gint64 base = info.counts_from_one() ? 1 : 0;
  PMF_BUFFER_OFFSET(buffer) = guint64(picture);
  // The key frame's number sits above the lowest granule_shift bits, and the pictures since it are
  // counted in them. With a shift of 6, counting from one, last_key 64 and picture 67 give (65 <<
  // 6) | 3 = 4163.
  PMF_BUFFER_OFFSET_END(buffer) =
      (guint64(parse->last_key + base) << info.granule_shift) | guint64(picture - parse->last_key);
  PMF_BUFFER_TIMESTAMP(buffer) = picture_time(info, picture);
  // Taking the difference of two start times makes each picture end exactly where the next begins.
  // At 30/1 pictures 1 and 2 last 33333333 and 33333334 ns, and rounding never adds up.
  PMF_BUFFER_DURATION(buffer) = picture_time(info, picture + 1) - PMF_BUFFER_TIMESTAMP(buffer);
  if (key)
    PMF_BUFFER_FLAG_UNSET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  if (parse->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    parse->discont = FALSE;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  // Set before the push, so the numbering moves on even when downstream returns an error.
  parse->next_picture = picture + 1;
  return pmf_pad_push(parse->srcpad, buffer);
}

// Pushes the pending packets numbered from |first| on. Streaming thread.
PmfFlowReturn push_pending(PmfTheoraParse *parse, gint64 first) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  gint64 picture = first;
  while (gpointer buffer = g_queue_pop_head(&parse->pending)) {
    if (ret == PMF_FLOW_OK)
      ret = push_picture(parse, static_cast<PmfBuffer *>(buffer), picture);
    else
      pmf_buffer_unref(static_cast<PmfBuffer *>(buffer));
    picture++;
  }
  return ret;
}

// The number of the picture whose packet has the granule position |granulepos|.
gint64 picture_of(const Identification &info, guint64 granulepos) {
  const guint64 key = granulepos >> info.granule_shift;
  const guint64 since = granulepos & ((guint64(1) << info.granule_shift) - 1);
  const gint64 count = gint64(key + since);
  return info.counts_from_one() ? count - 1 : count;
}

// Takes a header packet. Streaming thread.
PmfFlowReturn take_header(PmfTheoraParse *parse, PmfBuffer *buffer) {
  const guint8 type = PMF_BUFFER_DATA(buffer)[0];
  if (type == 0x80) {
    // A new stream's identification starts the headers over.
    Identification info;
    if (!pmf::theora::parse_identification(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer),
                                           &info)) {
      // Only a warning, and ahead of the reset, so an unreadable header leaves the current
      // stream's state as it was.
      PMF_ELEMENT_WARNING(parse, STREAM, DECODE, (NULL), ("unreadable identification header"));
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
    // Must come before the new info is stored, since reset deletes info. It also drops pictures
    // still waiting from the stream before.
    reset(parse);
    parse->info = new Identification(info);
  } else if (!parse->info || parse->headers_sent) {
    PMF_WARNING_OBJECT_RATELIMITED(parse, "header packet 0x%02x out of place; dropped", type);
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  g_ptr_array_add(parse->headers, buffer);
  return parse->headers->len == kHeaders ? send_headers(parse) : PMF_FLOW_OK;
}

// Streaming thread.
PmfFlowReturn pmf_theora_parse_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *parse = PMF_THEORA_PARSE(PMF_PAD_PARENT(pad));
  // The size test comes first because an empty packet has no byte to read; it counts as a picture.
  if (PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 0x80))
    return take_header(parse, buffer);
  if (!parse->headers_sent) {
    PMF_WARNING_OBJECT_RATELIMITED(parse, "a picture before the headers; dropped");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  if (PMF_BUFFER_IS_DISCONT(buffer)) {
    // What waited cannot be numbered from what follows a gap.
    PmfFlowReturn ret = PMF_FLOW_OK;
    if (parse->next_picture >= 0)
      ret = push_pending(parse, parse->next_picture);
    else
      clear_pending(parse);
    // Forgetting the numbers makes this buffer and those after it wait for a granule position of
    // their own.
    parse->next_picture = -1;
    parse->last_key = -1;
    parse->discont = TRUE;
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  const guint64 granulepos = PMF_BUFFER_OFFSET_END(buffer);
  g_queue_push_tail(&parse->pending, buffer);
  if (granulepos == PMF_BUFFER_OFFSET_NONE) {
    // Known from the last picture out, or waiting for a position.
    if (parse->next_picture >= 0)
      return push_pending(parse, parse->next_picture);
    return PMF_FLOW_OK;
  }
  const Identification &info = *info_of(parse);
  const gint64 picture = picture_of(info, granulepos);
  // The queue already includes this buffer, which is the last of the run. Picture 10 with four
  // packets queued gives 10 - 4 + 1 = 7, so they become 7 to 10. The clamp keeps numbers from
  // going below zero.
  const gint64 first = MAX(picture - gint64(g_queue_get_length(&parse->pending)) + 1, gint64(0));
  // The position names the key frame before it: that one holds for what waited unless a key
  // frame is among them.
  const gint64 key = gint64(granulepos >> info.granule_shift) - (info.counts_from_one() ? 1 : 0);
  // If the key frame is 64 and the run starts at 66, last_key becomes 64. If the run starts at 62,
  // the key frame is among the waiting packets and push_picture finds it by its first byte.
  if (key <= first)
    parse->last_key = key;
  return push_pending(parse, first);
}

// Streaming thread.
gboolean pmf_theora_parse_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *parse = PMF_THEORA_PARSE(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    // Waiting pictures have to leave before the event does. If no number was ever known, they are
    // numbered from 0.
    case PMF_EVENT_EOS:
      if (parse->headers_sent)
        push_pending(parse, MAX(parse->next_picture, gint64(0)));
      break;
    // The info and headers_sent survive a flush, so pictures can follow without the headers being
    // repeated.
    case PMF_EVENT_FLUSH_STOP:
      clear_pending(parse);
      parse->next_picture = -1;
      parse->last_key = -1;
      parse->discont = TRUE;
      break;
    default:
      break;
  }
  return pmf_pad_push_event(parse->srcpad, event);
}

// Application thread.
PmfStateChangeReturn pmf_theora_parse_change_state(PmfElement *element,
                                                   PmfStateChange transition) noexcept {
  auto *parse = PMF_THEORA_PARSE(element);
  // The parent goes first, because the fields that reset touches belong to the streaming thread
  // until data stops flowing.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_theora_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(parse);
  return ret;
}

void pmf_theora_parse_finalize(GObject *object) {
  auto *parse = PMF_THEORA_PARSE(object);
  // Empties the headers array, so it has to run while that array still exists.
  reset(parse);
  g_ptr_array_unref(parse->headers);
  G_OBJECT_CLASS(pmf_theora_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_theora_parse_class_init(PmfTheoraParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_theora_parse_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_theora_parse_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Theora video parser", "Codec/Parser/Video",
                                       "parse raw theora streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_theora_parse_init(PmfTheoraParse *parse) {
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_pad_set_chain_function(parse->sinkpad, pmf_theora_parse_chain);
  pmf_pad_set_event_function(parse->sinkpad, pmf_theora_parse_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);

  parse->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);

  // The null check is needed because send_headers leaves null slots behind when it empties the
  // array.
  parse->headers = g_ptr_array_new_with_free_func([](gpointer buffer) noexcept {
    if (buffer)
      pmf_buffer_unref(static_cast<PmfBuffer *>(buffer));
  });
  g_queue_init(&parse->pending);
  // Set explicitly because GObject fills new instances with zeros, and 0 is a valid picture
  // number.
  parse->next_picture = -1;
  parse->last_key = -1;
  parse->discont = TRUE;
}
