// KrlDvdSrc: DVD navigation over libdvdnav.
#include "plugins-teskor/ext/korreldvd/krldvdsrc.h"

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/video/video.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"

// Created by the type function.
PMF_DEBUG_CATEGORY(krl_dvdsrc_debug);
#define PMF_CAT_DEFAULT krl_dvdsrc_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-korrel-dvd"));

// GObject reserves property id 0, so the first real property starts at 1.
enum { PROP_0, PROP_DEVICE };

constexpr char kDefaultDevice[] = "/dev/dvd";
// One DVD logical block, 2048 bytes. It is both the size of each buffer allocated in create() and
// the factor between dvdnav's block positions and the byte positions used in seeks, queries and
// buffer offsets.
constexpr guint kBlockSize = DVD_VIDEO_LB_LEN;
// The still length that sets no time limit: wait_still() then waits without a deadline, until
// unlock(). Other lengths are taken as seconds.
constexpr int kEndlessStill = 0xff;

// Set in class_init; query() and finalize() chain up through it.
PmfBaseSrcClass *parent_class = nullptr;

// A cell's playing time (BCD hours, minutes, seconds and frames at 25 or 30 frames a second)
// in 90 kHz ticks.
gint64 playback_ticks(const dvd_time_t &t) {
  // Each nibble is one decimal digit, so 0x30 reads as 30 and not as 48.
  auto bcd = [](guint8 v) { return gint64((v >> 4) * 10 + (v & 0x0F)); };
  const gint64 seconds = bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second);
  // The top two bits of the frame byte give the rate and the low six the BCD frame count. For
  // 00:01:30 with frame byte 0x52 the rate bits are 01, so 25 a second, and the count is 12: 90 *
  // 90000 + 12 * 90000 / 25 = 8143200 ticks.
  const gint64 fps = (t.frame_u & 0xC0) == 0xC0 ? 30 : 25;
  return seconds * 90000 + bcd(t.frame_u & 0x3F) * 90000 / fps;
}

// Converts 90 kHz ticks to nanoseconds: a tick is 100000/9 ns, so 90000 ticks give 1000000000.
// Negative input, which dvdnav uses for an unknown time, becomes PMF_CLOCK_TIME_NONE, so callers
// that need a real time have to test for it.
PmfClockTime ticks_to_time(gint64 ticks) {
  return ticks < 0 ? PMF_CLOCK_TIME_NONE : pmf_util_uint64_scale(guint64(ticks), 100000, 9);
}

}  // namespace

// |lock| guards every field: the streaming thread reads the disc, queries and seeks come from
// other threads. |cond| wakes a still frame's wait on unlock.
struct _KrlDvdSrcPrivate {
  pmf::Mutex lock;
  GCond cond;
  // Read by start(), so a new value takes effect the next time the disc is opened.
  std::string device PMF_GUARDED_BY(lock) = kDefaultDevice;
  // Null while no disc is open. create(), the seeks and the queries test it under |lock| before
  // they call dvdnav.
  dvdnav_t *nav PMF_GUARDED_BY(lock) = nullptr;
  // Marks the next block pushed as discontinuous; create() clears it once a block has carried the
  // flag. Set by start(), by a seek and by a channel hop.
  bool discont PMF_GUARDED_BY(lock) = true;
  // Set on a title set change and consumed at the next cell change, where the language codes are
  // collected.
  bool need_lang_codes PMF_GUARDED_BY(lock) = false;
  // Set on a cell change or a seek and consumed at the next navigation packet, since only that
  // packet carries the time stamp the segment starts from.
  bool need_segment PMF_GUARDED_BY(lock) = false;
  // True between unlock() and unlock_stop(). create() then refuses to read and a still's wait
  // ends.
  bool flushing PMF_GUARDED_BY(lock) = false;
  // Stays -1 when the length can't be looked up; the segment is then left open-ended.
  gint64 cell_length PMF_GUARDED_BY(lock) = -1;  // the current cell's, 90 kHz
  // The title set's information, read beside the navigation for the cells' lengths.
  dvd_reader_t *reader PMF_GUARDED_BY(lock) = nullptr;
  // Opened through |reader|, so it has to be closed before it. Null outside a title set or when
  // |reader| couldn't be opened.
  ifo_handle_t *vts_ifo PMF_GUARDED_BY(lock) = nullptr;

  _KrlDvdSrcPrivate() { g_cond_init(&cond); }
  ~_KrlDvdSrcPrivate() { g_cond_clear(&cond); }
};

