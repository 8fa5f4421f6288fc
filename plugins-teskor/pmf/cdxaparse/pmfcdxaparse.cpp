// "cdxaparse": the MPEG payload of the sectors of a RIFF/CDXA file.
#include "plugins-teskor/pmf/cdxaparse/pmfcdxaparse.h"

#include <cstring>

#include "plugins-teskor/pmf/cdxaparse/vcdsector.h"

// Activating the sink pad in pull mode checks the RIFF header and starts a task on the loop
// function, which finds the next sync pattern, pulls the sector it opens and pushes the payload
// downstream. A byte seek on the source pad flushes, stores a new file position and starts the
// task again, while queries turn file positions into payload positions. The task, seeks and
// queries meet in offset, datasize and datastart, which are read and written under the object
// lock. The first sector found sets datastart, the zero point of both conversions.
PMF_DEBUG_CATEGORY(pmf_cdxa_parse_debug);
#define PMF_CAT_DEFAULT pmf_cdxa_parse_debug

using pmf::cdxaparse::kPayloadOffset;
using pmf::cdxaparse::kPayloadSize;
using pmf::cdxaparse::kSectorSize;

namespace {

constexpr guint kRiffHeaderSize = 12;
// A search block: a sector and 8 bytes, searched for a sync starting at 0 to 2348.
constexpr guint kSearchSize = kSectorSize + 8;
constexpr guint kLastSyncStart = kSearchSize - pmf::cdxaparse::kSyncSize;
// Without a sync the search moves on so that the last 11 bytes, where a sync may begin that
// ends in the next block, are searched again.
constexpr guint kSearchStep = kLastSyncStart + 1;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-cdxa"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/mpeg, systemstream = (boolean) TRUE"));

}  // namespace

G_DEFINE_TYPE(PmfCDXAParse, pmf_cdxa_parse, PMF_TYPE_ELEMENT)

gint64 pmf_cdxa_parse_convert_sink_to_src_offset(PmfCDXAParse *cdxa, gint64 offset) {
  pmf::object_lock(cdxa)->lock();
  const gint64 datastart = cdxa->datastart;
  pmf::object_lock(cdxa)->unlock();
  // Scaling by 2324/2352 spreads the sector overhead evenly, so the result is exact at sector
  // starts: with datastart 44, file position 4748 is 4704 bytes in and gives 4648, two payloads.
  // Positions before datastart count as 0.
  const gint64 src = gint64(
      pmf_util_uint64_scale_int(guint64(MAX(offset - datastart, 0)), kPayloadSize, kSectorSize));
  PMF_DEBUG_OBJECT(cdxa, "sink offset=%" G_GINT64_FORMAT ", src offset=%" G_GINT64_FORMAT, offset,
                   src);
  return src;
}

namespace {

gint64 convert_src_to_sink_offset(PmfCDXAParse *cdxa, gint64 offset)
    PMF_REQUIRES(pmf::object_lock(cdxa)) {
  // The reverse scaling: payload position 4648 becomes 4704, and a datastart of 44 makes it 4748.
  // While datastart is still -1, nothing is added.
  return gint64(pmf_util_uint64_scale_int(guint64(offset), kSectorSize, kPayloadSize)) +
         MAX(cdxa->datastart, gint64(0));
}

// Pulls |size| bytes at |offset|: OK with a buffer of all of them, UNEXPECTED for a short
// read (the end of the data), or the pull's own failure.
PmfFlowReturn pull_exact(PmfCDXAParse *cdxa, gint64 offset, guint size, PmfBuffer **buffer) {
  *buffer = NULL;
  PmfFlowReturn ret = pmf_pad_pull_range(cdxa->sinkpad, guint64(offset), size, buffer);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(cdxa, "Pull flow: %s", pmf_flow_get_name(ret));
    return ret;
  }
  // A short buffer is dropped here rather than handed on, so a caller can treat it like a failed
  // pull and has nothing to release.
  if (PMF_BUFFER_SIZE(*buffer) < size) {
    PMF_DEBUG_OBJECT(cdxa, "Short read, only got %u/%u bytes", PMF_BUFFER_SIZE(*buffer), size);
    pmf_buffer_unref(*buffer);
    *buffer = NULL;
    return PMF_FLOW_UNEXPECTED;
  }
  return PMF_FLOW_OK;
}

