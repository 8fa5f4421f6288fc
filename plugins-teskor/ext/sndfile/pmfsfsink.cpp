// "sfsink": raw audio into a sound file through libsndfile.
#include "plugins-teskor/ext/sndfile/pmfsfsink.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>

#include "plugins-teskor/ext/sndfile/pmfsndfile.h"

// Created at class set-up.
PMF_DEBUG_CATEGORY_STATIC(pmf_sf_sink_debug);
// Writes raw audio frames to a sound file whose format comes from two properties. set_caps picks
// the writer function and the frame size and opens the file; render then writes each buffer,
// whether pushed from upstream or fetched by pull_loop, and stop closes the file. Caps must
// therefore come before data. The file handle, the location and the other properties are shared
// with the application and read under the object lock, while the values taken from the caps are
// used without it.
#define PMF_CAT_DEFAULT pmf_sf_sink_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_SF_AUDIO_CAPS));

enum { PROP_0, PROP_LOCATION, PROP_MAJOR_TYPE, PROP_MINOR_TYPE, PROP_BUFFER_FRAMES };

// Major type and subtype occupy separate bits of libsndfile's format word, and open_file joins
// them with a bitwise or.
constexpr gint kDefaultMajorType = SF_FORMAT_WAV;
constexpr gint kDefaultMinorType = SF_FORMAT_FLOAT;
constexpr gint kDefaultBufferFrames = 256;

// The three writers give libsndfile's typed calls one signature, so render needs no switch for
// each buffer. They count frames, not samples: one stereo frame is two values.
sf_count_t write_int16(SNDFILE *file, gconstpointer data, sf_count_t frames) {
  return sf_writef_short(file, static_cast<const short *>(data), frames);
}
sf_count_t write_int32(SNDFILE *file, gconstpointer data, sf_count_t frames) {
  return sf_writef_int(file, static_cast<const int *>(data), frames);
}
sf_count_t write_float(SNDFILE *file, gconstpointer data, sf_count_t frames) {
  return sf_writef_float(file, static_cast<const float *>(data), frames);
}

}  // namespace

G_DEFINE_TYPE(PmfSFSink, pmf_sf_sink, PMF_TYPE_BASE_SINK)

namespace {

// Opens |location| for the caps' rate and channels. Streaming thread.
bool open_file(PmfSFSink *sink) {
  // set_caps stores rate and channels before calling this; values of zero or less stop here.
  g_return_val_if_fail(sink->rate > 0, false);
  g_return_val_if_fail(sink->channels > 0, false);

  pmf::GCharPtr location;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    // Caps that arrive while a file is still open fail here, so the format cannot change in the
    // middle of a file.
    g_return_val_if_fail(sink->file == NULL, false);
    // A private copy lets the lock go before the file is opened and before any error is posted.
    location.reset(g_strdup(sink->location));
    // With the defaults this is 0x010000 | 0x0006 = 0x010006, a WAV file of 32-bit floats.
    sink->format = sink->format_major | sink->format_subtype;
  }
  if (!location) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No file name specified for writing."), (NULL));
    return false;
  }
  PMF_INFO_OBJECT(sink, "Opening %s with rate %d, %d channels, format 0x%x", location.get(),
                  sink->rate, sink->channels, sink->format);
  SF_INFO info = {};
  info.samplerate = sink->rate;
  info.channels = sink->channels;
  info.format = sink->format;
  // Not every subtype fits every major type. Checking first means a bad pairing is reported before
  // sf_open creates or empties the file.
  if (!sf_format_check(&info)) {
    PMF_ELEMENT_ERROR(sink, STREAM, ENCODE, (NULL),
                      ("Input parameters (rate:%d, channels:%d, format:0x%x) invalid", sink->rate,
                       sink->channels, sink->format));
    return false;
  }
  SNDFILE *file = sf_open(location.get(), SFM_WRITE, &info);
  if (!file) {
    // There is no handle to ask after a failed open; libsndfile keeps that error globally and
    // returns it for NULL.
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE,
                      ("Could not open file \"%s\" for writing.", location.get()),
                      ("soundfile error: %s", sf_strerror(NULL)));
    return false;
  }
  // Integer samples written into a floating-point coding are scaled to the -1..1 range; the
  // library would otherwise store them unscaled, a file every reader finds clipped.
  sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, NULL, SF_TRUE);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  // Stored once the file is fully set up, so file_of does not hand out a handle whose scaling is
  // still unset.
  sink->file = file;
  return true;
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint sample_bytes = 0, channels = 0, rate = 0;
  const pmf::sndfile::SampleLayout layout = pmf::sndfile::layout_of(s, &sample_bytes);
  PmfSFWriter writer = NULL;
  switch (layout) {
    case pmf::sndfile::SampleLayout::kInt16:
      writer = write_int16;
      break;
    case pmf::sndfile::SampleLayout::kInt32:
      writer = write_int32;
      break;
    case pmf::sndfile::SampleLayout::kFloat:
      writer = write_float;
      break;
    // The writer stays NULL, and the test below refuses the caps.
    case pmf::sndfile::SampleLayout::kNone:
      break;
  }
  if (!writer || !pmf_structure_get_int(s, "channels", &channels) ||
      !pmf_structure_get_int(s, "rate", &rate)) {
    g_warning("something impossible happened");
    return FALSE;
  }
  // These must be in place before open_file, which reads the rate and the channels.
  sink->writer = writer;
  sink->channels = channels;
  sink->rate = rate;
  // For 16-bit stereo, 2 * 2 = 4 bytes. A value above zero also tells render and pull_loop that
  // caps have been set.
  sink->bytes_per_frame = sample_bytes * channels;
  return open_file(sink);
}