G_DEFINE_TYPE_WITH_PRIVATE(KrlDvdSrc, krl_dvdsrc, PMF_TYPE_PUSH_SRC)
PMF_DEFINE_CXX_PRIVATE(KrlDvdSrc, krl_dvdsrc, KrlDvdSrcPrivate)

namespace {

using pmf::korreldvd::kDvdEventName;

// Wraps |s| in a downstream custom event; the "event" field inside tells the DVD elements which
// command it is.
PmfEvent *dvd_event(PmfStructure *s) {
  return pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, s);
}

// The language codes of the title set the navigation is in: the video format and, per stream
// the program chain allows, its physical number and format.
PmfEvent *lang_codes_locked(KrlDvdSrcPrivate *priv) PMF_REQUIRES(priv->lock) {
  // Preset to 0, so that a failed resolution lookup compares as a plain mismatch below and not as
  // garbage.
  guint32 width = 0, height = 0;
  dvdnav_get_video_resolution(priv->nav, &width, &height);
  PmfStructure *s =
      pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-lang-codes", "video-widescreen",
                        G_TYPE_BOOLEAN, dvdnav_get_video_aspect(priv->nav) == 3, "video-pal-format",
                        G_TYPE_BOOLEAN, height == 576, NULL);
  // Counts only the streams that are kept, so the field names have no gaps: if the loop keeps 0
  // and 2, they become audio-0 and audio-1, with stream values 0 and 2. A reader can stop at the
  // first missing number.
  int entry = 0;
  for (int physical = 0; physical < 8; physical++) {
    const int logical = dvdnav_get_audio_logical_stream(priv->nav, guint8(physical));
    audio_attr_t attr;
    if (logical < 0 || dvdnav_get_audio_attr(priv->nav, guint8(logical), &attr) != DVDNAV_STATUS_OK)
      continue;
    // The structure is keyed by these built names; the strings are only needed for the call that
    // sets the fields and are freed right after it.
    gchar *format = g_strdup_printf("audio-%d-format", entry);
    gchar *stream = g_strdup_printf("audio-%d-stream", entry);
    pmf_structure_set(s, format, G_TYPE_INT, int(attr.audio_format), stream, G_TYPE_INT, physical,
                      NULL);
    g_free(format);
    g_free(stream);
    entry++;
  }
  // Subpictures are numbered from 0 again under their own prefix, over the 32 streams a DVD can
  // hold.
  entry = 0;
  for (int physical = 0; physical < 32; physical++) {
    const int logical = dvdnav_get_spu_logical_stream(priv->nav, guint8(physical));
    subp_attr_t attr;
    if (logical < 0 || dvdnav_get_spu_attr(priv->nav, guint8(logical), &attr) != DVDNAV_STATUS_OK)
      continue;
    gchar *format = g_strdup_printf("subpicture-%d-format", entry);
    gchar *stream = g_strdup_printf("subpicture-%d-stream", entry);
    pmf_structure_set(s, format, G_TYPE_INT, int(attr.type), stream, G_TYPE_INT, physical, NULL);
    g_free(format);
    g_free(stream);
    entry++;
  }
  return dvd_event(s);
}

// Must be called without |lock|: a push runs downstream code in this thread, which may come back
// with a query that takes the same lock. The vector is emptied so that the next round of create()
// doesn't push an event twice.
void push_events(KrlDvdSrc *src, std::vector<PmfEvent *> &events) {
  for (PmfEvent *event : events)
    pmf_pad_push_event(PMF_BASE_SRC_PAD(src), event);
  events.clear();
}