// The file position of the next sector's sync at or after |offset|: the search result, or
// the pull result that ended it.
PmfFlowReturn find_sector(PmfCDXAParse *cdxa, gint64 *offset) {
  for (;;) {
    PmfBuffer *block = NULL;
    // When a later round fails, |offset| keeps the distance already searched, and the caller
    // stores it as the new read position.
    const PmfFlowReturn ret = pull_exact(cdxa, *offset, kSearchSize, &block);
    if (ret != PMF_FLOW_OK)
      return ret;
    const gint sync =
        pmf::cdxaparse::find_sync(PMF_BUFFER_DATA(block), kSearchSize, kLastSyncStart);
    pmf_buffer_unref(block);
    if (sync >= 0) {
      *offset += sync;
      cdxa->bytes_skipped += sync;
      return PMF_FLOW_OK;
    }
    *offset += kSearchStep;
    cdxa->bytes_skipped += kSearchStep;
  }
}

// One pushed sector per call. Task thread.
void pmf_cdxa_parse_loop(gpointer data) noexcept {
  PmfCDXAParse *cdxa = PMF_CDXA_PARSE(data);

  // An upstream that cannot tell its size is read until a short read ends the data.
  pmf::object_lock(cdxa)->lock();
  // After a failed query datasize stays 0, so the next call asks again; once known, the size is
  // kept until the reset. The lock is let go before the query, which calls into another element.
  const bool size_known = cdxa->datasize > 0;
  pmf::object_lock(cdxa)->unlock();
  if (!size_known) {
    PmfFormat format = PMF_FORMAT_BYTES;
    gint64 size = 0;
    if (pmf_pad_query_peer_duration(cdxa->sinkpad, &format, &size) && format == PMF_FORMAT_BYTES) {
      PMF_DEBUG_OBJECT(cdxa, "Upstream size: %" G_GINT64_FORMAT, size);
      pmf::object_lock(cdxa)->lock();
      cdxa->datasize = size;
      pmf::object_lock(cdxa)->unlock();
    } else {
      PMF_DEBUG_OBJECT(cdxa, "Failed to query upstream size!");
    }
  }

  pmf::object_lock(cdxa)->lock();
  // The call works on a copy, so the lock is not held during the pulls, which may block.
  gint64 offset = cdxa->offset;
  pmf::object_lock(cdxa)->unlock();

  PmfFlowReturn ret = find_sector(cdxa, &offset);
  PmfBuffer *sector = NULL;
  if (ret == PMF_FLOW_OK) {
    bool first;
    {
      pmf::MutexGuard guard(pmf::object_lock(cdxa));
      // A seek leaves datastart alone, so only the first sector found after a reset sets it.
      first = cdxa->datastart < 0;
      if (first)
        cdxa->datastart = offset;
    }
    if (first) {
      PMF_DEBUG_OBJECT(cdxa, "datastart=0x%" G_GINT64_MODIFIER "x", offset);
      // The bytes passed over to reach the first sector, such as the rest of the RIFF headers, are
      // taken out of the count.
      cdxa->bytes_skipped = 0;
      cdxa->bytes_sent = 0;
    }
    PMF_DEBUG_OBJECT(cdxa, "pulling buffer at offset 0x%" G_GINT64_MODIFIER "x", offset);
    // The sector is pulled anew because it can run beyond the search block: a sync found at 28
    // puts the sector's end at 2380, past the block's 2360 bytes.
    ret = pull_exact(cdxa, offset, kSectorSize, &sector);
  }
  if (ret == PMF_FLOW_OK) {
    // Bytes 24 to 2347 of the sector go out; the 4 bytes after them are left behind.
    PmfBuffer *payload = pmf_buffer_create_sub(sector, kPayloadOffset, kPayloadSize);
    pmf_buffer_unref(sector);
    pmf_buffer_set_caps(payload, PMF_PAD_CAPS(cdxa->srcpad));
    // This lands 28 bytes before the sector's end, and the next search steps over them: from a
    // sync at 44 the position becomes 2368, and the next sync, at 2396, is found at 28 in the
    // block.
    offset += kPayloadSize;
    cdxa->bytes_sent += kPayloadSize;
    // Stored before the push, the position is already past this sector whatever the push returns.
    pmf::object_lock(cdxa)->lock();
    cdxa->offset = offset;
    pmf::object_lock(cdxa)->unlock();
    ret = pmf_pad_push(cdxa->srcpad, payload);
    // On OK the task keeps running, and the next sector is left to the next call.
    if (ret == PMF_FLOW_OK)
      return;
    PMF_DEBUG_OBJECT(cdxa, "Push flow: %s", pmf_flow_get_name(ret));
  } else {
    // No sector was obtained: a later run resumes where the search or the failed pull stopped.
    pmf::object_lock(cdxa)->lock();
    cdxa->offset = offset;
    pmf::object_lock(cdxa)->unlock();
  }

  // UNEXPECTED can come from a short read or from the push, and both end the stream downstream.
  // The pause below follows every result other than OK.
  if (ret == PMF_FLOW_UNEXPECTED) {
    PMF_DEBUG_OBJECT(cdxa, "Sending EOS");
    pmf_pad_push_event(cdxa->srcpad, pmf_event_new_eos());
  }
  PMF_DEBUG_OBJECT(cdxa, "Pausing");
  pmf_pad_pause_task(cdxa->sinkpad);
}