// The open file, or NULL. Any thread.
SNDFILE *file_of(PmfSFSink *sink) {
  // The lock covers just the read of the pointer; the handle itself is usable until stop closes
  // it.
  pmf::MutexGuard guard(pmf::object_lock(sink));
  return sink->file;
}

// A copy of "location", for messages. Any thread.
pmf::GCharPtr location_of(PmfSFSink *sink) {
  pmf::MutexGuard guard(pmf::object_lock(sink));
  return pmf::GCharPtr(g_strdup(sink->location));
}

// Streaming thread (preroll lock held).
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(base);
  SNDFILE *file = file_of(sink);
  // Data before caps has no frame size to be cut by, nor a file to go to.
  if (sink->bytes_per_frame <= 0 || !file) {
    PMF_ELEMENT_ERROR(sink, CORE, NEGOTIATION, (NULL), ("data arrived before caps were set"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = PMF_BUFFER_SIZE(buffer);
  // Buffers must hold whole frames. With 4-byte frames, 10 bytes leave a remainder of 2 and are
  // refused rather than written in part.
  if (size % guint(sink->bytes_per_frame) != 0) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE,
                      ("Could not write to file \"%s\".", location_of(sink).get()),
                      ("bad buffer size: %u %% %d != 0", size, sink->bytes_per_frame));
    return PMF_FLOW_ERROR;
  }
  // For 4-byte frames, 4096 bytes are 1024 frames.
  const sf_count_t frames = size / guint(sink->bytes_per_frame);
  // A short count, as on a full disk, is treated as a failure; the rest is not tried again.
  if (sink->writer(file, PMF_BUFFER_DATA(buffer), frames) != frames) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE,
                      ("Could not write to file \"%s\".", location_of(sink).get()),
                      ("soundfile error: %s", sf_strerror(file)));
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// Streaming thread: the end of stream puts what the library holds on disk.
gboolean event(PmfBaseSink *base, PmfEvent *event) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(base);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return TRUE;
  // No file is open if the stream ends before caps came. The file stays open after the sync, until
  // stop closes it.
  if (SNDFILE *file = file_of(sink))
    sf_write_sync(file);
  return TRUE;
}

void fixate(PmfBaseSink *, PmfCaps *caps) noexcept {
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // Where upstream leaves a choice, the rate nearest 44100 and the channel count nearest 2 are
  // taken.
  pmf_structure_fixate_field_nearest_int(s, "rate", 44100);
  pmf_structure_fixate_field_nearest_int(s, "channels", 2);
  pmf::sndfile::fixate_sample_fields(s);
}

// Nothing can be opened yet, because the rate and channels come with the caps; set_caps opens the
// file.
gboolean start(PmfBaseSink *) noexcept {
  return TRUE;
}

gboolean stop(PmfBaseSink *base) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(base);
  SNDFILE *file;
  pmf::GCharPtr location;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    // Taking the handle out under the lock means file_of finds none from here on, and a second
    // stop has nothing to close.
    file = std::exchange(sink->file, nullptr);
    // Copied with the file taken: the setter may replace it as soon as no file is open.
    location.reset(g_strdup(sink->location));
  }
  // Back to the state before caps, so render and pull_loop refuse to work until set_caps runs
  // again.
  sink->bytes_per_frame = 0;
  if (!file)
    return TRUE;
  // Closing happens after the lock is released; the copied name is there for messages.
  pmf::sndfile::close_file(PMF_ELEMENT(sink), file, location.get());
  return TRUE;
}