// Streaming thread: waits out a still of |seconds| (endless: until unlocked).
bool wait_still(KrlDvdSrc *src, int seconds) {
  KrlDvdSrcPrivate *priv = src->priv;
  // The still-frame events are pushed outside the lock and come in pairs: the closing one follows
  // even when the wait was interrupted, so downstream isn't left in the still state.
  pmf_pad_push_event(PMF_BASE_SRC_PAD(src), pmf_video_event_new_still_frame(TRUE));
  bool interrupted;
  {
    pmf::MutexGuard guard(&priv->lock);
    // The deadline is fixed once, on the monotonic clock that g_cond_wait_until() uses, so
    // spurious wakeups don't lengthen the still. A length of 5 gives now + 5000000 microseconds; a
    // length of 0 has already expired and ends at once.
    const gint64 end = g_get_monotonic_time() + gint64(seconds) * G_TIME_SPAN_SECOND;
    // Tested before the first wait too, so an unlock() that came between create() releasing the
    // lock and this point isn't missed.
    while (!priv->flushing) {
      if (seconds == kEndlessStill)
        g_cond_wait(&priv->cond, priv->lock.native());
      else if (!g_cond_wait_until(&priv->cond, priv->lock.native(), end))
        break;
    }
    // Taken under the same lock as the skip below. An interrupted still isn't skipped, so dvdnav
    // remains in it and reports it again on the next read.
    interrupted = priv->flushing;
    if (!interrupted)
      dvdnav_still_skip(priv->nav);
  }
  pmf_pad_push_event(PMF_BASE_SRC_PAD(src), pmf_video_event_new_still_frame(FALSE));
  return !interrupted;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *push_src, PmfBuffer **out) noexcept {
  KrlDvdSrc *src = KRL_DVD_SRC(push_src);
  KrlDvdSrcPrivate *priv = src->priv;
  std::vector<PmfEvent *> events;
  // One buffer serves all the rounds: dvdnav writes either a block or an event's structure into
  // it, and the cases below read that structure in place. It has to be dropped on every exit that
  // doesn't hand it out.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(kBlockSize);
  for (;;) {
    int event, len = 0;
    int still = -1;
    bool done = false;
    {
      pmf::MutexGuard guard(&priv->lock);
      // Checked again in each round, because unlock() can come while the lock is released between
      // rounds.
      if (priv->nav == nullptr || priv->flushing) {
        pmf_buffer_unref(buffer);
        return PMF_FLOW_WRONG_STATE;
      }
      if (dvdnav_get_next_block(priv->nav, PMF_BUFFER_DATA(buffer), &event, &len) !=
          DVDNAV_STATUS_OK) {
        PMF_ELEMENT_ERROR(src, RESOURCE, READ, (nullptr),
                          ("Could not read the DVD %s: %s", priv->device.c_str(),
                           dvdnav_err_to_string(priv->nav)));
        pmf_buffer_unref(buffer);
        return PMF_FLOW_ERROR;
      }
      switch (event) {
        case DVDNAV_NAV_PACKET:
          // Waits for a navigation packet because the start comes from its PCI. With a first time
          // stamp of 90000 and a cell of 450000 ticks, the segment runs from 1 s to 6 s.
          if (priv->need_segment) {
            priv->need_segment = false;
            // The time line of the packs starts at the cell's first VOBU; its place in the
            // title is the navigation's current time.
            pci_t *pci = dvdnav_get_current_nav_pci(priv->nav);
            // The segment ends with the cell, so that the next one follows on the time line.
            const gint64 ptm = pci ? gint64(pci->pci_gi.vobu_s_ptm) : 0;
            const PmfClockTime start = ticks_to_time(ptm);
            const gint64 stop =
                priv->cell_length > 0 ? gint64(ticks_to_time(ptm + priv->cell_length)) : -1;
            // The current time can be unknown (negative), which converts to an invalid clock time;
            // the segment then claims position 0.
            PmfClockTime position = ticks_to_time(dvdnav_get_current_time(priv->nav));
            if (!PMF_CLOCK_TIME_IS_VALID(position))
              position = 0;
            events.push_back(pmf_event_new_new_segment_full(FALSE, 1.0, 1.0, PMF_FORMAT_TIME,
                                                            gint64(start), stop, gint64(position)));
          }
          // A navigation packet is also data: it goes downstream like any other block, right after
          // the segment it caused.
          [[fallthrough]];
        case DVDNAV_BLOCK_OK: {
          guint32 pos = 0, total = 0;
          dvdnav_get_position(priv->nav, &pos, &total);
          // dvdnav counts in blocks, the buffer offset in bytes: block 10 becomes 20480.
          PMF_BUFFER_OFFSET(buffer) = guint64(pos) * kBlockSize;
          PMF_BUFFER_SIZE(buffer) = guint(len);
          if (priv->discont)
            PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
          priv->discont = false;
          done = true;
          break;
        }
        case DVDNAV_VTS_CHANGE: {
          // Only noted here and sent at the cell change that follows, when the navigation has
          // settled in a program chain whose streams can be asked for.
          priv->need_lang_codes = true;
          auto *e = reinterpret_cast<dvdnav_vts_change_event_t *>(PMF_BUFFER_DATA(buffer));
          // The old title set's information is closed first; each title set has its own, and cell
          // lengths taken from the wrong one would give wrong segment ends. Number 0 is the video
          // manager, not a title set, so nothing is opened for it.
          if (priv->vts_ifo)
            ifoClose(priv->vts_ifo);
          priv->vts_ifo =
              priv->reader && e->new_vtsN > 0 ? ifoOpen(priv->reader, e->new_vtsN) : nullptr;
          break;
        }
        case DVDNAV_CELL_CHANGE: {
          auto *e = reinterpret_cast<dvdnav_cell_change_event_t *>(PMF_BUFFER_DATA(buffer));
          // Forget the last cell's length first, so that a failed lookup leaves the segment
          // open-ended and doesn't reuse a stale end.
          priv->cell_length = -1;
          int32_t title = 0, pgcn = 0, pgn = 0;
          if (priv->vts_ifo && priv->vts_ifo->vts_pgcit &&
              dvdnav_current_title_program(priv->nav, &title, &pgcn, &pgn) == DVDNAV_STATUS_OK &&
              pgcn > 0 && pgcn <= priv->vts_ifo->vts_pgcit->nr_of_pgci_srp) {
            // Program chains and cells are numbered from 1, the arrays from 0; hence the checks
            // for > 0 and against the counts before the - 1.
            const pgc_t *pgc = priv->vts_ifo->vts_pgcit->pgci_srp[pgcn - 1].pgc;
            if (pgc && e->cellN > 0 && e->cellN <= pgc->nr_of_cells)
              priv->cell_length = playback_ticks(pgc->cell_playback[e->cellN - 1].playback_time);
          }
          // Once per title set change: later cells of the same title set don't repeat the codes.
          if (priv->need_lang_codes) {
            priv->need_lang_codes = false;
            events.push_back(lang_codes_locked(priv));
          }
          priv->need_segment = true;
          break;
        }
        case DVDNAV_AUDIO_STREAM_CHANGE: {
          auto *e = reinterpret_cast<dvdnav_audio_stream_change_event_t *>(PMF_BUFFER_DATA(buffer));
          // A negative number means there is no such stream; no selection is sent then.
          if (e->physical >= 0)
            events.push_back(dvd_event(pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING,
                                                         "dvd-set-audio-track", "physical-id",
                                                         G_TYPE_INT, e->physical, NULL)));
          break;
        }
        case DVDNAV_SPU_STREAM_CHANGE: {
          auto *e = reinterpret_cast<dvdnav_spu_stream_change_event_t *>(PMF_BUFFER_DATA(buffer));
          // A disc can map a subpicture to different streams for wide and letterboxed display, so
          // the title's aspect (3 is 16:9) decides which number counts.
          const int physical =
              dvdnav_get_video_aspect(priv->nav) == 3 ? e->physical_wide : e->physical_letterbox;
          if (physical >= 0)
            events.push_back(dvd_event(pmf_structure_new(
                kDvdEventName, "event", G_TYPE_STRING, "dvd-set-subpicture-track", "physical-id",
                G_TYPE_INT, physical & 0x1F, "forced-only", G_TYPE_BOOLEAN, FALSE, NULL)));
          break;
        }
        case DVDNAV_STILL_FRAME:
          // Only remembered here; the wait happens below, after the lock is released. -1 stands
          // for no still, since 0 is a valid length.
          still = reinterpret_cast<dvdnav_still_event_t *>(PMF_BUFFER_DATA(buffer))->length;
          break;
        case DVDNAV_WAIT:
          // dvdnav keeps returning this event until it is told to go on, so without the skip the
          // loop would spin here.
          dvdnav_wait_skip(priv->nav);
          break;
        case DVDNAV_HOP_CHANNEL:
          // The navigation jumped, so the next block doesn't continue the previous one.
          priv->discont = true;
          break;
        case DVDNAV_STOP:
          PMF_DEBUG_OBJECT(src, "end of the disc's playback");
          pmf_buffer_unref(buffer);
          buffer = nullptr;
          // Leaves the loop with a null buffer, which is returned as PMF_FLOW_UNEXPECTED, the end
          // of the stream.
          done = true;
          break;
        default:
          break;
      }
    }
    push_events(src, events);
    if (done) {
      *out = buffer;
      return buffer ? PMF_FLOW_OK : PMF_FLOW_UNEXPECTED;
    }
    // Reached only when no block was returned. After a still that ran its time, the loop reads on
    // with the same buffer.
    if (still >= 0 && !wait_still(src, still)) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_WRONG_STATE;
    }
  }
}

