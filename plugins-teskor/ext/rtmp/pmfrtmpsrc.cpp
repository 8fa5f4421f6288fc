// "rtmpsrc": the FLV bytes of an RTMP stream.

#include "plugins-teskor/ext/rtmp/pmfrtmpsrc.h"

#include <sys/socket.h>

#include <string>

#include "plugins-teskor/ext/rtmp/rtmpconnection.h"

// Reads an RTMP stream through librtmp and pushes its FLV bytes in buffers of up to 4096 bytes.
// Start copies the location and connects at once; create then does one blocking read per buffer,
// which unlock ends by shutting the socket down. A seek closes the connection and opens another at
// the wanted time, so start and do_seek share connect. The object lock guards the location and the
// duration, which other threads may set or ask for.
PMF_DEBUG_CATEGORY(pmf_rtmp_src_debug);
#define PMF_CAT_DEFAULT pmf_rtmp_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_LOCATION };

constexpr guint kReadSize = 4096;

}  // namespace

G_DEFINE_TYPE(PmfRTMPSrc, pmf_rtmp_src, PMF_TYPE_PUSH_SRC)

namespace {

RTMP *rtmp_of(PmfRTMPSrc *src) {
  return static_cast<RTMP *>(src->rtmp);
}

// Closes before freeing the URL, because librtmp keeps pointers into that string. Harmless when
// nothing is connected, as both steps accept NULL.
void disconnect(PmfRTMPSrc *src) {
  pmf::rtmp::close_connection(rtmp_of(src));
  src->rtmp = nullptr;
  g_free(src->url);
  src->url = nullptr;
}

// State-change thread, or a seek's with the stream lock held: plays the started location
// from |start_ms|; false with an error posted when it cannot.
bool connect(PmfRTMPSrc *src, gint64 start_ms) {
  // The old connection goes first, so a failure below leaves rtmp null, which create and do_seek
  // test for.
  disconnect(src);
  // librtmp cuts the URL it parses: each connection gets a fresh copy.
  src->url = g_strdup(src->started_location);
  std::string error;
  src->rtmp = pmf::rtmp::open_connection(src->url, false, &error, int(start_ms));
  if (src->rtmp == nullptr) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("%s", error.c_str()),
                      ("location \"%s\"", src->started_location));
    return false;
  }
  src->start_ms = start_ms;
  // Tells do_seek that this connection still stands at start_ms, with nothing taken from it.
  src->read_any = FALSE;
  return true;
}

// State-change thread.
gboolean stop(PmfBaseSrc *bsrc) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(bsrc);
  disconnect(src);
  g_free(src->started_location);
  src->started_location = nullptr;
  pmf::object_lock(src)->lock();
  // The next start may play another stream, so the old duration must not answer its queries.
  src->duration = -1;
  pmf::object_lock(src)->unlock();
  return TRUE;
}

// State-change thread.
gboolean start(PmfBaseSrc *bsrc) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(bsrc);
  pmf::object_lock(src)->lock();
  // A copy, so that seeks reconnect to the stream that was started even if the property has
  // changed since.
  src->started_location = g_strdup(src->location);
  pmf::object_lock(src)->unlock();
  if (src->started_location == nullptr || src->started_location[0] == '\0') {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No location given"), (NULL));
    // Gives back the copy made above; after a failed connect it also frees the URL.
    stop(bsrc);
    return FALSE;
  }
  if (!connect(src, 0)) {
    stop(bsrc);
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *psrc, PmfBuffer **buf) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(psrc);
  // A seek that could not connect again has posted its error.
  if (src->rtmp == nullptr)
    return PMF_FLOW_ERROR;
  PmfBuffer *out = pmf_buffer_new_and_alloc(kReadSize);
  pmf::rtmp::SigpipeBlock no_sigpipe;  // reads answer the server's pings
  const int n =
      RTMP_Read(rtmp_of(src), reinterpret_cast<char *>(PMF_BUFFER_DATA(out)), int(kReadSize));
  // The server's metadata says it: a duration past what nanoseconds hold is none.
  const double duration = RTMP_GetDuration(rtmp_of(src));
  // The upper bound keeps the conversion to gint64 from overflowing: about 9.2 billion seconds
  // fit. A duration of 3.5 becomes 3500000000, while zero or less leaves the stored value alone.
  if (duration > 0 && duration < double(G_MAXINT64 / PMF_SECOND)) {
    pmf::object_lock(src)->lock();
    src->duration = gint64(duration * PMF_SECOND);
    pmf::object_lock(src)->unlock();
  }
  if (n <= 0) {
    pmf_buffer_unref(out);
    // A closed or timed-out connection ends the stream normally, as does a read of zero bytes. A
    // negative result on a connection that still stands is reported as an error.
    if (n == 0 || !RTMP_IsConnected(rtmp_of(src)) || RTMP_IsTimedout(rtmp_of(src))) {
      PMF_DEBUG_OBJECT(src, "end of the RTMP stream");
      return PMF_FLOW_UNEXPECTED;
    }
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, ("Could not read the RTMP stream"), (NULL));
    return PMF_FLOW_ERROR;
  }
  // A read may return less than was asked for, so the buffer is trimmed to the bytes that came.
  PMF_BUFFER_SIZE(out) = guint(n);
  src->read_any = TRUE;
  *buf = out;
  return PMF_FLOW_OK;
}