// One step of the pull task: |buffer_frames| frames from upstream, rendered under the
// preroll lock. Sink pad task.
void pull_loop(gpointer data) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(data);
  PmfBaseSink *base = PMF_BASE_SINK(sink);
  PmfPad *pad = PMF_BASE_SINK_PAD(base);
  PmfFlowReturn ret = PMF_FLOW_NOT_NEGOTIATED;
  // ret starts as "not negotiated", so without caps the code below posts the error and pauses the
  // task.
  if (sink->bytes_per_frame > 0) {
    PmfBuffer *buffer = NULL;
    gint buffer_frames;
    {
      pmf::MutexGuard guard(pmf::object_lock(sink));
      buffer_frames = sink->buffer_frames;
    }
    // 256 frames of 4 bytes make 1024. The product is formed in 64 bits because buffer-frames may
    // be as large as G_MAXINT, and it is then capped to what the length argument can hold.
    const guint64 size = guint64(buffer_frames) * guint64(sink->bytes_per_frame);
    ret = pmf_pad_pull_range(pad, base->offset, guint(MIN(size, guint64(G_MAXUINT))), &buffer);
    if (ret == PMF_FLOW_OK && !buffer) {
      PMF_INFO_OBJECT(sink, "no buffer, pausing");
      // Success without a buffer becomes an error, so the code below pauses the task instead of
      // trying again.
      ret = PMF_FLOW_ERROR;
    }
    if (ret == PMF_FLOW_OK) {
      // Moves on by the bytes received, not by those asked for, so a shorter buffer leaves no gap.
      base->offset += PMF_BUFFER_SIZE(buffer);
      // render expects the preroll lock to be held, as it is in push mode.
      PMF_BASE_SINK_PREROLL_LOCK(base);
      ret = render(base, buffer);
      PMF_BASE_SINK_PREROLL_UNLOCK(base);
      pmf_buffer_unref(buffer);
      if (ret == PMF_FLOW_OK)
        return;
    }
  } else {
    PMF_ELEMENT_ERROR(sink, CORE, NEGOTIATION, (NULL), ("pulling before caps were set"));
  }

  PMF_INFO_OBJECT(sink, "pausing task, reason %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(pad);
  // Upstream has run out of data: a normal end, so the sink's own pad gets an end of stream and no
  // error is posted.
  if (ret == PMF_FLOW_UNEXPECTED) {
    pmf_pad_send_event(pad, pmf_event_new_eos());
  } else if (ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED) {
    PMF_ELEMENT_ERROR(sink, STREAM, FAILED, ("Internal data stream error."),
                      ("stream stopped, reason %s", pmf_flow_get_name(ret)));
    pmf_pad_send_event(pad, pmf_event_new_eos());
  }
}

gboolean activate_pull(PmfBaseSink *base, gboolean active) noexcept {
  PmfPad *pad = PMF_BASE_SINK_PAD(base);
  // The task calls pull_loop over and over until it is paused there or stopped here.
  if (active)
    return pmf_pad_start_task(pad, pull_loop, base);
  return pmf_pad_stop_task(pad);
}

// Application thread.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_LOCATION:
      // The open file is passed along because the location may be replaced just while no file is
      // open.
      pmf::sndfile::set_location(&sink->location, sink->file, value, "sfsink");
      break;
    case PROP_MAJOR_TYPE:
      // open_file combines the two type properties, so a change to either applies to the next file
      // and not to one already open.
      sink->format_major = g_value_get_enum(value);
      break;
    case PROP_MINOR_TYPE:
      sink->format_subtype = g_value_get_enum(value);
      break;
    case PROP_BUFFER_FRAMES:
      // pull_loop reads this at each step, so a change applies from the next pull.
      sink->buffer_frames = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSFSink *sink = PMF_SF_SINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_LOCATION:
      g_value_set_string(value, sink->location);
      break;
    case PROP_MAJOR_TYPE:
      g_value_set_enum(value, sink->format_major);
      break;
    case PROP_MINOR_TYPE:
      g_value_set_enum(value, sink->format_subtype);
      break;
    case PROP_BUFFER_FRAMES:
      g_value_set_int(value, sink->buffer_frames);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The last reference is gone, so no other thread can hold the object and no lock is needed.
  g_free(PMF_SF_SINK(object)->location);
  G_OBJECT_CLASS(pmf_sf_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sf_sink_class_init(PmfSFSinkClass *klass) {
  if (!pmf_sf_sink_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_sf_sink_debug, "sfsink", 0, "sfsink element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location", "Location of the file to write", NULL,
                          G_PARAM_READWRITE));
  // Construct properties get their defaults through set_property while the object is made, so
  // pmf_sf_sink_init need not set them. The location is not one of them and starts as NULL, which
  // open_file reports as a missing name.
  const GParamFlags construct =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_MAJOR_TYPE,
      g_param_spec_enum("major-type", "Major type", "Major output type",
                        pmf_sf_major_types_get_type(), kDefaultMajorType, construct));
  g_object_class_install_property(
      gobject_class, PROP_MINOR_TYPE,
      g_param_spec_enum("minor-type", "Minor type", "Minor output type",
                        pmf_sf_minor_types_get_type(), kDefaultMinorType, construct));
  g_object_class_install_property(gobject_class, PROP_BUFFER_FRAMES,
                                  g_param_spec_int("buffer-frames", "Buffer frames",
                                                   "Number of frames per buffer, in pull mode", 1,
                                                   G_MAXINT, kDefaultBufferFrames, construct));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Sndfile sink", "Sink/Audio",
                                       "Write audio streams to disk using libsndfile",
                                       "Plumora developers");

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->get_times = NULL;
  sink_class->start = start;
  sink_class->stop = stop;
  sink_class->fixate = fixate;
  sink_class->set_caps = set_caps;
  sink_class->activate_pull = activate_pull;
  sink_class->render = render;
  sink_class->event = event;
}

static void pmf_sf_sink_init(PmfSFSink *sink) {
  // Opts in to pull mode, which activate_pull and pull_loop serve.
  PMF_BASE_SINK(sink)->can_activate_pull = TRUE;
}