gboolean start(PmfBaseSrc *base) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  if (dvdnav_open(&priv->nav, priv->device.c_str()) != DVDNAV_STATUS_OK) {
    // Makes sure a failed open reads as "no disc" in the null tests elsewhere.
    priv->nav = nullptr;
    PMF_ELEMENT_ERROR(base, RESOURCE, OPEN_READ,
                      ("Could not open DVD \"%s\" for reading.", priv->device.c_str()),
                      ("libdvdnav could not open %s", priv->device.c_str()));
    return FALSE;
  }
  // A second, independent handle, used only for cell lengths. Its failure isn't an error: without
  // it no title set information is opened and the segments have no end.
  priv->reader = DVDOpen(priv->device.c_str());
  dvdnav_set_readahead_flag(priv->nav, 1);
  // Block positions then count from the start of the program chain and not of the current program,
  // so they don't fall back to 0 at each chapter.
  dvdnav_set_PGC_positioning_flag(priv->nav, 1);
  priv->discont = true;
  priv->need_lang_codes = false;
  priv->need_segment = false;
  priv->flushing = false;
  return TRUE;
}

// Shared by stop() and finalize(). Each pointer is nulled after closing, so a second call does
// nothing. The title set information goes before the reader it was opened through.
void close_locked(KrlDvdSrcPrivate *priv) PMF_REQUIRES(priv->lock) {
  if (priv->vts_ifo)
    ifoClose(priv->vts_ifo);
  priv->vts_ifo = nullptr;
  if (priv->reader)
    DVDClose(priv->reader);
  priv->reader = nullptr;
  if (priv->nav)
    dvdnav_close(priv->nav);
  priv->nav = nullptr;
}