// Any thread: a blocked read returns.
gboolean unlock(PmfBaseSrc *bsrc) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(bsrc);
  // Shutting down wakes the blocked read but keeps the descriptor open, so librtmp still owns it
  // and closes it later in disconnect.
  if (src->rtmp != nullptr)
    shutdown(RTMP_Socket(rtmp_of(src)), SHUT_RDWR);
  return TRUE;
}

// State-change thread, after start: recorded streams seek, live ones do not.
gboolean is_seekable(PmfBaseSrc *bsrc) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(bsrc);
  // The flag is in the connection's parsed options, so there is no answer before a connection
  // exists.
  return src->rtmp != nullptr && !(rtmp_of(src)->Link.lFlags & RTMP_LF_LIVE);
}

// Application thread, streaming stopped and stream lock held: plays the stream again from
// the segment's position (the first, at the start, is where the connection already is).
gboolean do_seek(PmfBaseSrc *bsrc, PmfSegment *segment) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(bsrc);
  if (segment->format != PMF_FORMAT_TIME || src->started_location == nullptr)
    return FALSE;
  // A negative position counts as the start. The division drops parts of a millisecond: 2.5 s
  // gives 2500.
  const gint64 position = segment->last_stop > 0 ? segment->last_stop : 0;
  const gint64 start_ms = position / PMF_MSECOND;
  // Nothing has been read and the time is the same, so connecting again would gain nothing. Once
  // data was read, even a seek to the same time needs a new connection.
  if (src->rtmp != nullptr && !src->read_any && start_ms == src->start_ms)
    return TRUE;
  // Connect narrows the value to int for librtmp, so a larger one is refused here, while the
  // current connection is still open.
  if (start_ms > G_MAXINT)
    return FALSE;
  PMF_DEBUG_OBJECT(src, "playing again from %" G_GINT64_FORMAT " ms", start_ms);
  return connect(src, start_ms);
}

// Any thread: the duration the stream's metadata gives, once read.
gboolean query(PmfBaseSrc *bsrc, PmfQuery *query) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(bsrc);
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_DURATION) {
    PmfFormat format;
    pmf_query_parse_duration(query, &format, nullptr);
    pmf::object_lock(src)->lock();
    const gint64 duration = src->duration;
    pmf::object_lock(src)->unlock();
    // Fails for other formats and while no duration is known yet, without asking the parent class.
    if (format != PMF_FORMAT_TIME || duration < 0)
      return FALSE;
    pmf_query_set_duration(query, PMF_FORMAT_TIME, duration);
    return TRUE;
  }
  return PMF_BASE_SRC_CLASS(pmf_rtmp_src_parent_class)->query(bsrc, query);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(object);
  switch (prop_id) {
    case PROP_LOCATION:
      pmf::object_lock(src)->lock();
      g_free(src->location);
      // Does not touch a running stream, which plays from started_location.
      src->location = g_value_dup_string(value);
      pmf::object_lock(src)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRTMPSrc *src = PMF_RTMP_SRC(object);
  switch (prop_id) {
    case PROP_LOCATION:
      pmf::object_lock(src)->lock();
      g_value_set_string(value, src->location);
      pmf::object_lock(src)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfRTMPSrc *src = PMF_RTMP_SRC(object);
  // Releases the connection and both copied strings in case the element goes away without a stop;
  // after one it finds nothing left to free.
  stop(PMF_BASE_SRC(src));
  g_free(src->location);
  G_OBJECT_CLASS(pmf_rtmp_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtmp_src_class_init(PmfRTMPSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "RTMP Location", "Location of the RTMP url to read", "",
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTMP Source", "Source/File",
                                       "Read RTMP streams",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->start = start;
  basesrc_class->stop = stop;
  basesrc_class->unlock = unlock;
  basesrc_class->is_seekable = is_seekable;
  basesrc_class->do_seek = do_seek;
  basesrc_class->query = query;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_rtmp_src_init(PmfRTMPSrc *src) PMF_NO_THREAD_SAFETY_ANALYSIS {
  src->location = g_strdup("");
  src->duration = -1;
  // Segments are then in time, the one format do_seek accepts.
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
}
