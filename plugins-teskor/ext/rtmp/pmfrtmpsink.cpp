// "rtmpsink": FLV published to an RTMP server, tag by tag.

#include "plugins-teskor/ext/rtmp/pmfrtmpsink.h"

#include <string>
#include <vector>

#include "plugins-teskor/ext/rtmp/flvtags.h"
#include "plugins-teskor/ext/rtmp/rtmpconnection.h"

// Takes FLV buffers from the base sink and publishes them to an RTMP server as whole tags. Start
// copies the location, and the first render opens the connection and sends the caps' stream
// headers. Headers and data both go through send_bytes and one splitter, so a tag may span
// buffers. Stop closes the connection and empties the splitter, which itself lives as long as the
// element.
PMF_DEBUG_CATEGORY(pmf_rtmp_sink_debug);
#define PMF_CAT_DEFAULT pmf_rtmp_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-flv"));

// GObject property ids start at 1, so PROP_0 just takes up the zero.
enum { PROP_0, PROP_LOCATION };

}  // namespace

G_DEFINE_TYPE(PmfRTMPSink, pmf_rtmp_sink, PMF_TYPE_BASE_SINK)

namespace {

RTMP *rtmp_of(PmfRTMPSink *sink) {
  return static_cast<RTMP *>(sink->rtmp);
}

pmf::rtmp::FlvTagSplitter *splitter_of(PmfRTMPSink *sink) {
  return static_cast<pmf::rtmp::FlvTagSplitter *>(sink->splitter);
}

// State-change thread.
gboolean stop(PmfBaseSink *bsink) noexcept {
  // Finalize calls this too, perhaps with nothing started: the frees accept NULL, and the fields
  // are cleared so that a second run finds nothing to release.
  PmfRTMPSink *sink = PMF_RTMP_SINK(bsink);
  pmf::rtmp::close_connection(rtmp_of(sink));
  sink->rtmp = nullptr;
  // The URL goes after the connection, because librtmp keeps pointers into it while the connection
  // exists.
  g_free(sink->url);
  sink->url = nullptr;
  // Drops a half-received tag and any failure, so the next stream begins with the header check
  // again.
  splitter_of(sink)->reset();
  if (sink->caps)
    pmf_caps_unref(sink->caps);
  sink->caps = nullptr;
  return TRUE;
}

// State-change thread: only the location is checked; the connection waits for data.
gboolean start(PmfBaseSink *bsink) noexcept {
  PmfRTMPSink *sink = PMF_RTMP_SINK(bsink);
  // The property may be set from another thread meanwhile. From here on the streaming thread uses
  // its own copy, and a new location counts from the next start.
  pmf::object_lock(sink)->lock();
  sink->url = g_strdup(sink->location);
  pmf::object_lock(sink)->unlock();
  if (sink->url == nullptr || sink->url[0] == '\0') {
    PMF_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No location given"), (NULL));
    return FALSE;
  }
  return TRUE;
}

// Streaming thread: the caps whose "streamheader" goes out first.
gboolean set_caps(PmfBaseSink *bsink, PmfCaps *caps) noexcept {
  PmfRTMPSink *sink = PMF_RTMP_SINK(bsink);
  if (sink->caps)
    pmf_caps_unref(sink->caps);
  // Holds a reference of its own, since render looks for the stream headers later, when it opens
  // the connection.
  sink->caps = pmf_caps_ref(caps);
  return TRUE;
}

// Streaming thread: sends the tags |data| completes.
bool send_bytes(PmfRTMPSink *sink, const guint8 *data, std::size_t size) {
  // May send nothing and still succeed. With 1015-byte tags in 600-byte buffers, the first call
  // just stores its bytes; the second has 1200, sends one tag and keeps 185.
  std::vector<std::string> tags;
  if (!splitter_of(sink)->push(data, size, &tags)) {
    PMF_ELEMENT_ERROR(sink, STREAM, FORMAT, ("The data is not FLV"), (NULL));
    return false;
  }
  // Covers the whole loop, as a write to a server that has gone would otherwise raise SIGPIPE.
  pmf::rtmp::SigpipeBlock no_sigpipe;
  for (std::string &tag : tags) {
    // A tag counts as sent when librtmp reports its full length; a short count ends the stream
    // with an error.
    if (RTMP_Write(rtmp_of(sink), tag.data(), int(tag.size())) != int(tag.size())) {
      PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Could not send to the RTMP server"), (NULL));
      return false;
    }
  }
  return true;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfRTMPSink *sink = PMF_RTMP_SINK(bsink);
  // A null rtmp marks the first buffer since start, so the connection and the headers are dealt
  // with once, before any data.
  if (sink->rtmp == nullptr) {
    std::string error;
    sink->rtmp = pmf::rtmp::open_connection(sink->url, true, &error);
    if (sink->rtmp == nullptr) {
      PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("%s", error.c_str()),
                        ("location \"%s\"", sink->url));
      return PMF_FLOW_ERROR;
    }
    // The stream headers first; the same buffers coming as data are not sent again.
    const PmfStructure *s = sink->caps ? pmf_caps_get_structure(sink->caps, 0) : nullptr;
    const GValue *headers = s ? pmf_structure_get_value(s, "streamheader") : nullptr;
    if (headers != nullptr && PMF_VALUE_HOLDS_ARRAY(headers)) {
      for (guint i = 0; i < pmf_value_array_get_size(headers); ++i) {
        PmfBuffer *h = pmf_value_get_buffer(pmf_value_array_get_value(headers, i));
        // The headers pass through the same splitter as the data, so a file header among them is
        // dropped there.
        if (h && !send_bytes(sink, PMF_BUFFER_DATA(h), PMF_BUFFER_SIZE(h)))
          return PMF_FLOW_ERROR;
      }
    }
  }
  // Without caps there were no headers to send, and a flagged buffer goes out as ordinary data.
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS) && sink->caps != nullptr)
    return PMF_FLOW_OK;
  return send_bytes(sink, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)) ? PMF_FLOW_OK
                                                                            : PMF_FLOW_ERROR;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRTMPSink *sink = PMF_RTMP_SINK(object);
  switch (prop_id) {
    case PROP_LOCATION:
      pmf::object_lock(sink)->lock();
      g_free(sink->location);
      sink->location = g_value_dup_string(value);
      pmf::object_lock(sink)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRTMPSink *sink = PMF_RTMP_SINK(object);
  switch (prop_id) {
    case PROP_LOCATION:
      pmf::object_lock(sink)->lock();
      g_value_set_string(value, sink->location);
      pmf::object_lock(sink)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfRTMPSink *sink = PMF_RTMP_SINK(object);
  // Stop resets the splitter, so it has to run before the delete.
  stop(PMF_BASE_SINK(sink));
  delete splitter_of(sink);
  g_free(sink->location);
  G_OBJECT_CLASS(pmf_rtmp_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtmp_sink_class_init(PmfRTMPSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "RTMP Location", "RTMP url", "",
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "RTMP output sink", "Sink/Network",
                                       "Sends FLV content to a server via RTMP",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->set_caps = set_caps;
  basesink_class->render = render;
}

static void pmf_rtmp_sink_init(PmfRTMPSink *sink) PMF_NO_THREAD_SAFETY_ANALYSIS {
  sink->location = g_strdup("");
  sink->splitter = new pmf::rtmp::FlvTagSplitter();
  // Buffers are sent as they arrive instead of being held until their timestamps are due.
  pmf_base_sink_set_sync(PMF_BASE_SINK(sink), FALSE);
}