gboolean stop(PmfBaseSrc *base) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  close_locked(priv);
  return TRUE;
}

// Called from another thread to get create() out of a still. The flag is set under |lock| before
// the broadcast, so the waiter can't check it, miss the signal and sleep on.
gboolean unlock(PmfBaseSrc *base) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->flushing = true;
  g_cond_broadcast(&priv->cond);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *base) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->flushing = false;
  return TRUE;
}

gboolean is_seekable(PmfBaseSrc *) noexcept {
  return TRUE;
}

// A time seek goes through the navigation's time search; the segment then holds the byte
// position it reached.
gboolean prepare_seek_segment(PmfBaseSrc *base, PmfEvent *seek, PmfSegment *segment) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(seek, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // A byte seek needs no navigation here; do_seek() moves the disc to the position.
  if (format == PMF_FORMAT_BYTES) {
    pmf_segment_set_seek(segment, rate, format, flags, start_type, start, stop_type, stop, nullptr);
    return TRUE;
  }
  // Only absolute, non-negative times can be given to the time search.
  if (format != PMF_FORMAT_TIME || start_type != PMF_SEEK_TYPE_SET || start < 0)
    return FALSE;
  guint32 pos = 0, total = 0;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Nanoseconds to 90 kHz ticks, the inverse of ticks_to_time(): 2 s is 2000000000 * 9 / 100000
    // = 180000. The navigation has already moved when this succeeds, and the position is read
    // under the same lock, before create() can read on.
    if (priv->nav == nullptr ||
        dvdnav_time_search(priv->nav, pmf_util_uint64_scale(guint64(start), 9, 100000)) !=
            DVDNAV_STATUS_OK)
      return FALSE;
    dvdnav_get_position(priv->nav, &pos, &total);
  }
  // The segment is rebuilt in bytes, the unit do_seek() expects: block 500 becomes 1024000, which
  // do_seek() divides back to 500. The seek's stop isn't carried over; the new segment is
  // open-ended.
  pmf_segment_init(segment, PMF_FORMAT_BYTES);
  pmf_segment_set_seek(segment, rate, PMF_FORMAT_BYTES, flags, PMF_SEEK_TYPE_SET,
                       gint64(pos) * kBlockSize, PMF_SEEK_TYPE_NONE, -1, nullptr);
  return TRUE;
}

gboolean do_seek(PmfBaseSrc *base, PmfSegment *segment) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  if (priv->nav == nullptr)
    return TRUE;  // before start: nothing to move
  // A start of 0 doesn't search, so the navigation stays where it stands, which after start() is
  // the disc's first-play chain.
  if (segment->start > 0 &&
      dvdnav_sector_search(priv->nav, segment->start / kBlockSize, SEEK_SET) != DVDNAV_STATUS_OK)
    return FALSE;
  // After a move the next block doesn't continue the last one, and the next navigation packet has
  // to open a new segment even if the cell is the same.
  priv->discont = true;
  priv->need_segment = true;
  return TRUE;
}