// Reads the RIFF header; FALSE after posting the wrong-type error.
bool read_riff_header(PmfCDXAParse *cdxa) {
  pmf::object_lock(cdxa)->lock();
  const gint64 offset = cdxa->offset;
  pmf::object_lock(cdxa)->unlock();
  PmfBuffer *header = NULL;
  if (pmf_pad_pull_range(cdxa->sinkpad, guint64(offset), kRiffHeaderSize, &header) != PMF_FLOW_OK)
    return true;
  bool ok = false;
  // The size test comes first because the comparisons read up to byte 11: "RIFF" at 0, a 4-byte
  // length that is not looked at, then the form type at 8.
  if (PMF_BUFFER_SIZE(header) < kRiffHeaderSize || memcmp(PMF_BUFFER_DATA(header), "RIFF", 4)) {
    PMF_ERROR_OBJECT(cdxa, "Not a RIFF file");
  } else if (memcmp(PMF_BUFFER_DATA(header) + 8, "CDXA", 4)) {
    PMF_ERROR_OBJECT(cdxa, "RIFF file does not have CDXA content");
  } else {
    ok = true;
  }
  pmf_buffer_unref(header);
  if (!ok) {
    PMF_ELEMENT_ERROR(cdxa, STREAM, WRONG_TYPE, (NULL), (NULL));
    return false;
  }
  // The first search starts at byte 12. Whatever chunk headers lie before the first sector are not
  // parsed; the sync search passes over them.
  pmf::object_lock(cdxa)->lock();
  cdxa->offset += kRiffHeaderSize;
  pmf::object_lock(cdxa)->unlock();
  return true;
}

// Reads the RIFF header before the task starts reading sectors: a file of another kind fails
// the activation.
gboolean pmf_cdxa_parse_sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfCDXAParse *cdxa = PMF_CDXA_PARSE(PMF_PAD_PARENT(pad));
  // Deactivating only ends the task; the positions are cleared by the state change to READY.
  if (!active) {
    pmf_pad_stop_task(pad);
    return TRUE;
  }
  if (!read_riff_header(cdxa))
    return FALSE;
  pmf_pad_start_task(pad, pmf_cdxa_parse_loop, cdxa);
  return TRUE;
}

gboolean pmf_cdxa_parse_sink_activate(PmfPad *pad) noexcept {
  PmfCDXAParse *cdxa = PMF_CDXA_PARSE(PMF_PAD_PARENT(pad));
  // There is no push mode to fall back on: without random access upstream the activation fails.
  if (!pmf_pad_check_pull_range(pad)) {
    PMF_DEBUG_OBJECT(cdxa, "No pull mode");
    return FALSE;
  }
  return pmf_pad_activate_pull(pad, TRUE);
}

gboolean pmf_cdxa_parse_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfCDXAParse *cdxa = PMF_CDXA_PARSE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);

  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // A byte seek is carried out here by moving the task's read position and is not passed upstream,
  // so this handler releases the event itself once its values are copied out.
  pmf_event_unref(event);
  if (format != PMF_FORMAT_BYTES) {
    PMF_DEBUG_OBJECT(cdxa, "Can only handle seek in BYTES format");
    return FALSE;
  }
  if (start_type != PMF_SEEK_TYPE_SET) {
    PMF_DEBUG_OBJECT(cdxa, "Can only handle seek from start (SEEK_TYPE_SET)");
    return FALSE;
  }
  // The conversion needs the lock for datastart, and datasize is read in the same hold. Both
  // results are in file bytes, so they can be compared directly.
  pmf::object_lock(cdxa)->lock();
  const gint64 target = convert_src_to_sink_offset(cdxa, MAX(start, gint64(0)));
  const gint64 size = cdxa->datasize;
  pmf::object_lock(cdxa)->unlock();
  PMF_DEBUG_OBJECT(cdxa, "src offset=%" G_GINT64_FORMAT ", sink offset=%" G_GINT64_FORMAT, start,
                   target);
  // Without a known size the seek is taken; a read past the end then ends the stream.
  if (size > 0 && target >= size) {
    PMF_DEBUG_OBJECT(cdxa,
                     "Invalid target offset %" G_GINT64_FORMAT ", file is only %" G_GINT64_FORMAT
                     " bytes in size",
                     target, size);
    return FALSE;
  }
  // The flush goes out in both directions before the stream lock is taken, so that a loop call
  // blocked in a pull or a push returns; waiting for the lock first could wait on that blocked
  // call. The flush ends only once the lock is held, and the new segment precedes any data from
  // the new position.
  pmf_pad_push_event(cdxa->sinkpad, pmf_event_new_flush_start());
  pmf_pad_push_event(cdxa->srcpad, pmf_event_new_flush_start());
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(cdxa->sinkpad));
  pmf_pad_push_event(cdxa->sinkpad, pmf_event_new_flush_stop());
  pmf_pad_push_event(cdxa->srcpad, pmf_event_new_flush_stop());
  pmf_pad_push_event(cdxa->srcpad,
                     pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, start, -1, 0));
  pmf::object_lock(cdxa)->lock();
  cdxa->offset = target;
  pmf::object_lock(cdxa)->unlock();
  // The flush or an earlier end of stream may have paused the task, so it is started again, after
  // the new position is in place.
  pmf_pad_start_task(cdxa->sinkpad, pmf_cdxa_parse_loop, cdxa);
  return TRUE;
}