// Answers position and duration itself, in bytes or time, and refuses them in other formats or
// with no disc open. Other query types go to the base class, without |lock| held.
gboolean query(PmfBaseSrc *base, PmfQuery *query) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(base)->priv;
  const PmfQueryType type = PMF_QUERY_TYPE(query);
  if (type == PMF_QUERY_POSITION || type == PMF_QUERY_DURATION) {
    PmfFormat format;
    if (type == PMF_QUERY_POSITION)
      pmf_query_parse_position(query, &format, nullptr);
    else
      pmf_query_parse_duration(query, &format, nullptr);
    pmf::MutexGuard guard(&priv->lock);
    if (priv->nav == nullptr)
      return FALSE;
    if (format == PMF_FORMAT_BYTES) {
      guint32 pos = 0, total = 0;
      if (dvdnav_get_position(priv->nav, &pos, &total) != DVDNAV_STATUS_OK)
        return FALSE;
      if (type == PMF_QUERY_POSITION)
        pmf_query_set_position(query, format, gint64(pos) * kBlockSize);
      else
        pmf_query_set_duration(query, format, gint64(total) * kBlockSize);
      return TRUE;
    }
    if (format == PMF_FORMAT_TIME) {
      if (type == PMF_QUERY_POSITION) {
        const gint64 now = dvdnav_get_current_time(priv->nav);
        if (now < 0)
          return FALSE;
        pmf_query_set_position(query, format, gint64(ticks_to_time(now)));
        return TRUE;
      }
      int32_t title = 0, part = 0;
      // The duration is the current title's, so there is none to give where no title is playing,
      // as in a menu.
      if (dvdnav_current_title_info(priv->nav, &title, &part) != DVDNAV_STATUS_OK || title <= 0)
        return FALSE;
      uint64_t *times = nullptr;
      uint64_t duration = 0;
      const uint32_t parts = dvdnav_describe_title_chapters(priv->nav, title, &times, &duration);
      // dvdnav allocates the chapter list and leaves it to the caller; only the total duration is
      // of use here. It is freed before the result is checked, and free() accepts null.
      free(times);
      if (parts == 0)
        return FALSE;
      pmf_query_set_duration(query, format, gint64(ticks_to_time(gint64(duration))));
      return TRUE;
    }
    return FALSE;
  }
  return parent_class->query(base, query);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(object)->priv;
  switch (prop_id) {
    case PROP_DEVICE: {
      const gchar *device = g_value_get_string(value);
      pmf::MutexGuard guard(&priv->lock);
      // A null string goes back to the default device, since a std::string can't be built from
      // null.
      priv->device = device ? device : kDefaultDevice;
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  KrlDvdSrcPrivate *priv = KRL_DVD_SRC(object)->priv;
  switch (prop_id) {
    case PROP_DEVICE: {
      pmf::MutexGuard guard(&priv->lock);
      g_value_set_string(value, priv->device.c_str());
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  KrlDvdSrc *src = KRL_DVD_SRC(object);
  {
    // The guard needs its own block: |lock| lives in the private data, which is deleted next, and
    // must be released before that.
    pmf::MutexGuard guard(&src->priv->lock);
    close_locked(src->priv);
  }
  krl_dvdsrc_private_delete(src);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

static void krl_dvdsrc_class_init(KrlDvdSrcClass *klass) {
  // Must be set before an instance can run query() or finalize(), which call through it.
  parent_class = PMF_BASE_SRC_CLASS(krl_dvdsrc_parent_class);
  if (krl_dvdsrc_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_dvdsrc_debug, "krldvdsrc", 0, "Korrel DVD navigation source");
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "DVD device location", kDefaultDevice,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DVD navigation source", "Source/File/DVD",
                                       "Reads a DVD and follows its navigation",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->is_seekable = is_seekable;
  base_class->prepare_seek_segment = prepare_seek_segment;
  base_class->do_seek = do_seek;
  base_class->query = query;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void krl_dvdsrc_init(KrlDvdSrc *src) {
  src->priv = krl_dvdsrc_private_new(src);
  // Seek segments are kept in bytes, which is what do_seek() reads from them, although the
  // segments pushed downstream by create() are in time.
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_BYTES);
}