gboolean pmf_cdxa_parse_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfCDXAParse *cdxa = PMF_CDXA_PARSE(PMF_PAD_PARENT(pad));
  // The default handler gets the answer first. Only values in bytes are then rewritten; other
  // formats go back as they came.
  if (!pmf_pad_query_default(pad, query))
    return FALSE;
  PmfFormat format;
  gint64 value;
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
    pmf_query_parse_position(query, &format, &value);
    if (format == PMF_FORMAT_BYTES)
      pmf_query_set_position(query, format, pmf_cdxa_parse_convert_sink_to_src_offset(cdxa, value));
  } else if (PMF_QUERY_TYPE(query) == PMF_QUERY_DURATION) {
    pmf_query_parse_duration(query, &format, &value);
    if (format == PMF_FORMAT_BYTES)
      pmf_query_set_duration(query, format, pmf_cdxa_parse_convert_sink_to_src_offset(cdxa, value));
  }
  return TRUE;
}

// Offset 0 sends the next activation back to the RIFF header, and datasize 0 makes the loop query
// the size again. datastart uses -1 for "not found", since 0 is itself a file position.
void reset(PmfCDXAParse *cdxa) {
  pmf::object_lock(cdxa)->lock();
  cdxa->state = PMF_CDXA_PARSE_START;
  cdxa->offset = 0;
  cdxa->datasize = 0;
  cdxa->datastart = -1;
  cdxa->bytes_skipped = 0;
  cdxa->bytes_sent = 0;
  pmf::object_lock(cdxa)->unlock();
}

PmfStateChangeReturn pmf_cdxa_parse_change_state(PmfElement *element,
                                                 PmfStateChange transition) noexcept {
  PmfCDXAParse *cdxa = PMF_CDXA_PARSE(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    cdxa->state = PMF_CDXA_PARSE_START;
  // The parent class handles the step before the reset below, so the fields are cleared only after
  // its part of PAUSED to READY is over.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_cdxa_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(cdxa);
  return ret;
}

}  // namespace

static void pmf_cdxa_parse_class_init(PmfCDXAParseClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_cdxa_parse_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "(S)VCD parser", "Codec/Parser",
                                       "Parse a .dat file from (S)VCD into raw MPEG-1",
                                       "Plumora developers");
}

static void pmf_cdxa_parse_init(PmfCDXAParse *cdxa) {
  cdxa->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_activate_function(cdxa->sinkpad, pmf_cdxa_parse_sink_activate);
  pmf_pad_set_activatepull_function(cdxa->sinkpad, pmf_cdxa_parse_sink_activate_pull);
  pmf_element_add_pad(PMF_ELEMENT(cdxa), cdxa->sinkpad);
  cdxa->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(cdxa->srcpad, pmf_cdxa_parse_src_event);
  pmf_pad_set_query_function(cdxa->srcpad, pmf_cdxa_parse_src_query);
  pmf_pad_use_fixed_caps(cdxa->srcpad);
  // The source caps never depend on the file, so they are set once here, and the loop copies them
  // from the pad to each payload.
  PmfCaps *caps = pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN, TRUE, NULL);
  pmf_pad_set_caps(cdxa->srcpad, caps);
  pmf_caps_unref(caps);
  pmf_element_add_pad(PMF_ELEMENT(cdxa), cdxa->srcpad);
  reset(cdxa);
}
