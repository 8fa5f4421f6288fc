// "apexsink": audio played on an AirPort Express receiver.

#include "plugins-teskor/ext/apexsink/pmfapexsink.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>

#include <cstring>
#include <new>

// Plays 16-bit stereo samples on a network receiver by driving one PmfApExRAOP record from the
// audio sink callbacks. open connects and publishes the record in the sink, prepare picks the
// segment size, write sends each segment as one frame and then waits out its play time, and close
// detaches and frees the record. The object lock guards the property values, the record pointer
// and the clock entry, and is let go before network calls. raop_lock is held across the exchanges
// on the control connection once the record is published; where both locks are needed, raop_lock
// is taken first.
PMF_DEBUG_CATEGORY(apexsink_debug);
#define PMF_CAT_DEFAULT apexsink_debug

namespace {

// A single fixed format, so nothing is converted here: the byte swap in pmf_apexraop_write, the
// SDP body and kBytesPerSecond all rely on it.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int,width = (int) 16,depth = (int) 16,endianness = (int) "
                    "LITTLE_ENDIAN,channels = (int) 2,rate = (int) 44100,signed = (boolean) TRUE"));

// GObject reserves property id 0, so the real ids start at 1.
enum {
  PROP_0,
  PROP_HOST,
  PROP_PORT,
  PROP_VOLUME,
  PROP_JACK_TYPE,
  PROP_JACK_STATUS,
  PROP_GENERATION,
  PROP_TRANSPORT_PROTOCOL
};

constexpr guint kDefaultPort = 5000;
// In percent, and equal to 1.0 on the scale of the "volume" property.
constexpr guint kDefaultVolume = 75;
// Bytes of 44100 stereo frames of 16 bits a second.
constexpr double kBytesPerSecond = 176400.0;

// Registers the type once even when threads race: the first one in registers it and the others
// wait for the result. GObject keeps the pointer to |values| without copying, so the tables must
// be static.
GType register_enum(gsize *type, const char *name, const GEnumValue *values) {
  if (g_once_init_enter(type))
    g_once_init_leave(type, g_enum_register_static(name, values));
  return *type;
}

// Declared ahead because the type definition below takes the addresses of both, while their bodies
// come after it.
void implements_init(PmfImplementsInterfaceClass *klass, gpointer) noexcept;
void mixer_init(PmfMixerClass *klass, gpointer) noexcept;

}  // namespace

GType pmf_apexsink_jacktype_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {PMF_APEX_JACK_TYPE_UNDEFINED, "PMF_APEX_JACK_TYPE_UNDEFINED", "Undefined jack type"},
      {PMF_APEX_JACK_TYPE_ANALOG, "PMF_APEX_JACK_TYPE_ANALOG", "Analog jack"},
      {PMF_APEX_JACK_TYPE_DIGITAL, "PMF_APEX_JACK_TYPE_DIGITAL", "Digital jack"},
      {0, nullptr, nullptr}};
  return register_enum(&type, "PmfApExJackType", values);
}

GType pmf_apexsink_jackstatus_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {PMF_APEX_JACK_STATUS_UNDEFINED, "PMF_APEX_JACK_STATUS_UNDEFINED", "Jack status undefined"},
      {PMF_APEX_JACK_STATUS_DISCONNECTED, "PMF_APEX_JACK_STATUS_DISCONNECTED", "Jack disconnected"},
      {PMF_APEX_JACK_STATUS_CONNECTED, "PMF_APEX_JACK_STATUS_CONNECTED", "Jack connected"},
      {0, nullptr, nullptr}};
  return register_enum(&type, "PmfApExJackStatus", values);
}

GType pmf_apexsink_generation_get_type(void) {
  static gsize type = 0;
  // The values start at 1; the table is ended by the entry with null names, not by the value 0 as
  // such.
  static const GEnumValue values[] = {
      {PMF_APEX_GENERATION_ONE, "generation-one",
       "First generation (e.g., original AirPort Express)"},
      {PMF_APEX_GENERATION_TWO, "generation-two", "Second generation (e.g., Apple TV v2)"},
      {0, nullptr, nullptr}};
  return register_enum(&type, "PmfApExGeneration", values);
}

GType pmf_apexsink_transport_protocol_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {PMF_APEX_TCP, "tcp", "TCP"}, {PMF_APEX_UDP, "udp", "UDP"}, {0, nullptr, nullptr}};
  return register_enum(&type, "PmfApExTransportProtocol", values);
}

// Also declares pmf_apexsink_parent_class, so it has to stand before the functions that chain up
// through it.
G_DEFINE_TYPE_WITH_CODE(PmfApExSink, pmf_apexsink, PMF_TYPE_AUDIO_SINK,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE,
                                              (GInterfaceInitFunc)implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, (GInterfaceInitFunc)mixer_init))

namespace {

// Any thread: sends the stored volume to the receiver when connected.
void send_volume(PmfApExSink *sink) {
  // Held for the whole exchange, which keeps other requests off the control connection and stops
  // close from freeing |con| meanwhile. The volume is read only after this lock is taken, so when
  // two changes race, the later exchange carries the newest value.
  pmf::MutexGuard exchange(&sink->raop_lock);
  pmf::object_lock(sink)->lock();
  PmfApExRAOP *con = sink->pmf_apexraop;
  const guint volume = sink->volume;
  pmf::object_lock(sink)->unlock();
  // Without a connection nothing is sent; the stored volume goes out when open connects.
  if (con)
    pmf_apexraop_set_volume(con, volume);
}

gboolean supported(PmfImplementsInterface *, GType iface_type) noexcept {
  // Any type other than the mixer logs a critical message and gives FALSE.
  g_return_val_if_fail(iface_type == PMF_TYPE_MIXER, FALSE);
  return TRUE;
}

void implements_init(PmfImplementsInterfaceClass *klass, gpointer) noexcept {
  klass->supported = supported;
}

const GList *list_tracks(PmfMixer *mixer) noexcept {
  // The list stays the sink's property. It is built in init and released in finalize and does not
  // change in between, so no lock is needed.
  return PMF_APEX_SINK(mixer)->tracks;
}

// Application thread.
void set_volume(PmfMixer *mixer, PmfMixerTrack *, gint *volumes) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(mixer);
  pmf::object_lock(sink)->lock();
  // The receiver has a single volume, so only the first channel's value counts: -5 becomes 0 and
  // 130 becomes 100.
  sink->volume = guint(CLAMP(volumes[0], 0, 100));
  // Must be released first, because send_volume takes raop_lock and then this lock again.
  pmf::object_lock(sink)->unlock();
  send_volume(sink);
}

void get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(mixer);
  pmf::object_lock(sink)->lock();
  // |volumes| needs room for each channel of the track, two for the one made in init; they get the
  // same value.
  for (gint i = 0; i < track->num_channels; ++i)
    volumes[i] = gint(sink->volume);
  pmf::object_lock(sink)->unlock();
}

void mixer_init(PmfMixerClass *klass, gpointer) noexcept {
  klass->mixer_type = PMF_MIXER_SOFTWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
}

// State-changing thread: connects to the receiver.
gboolean open(PmfAudioSink *asink) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(asink);
  // Copies the settings so that the slow connect runs without the lock. The host text is
  // duplicated because set_property may free the original in the meantime.
  pmf::object_lock(sink)->lock();
  gchar *host = g_strdup(sink->host);
  const guint port = sink->port;
  const PmfApExGeneration generation = sink->generation;
  const PmfApExTransportProtocol protocol = sink->transport_protocol;
  const guint volume = sink->volume;
  pmf::object_lock(sink)->unlock();

  PmfApExRAOP *con = pmf_apexraop_new(host, guint16(port), generation, protocol);
  PmfRTSPStatusCode status = pmf_apexraop_connect(con);
  if (status != PMF_RTSP_STS_OK) {
    PMF_ERROR_OBJECT(sink,
                     "%s : network or RAOP failure, connection refused or timeout, RTSP code=%d",
                     host, status);
    // A failed connect can leave sockets open, so close comes before free. The record was not
    // published yet, so no other thread can be using it.
    pmf_apexraop_close(con);
    pmf_apexraop_free(con);
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (NULL),
                      ("%s : network or RAOP failure, connection refused or timeout, RTSP code=%d",
                       host, status));
    g_free(host);
    return FALSE;
  }
  PMF_INFO_OBJECT(sink,
                  "OPEN : ApEx sink successfully connected to \"%s:%d\", ANNOUNCE, SETUP and "
                  "RECORD requests performed",
                  host, port);
  // The jack's state is only logged; an unplugged or unknown jack does not make open fail.
  switch (pmf_apexraop_get_jackstatus(con)) {
    case PMF_APEX_JACK_STATUS_CONNECTED:
      PMF_INFO_OBJECT(sink, "OPEN : ApEx jack is connected");
      break;
    case PMF_APEX_JACK_STATUS_DISCONNECTED:
      PMF_WARNING_OBJECT(sink, "OPEN : ApEx jack is disconnected !");
      break;
    default:
      PMF_WARNING_OBJECT(sink, "OPEN : ApEx jack status is undefined !");
      break;
  }
  switch (pmf_apexraop_get_jacktype(con)) {
    case PMF_APEX_JACK_TYPE_ANALOG:
      PMF_INFO_OBJECT(sink, "OPEN : ApEx jack type is analog");
      break;
    case PMF_APEX_JACK_TYPE_DIGITAL:
      PMF_INFO_OBJECT(sink, "OPEN : ApEx jack type is digital");
      break;
    default:
      PMF_WARNING_OBJECT(sink, "OPEN : ApEx jack type is undefined !");
      break;
  }
  // raop_lock is not needed here, as the record is still known to this thread alone. A refusal is
  // only a warning, and opening goes on.
  status = pmf_apexraop_set_volume(con, volume);
  if (status == PMF_RTSP_STS_OK)
    PMF_INFO_OBJECT(sink, "OPEN : ApEx sink successfully set volume to \"%d%%\"", volume);
  else
    PMF_WARNING_OBJECT(sink, "%s : could not set initial volume to \"%d%%\", RTSP code=%d", host,
                       volume, status);
  g_free(host);

  // From here on other threads can find the record, and set_property refuses to change host, port,
  // generation and transport.
  pmf::MutexGuard exchange(&sink->raop_lock);
  pmf::object_lock(sink)->lock();
  sink->pmf_apexraop = con;
  pmf::object_lock(sink)->unlock();
  return TRUE;
}

gboolean prepare(PmfAudioSink *asink, PmfRingBufferSpec *spec) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(asink);
  sink->latency_time = spec->latency_time;
  pmf::object_lock(sink)->lock();
  const PmfApExGeneration generation = pmf_apexraop_get_generation(sink->pmf_apexraop);
  pmf::object_lock(sink)->unlock();
  // One segment becomes one frame, so these must match the frame counts announced at connect: 4096
  // x 4 bytes and 352 x 4 bytes.
  spec->segsize = generation == PMF_APEX_GENERATION_ONE ? 16384 : 1408;
  // Two segments hold about 186 ms of audio for generation one and about 16 ms for generation two.
  spec->segtotal = 2;
  // Zero is silence for signed samples.
  memset(spec->silence_sample, 0, sizeof spec->silence_sample);
  PMF_INFO_OBJECT(sink,
                  "PREPARE : ApEx sink ready to stream at %dHz, %d bytes per sample, %d channels, "
                  "%d bytes segments (%dkB/s)",
                  spec->rate, spec->bytes_per_sample, spec->channels, spec->segsize,
                  spec->bytes_per_sample * spec->rate / 1000);
  return TRUE;
}

// Writer thread: one segment as one frame, then a wait for its play time.
gint write(PmfAudioSink *asink, gpointer data, guint length) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(asink);
  // The data connection is the writer's alone; the record lives until close, in this thread
  // or after it stopped.
  pmf::object_lock(sink)->lock();
  PmfApExRAOP *con = sink->pmf_apexraop;
  pmf::object_lock(sink)->unlock();
  // With no record, 0 bytes count as sent, which for a non-empty segment leads to the error below.
  const guint sent = con ? pmf_apexraop_write(con, data, length) : 0;
  // A frame counts only as a whole, so anything short of |length| posts an element error and fails
  // the write.
  if (sent != length) {
    PMF_WARNING_OBJECT(sink, "WRITE : %d of %d bytes sent, skipping frame samples...", sent,
                       length);
    PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, (NULL),
                      ("%u of %u bytes sent to the receiver", sent, length));
    return -1;
  }
  PMF_LOG_OBJECT(sink, "WRITE : %d bytes sent", length);
  const PmfClockTime now = pmf_clock_get_time(sink->clock);
  // The wait equals the segment's play time: 16384 bytes give 92879818 ns, about 93 ms, and 1408
  // bytes give 7981859 ns, about 8 ms. Without it the writer would send as fast as the network
  // accepts data.
  const PmfClockTime until = now + PmfClockTime(double(length) * 1e9 / kBytesPerSecond);
  PmfClockID id = pmf_clock_new_single_shot_id(sink->clock, until);
  pmf::object_lock(sink)->lock();
  // Published so that change_state can cut the wait short. The field holds no reference of its
  // own; the writer clears it under the lock before giving up its reference, so a non-null value
  // seen under the lock is still alive.
  sink->clock_id = id;
  pmf::object_lock(sink)->unlock();
  // The result is not looked at: the segment has already gone out, so an early wake-up counts like
  // a finished wait.
  pmf_clock_id_wait(id, nullptr);
  pmf::object_lock(sink)->lock();
  sink->clock_id = nullptr;
  pmf::object_lock(sink)->unlock();
  pmf_clock_id_unref(id);
  return gint(length);
}

guint delay(PmfAudioSink *asink) noexcept {
  PMF_LOG_OBJECT(asink, "DELAY");
  return 0;
}

void reset(PmfAudioSink *asink) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(asink);
  PMF_INFO_OBJECT(sink, "RESET : flushing buffer...");
  // Keeps the flush from overlapping a volume change and keeps close from freeing the record
  // during it.
  pmf::MutexGuard exchange(&sink->raop_lock);
  pmf::object_lock(sink)->lock();
  PmfApExRAOP *con = sink->pmf_apexraop;
  pmf::object_lock(sink)->unlock();
  // Nothing to flush before open has succeeded or after close.
  if (con == nullptr)
    return;
  // reset has no return value, so a failure can only be logged.
  const PmfRTSPStatusCode status = pmf_apexraop_flush(con);
  if (status == PMF_RTSP_STS_OK)
    PMF_INFO_OBJECT(sink, "RESET : ApEx buffer flush success");
  else
    PMF_WARNING_OBJECT(sink, "RESET : could not flush ApEx buffer, RTSP code=%d", status);
}

gboolean unprepare(PmfAudioSink *asink) noexcept {
  PMF_INFO_OBJECT(asink, "UNPREPARE");
  return TRUE;
}

gboolean close(PmfAudioSink *asink) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(asink);
  // Waits for a running volume change or flush to finish before the record goes away.
  pmf::MutexGuard exchange(&sink->raop_lock);
  pmf::object_lock(sink)->lock();
  PmfApExRAOP *con = sink->pmf_apexraop;
  // Cleared before the teardown, so that from here on other threads see no connection. The
  // property getters use the record only under the object lock, so none can still be reading it
  // when it is freed.
  sink->pmf_apexraop = nullptr;
  pmf::object_lock(sink)->unlock();
  // Null when open failed or close has already run.
  if (con) {
    pmf_apexraop_close(con);
    pmf_apexraop_free(con);
  }
  PMF_INFO_OBJECT(sink, "CLOSE : ApEx sink closed connection");
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(element);
  // Done before chaining up, so that a pending wait, up to about 93 ms for a 16384-byte segment,
  // is already cut short when the parent class handles the transition.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // The writer thread leaves its pacing wait at once; it releases the entry itself.
    PmfClockID id;
    {
      pmf::MutexGuard guard(pmf::object_lock(sink));
      // Without this extra reference the writer could release the entry between the unlock and the
      // unschedule call.
      id = sink->clock_id ? pmf_clock_id_ref(sink->clock_id) : nullptr;
    }
    // Unscheduled with the lock let go, on a reference of its own.
    if (id) {
      pmf_clock_id_unschedule(id);
      pmf_clock_id_unref(id);
    }
  }
  return PMF_ELEMENT_CLASS(pmf_apexsink_parent_class)->change_state(element, transition);
}

// The standard invalid-property warning, with |word| for "property".
void warn_refused(GObject *object, const char *word, guint prop_id, GParamSpec *pspec) {
  g_warning("%s: invalid %s id %u for \"%s\" of type `%s' in `%s'", G_STRLOC, word, prop_id,
            pspec->name, g_type_name(G_PARAM_SPEC_TYPE(pspec)), G_OBJECT_TYPE_NAME(object));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(object);
  pmf::object_lock(sink)->lock();
  // The pointer is set only after a successful open and cleared by close. open reads the
  // connection settings once, so a change while connected would not reach the receiver.
  const bool connected = sink->pmf_apexraop != nullptr;
  switch (prop_id) {
    case PROP_HOST:
      if (connected) {
        // Released before the warning, since g_warning may run a log handler of the application,
        // which could read a property and block on this lock.
        pmf::object_lock(sink)->unlock();
        warn_refused(object, "host", prop_id, pspec);
        return;
      }
      g_free(sink->host);
      sink->host = g_value_dup_string(value);
      PMF_INFO_OBJECT(sink, "ApEx sink target set to \"%s\"", sink->host);
      break;
    case PROP_PORT:
      if (connected) {
        pmf::object_lock(sink)->unlock();
        warn_refused(object, "port", prop_id, pspec);
        return;
      }
      sink->port = g_value_get_uint(value);
      PMF_INFO_OBJECT(sink, "ApEx port set to \"%d\"", sink->port);
      break;
    case PROP_VOLUME: {
      // A value of 1.0 stands for 75 percent: 0.5 gives 37.5, stored as 37, and 2.0 gives 150,
      // stored as 100. From about 1.34 upwards the receiver stays at full volume.
      const double percent = g_value_get_double(value) * 75.0;
      sink->volume = percent > 100.0 ? 100 : percent < 0.0 ? 0 : guint(percent);
      PMF_INFO_OBJECT(sink, "ApEx volume set to \"%d%%\"", sink->volume);
      // Unlocked before send_volume, which takes raop_lock first and then this lock; the case
      // returns directly because the shared unlock at the end must not run again.
      pmf::object_lock(sink)->unlock();
      if (connected)
        send_volume(sink);
      return;
    }
    case PROP_GENERATION:
      if (connected) {
        PMF_WARNING_OBJECT(sink,
                           "SET-PROPERTY : generation property may not be set when apexsink "
                           "opened !");
        // The lock is still held here, unlike in the refused host and port cases, so this goes to
        // the shared unlock at the end.
        break;
      }
      sink->generation = PmfApExGeneration(g_value_get_enum(value));
      PMF_INFO_OBJECT(sink, "ApEx generation set to \"%d\"", sink->generation);
      break;
    case PROP_TRANSPORT_PROTOCOL:
      if (connected) {
        PMF_WARNING_OBJECT(sink,
                           "SET-PROPERTY : transport protocol property may not be set when "
                           "apexsink opened !");
        break;
      }
      sink->transport_protocol = PmfApExTransportProtocol(g_value_get_enum(value));
      PMF_INFO_OBJECT(sink, "ApEx transport protocol set to \"%d\"", sink->transport_protocol);
      break;
    default:
      pmf::object_lock(sink)->unlock();
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  pmf::object_lock(sink)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfApExSink *sink = PMF_APEX_SINK(object);
  pmf::object_lock(sink)->lock();
  switch (prop_id) {
    case PROP_HOST:
      // The value gets its own copy while the lock is held, so a later change of the host cannot
      // affect it.
      g_value_set_string(value, sink->host);
      break;
    case PROP_PORT:
      g_value_set_uint(value, sink->port);
      break;
    case PROP_VOLUME:
      // Undoes the scale of set_property but not its rounding and clamping: 0.5 was stored as 37
      // and reads back as about 0.493, and 2.0 reads back as about 1.333.
      g_value_set_double(value, double(sink->volume) / 75.0);
      break;
    case PROP_JACK_TYPE:
      // Under the object lock close cannot detach and free the record during the call. Without a
      // connection the getter gets null and answers "undefined".
      g_value_set_enum(value, pmf_apexraop_get_jacktype(sink->pmf_apexraop));
      break;
    case PROP_JACK_STATUS:
      g_value_set_enum(value, pmf_apexraop_get_jackstatus(sink->pmf_apexraop));
      break;
    case PROP_GENERATION:
      g_value_set_enum(value, pmf_apexraop_get_generation(sink->pmf_apexraop));
      break;
    case PROP_TRANSPORT_PROTOCOL:
      g_value_set_enum(value, pmf_apexraop_get_transport_protocol(sink->pmf_apexraop));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(sink)->unlock();
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfApExSink *sink = PMF_APEX_SINK(object);
  // Releases the list together with the reference it holds on each track.
  g_list_free_full(sink->tracks, g_object_unref);
  pmf_object_unref(sink->clock);
  g_free(sink->host);
  // Matches the placement new in init: GObject frees the instance as raw memory, so no C++
  // destructor would run by itself.
  sink->raop_lock.~Mutex();
  // Comes last, as the parent finishes off the instance.
  G_OBJECT_CLASS(pmf_apexsink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_apexsink_class_init(PmfApExSinkClass *klass) {
  if (!apexsink_debug)
    PMF_DEBUG_CATEGORY_INIT(apexsink_debug, "apexsink", 0, "AirPort Express sink");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Read-only, because the jack's type and status come from the receiver's reply at connect.
  const auto ro = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host", "AirPort Express target host", "", rw));
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_uint("port", "Port", "AirPort Express target port", 0, 32000, kDefaultPort, rw));
  g_object_class_install_property(
      gobject_class, PROP_VOLUME,
      g_param_spec_double("volume", "Volume", "AirPort Express target volume", 0.0, 10.0, 1.0, rw));
  g_object_class_install_property(
      gobject_class, PROP_JACK_TYPE,
      g_param_spec_enum("jack-type", "Jack Type", "AirPort Express connected jack type",
                        pmf_apexsink_jacktype_get_type(), PMF_APEX_JACK_TYPE_UNDEFINED, ro));
  g_object_class_install_property(
      gobject_class, PROP_JACK_STATUS,
      g_param_spec_enum("jack-status", "Jack Status", "AirPort Express jack connection status",
                        pmf_apexsink_jackstatus_get_type(), PMF_APEX_JACK_STATUS_UNDEFINED, ro));
  g_object_class_install_property(
      gobject_class, PROP_GENERATION,
      g_param_spec_enum("generation", "Generation", "AirPort device generation",
                        pmf_apexsink_generation_get_type(), PMF_APEX_GENERATION_ONE, rw));
  g_object_class_install_property(
      gobject_class, PROP_TRANSPORT_PROTOCOL,
      g_param_spec_enum("transport-protocol", "Transport Protocol", "AirPort transport protocol",
                        pmf_apexsink_transport_protocol_get_type(), PMF_APEX_TCP, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Apple AirPort Express Audio Sink",
                                       "Sink/Audio/Wireless", "Output stream to an AirPort Express",
                                       "Plumora developers <dev@plumora.invalid>");
  element_class->change_state = change_state;

  PmfAudioSinkClass *audiosink_class = PMF_AUDIO_SINK_CLASS(klass);
  audiosink_class->open = open;
  audiosink_class->prepare = prepare;
  audiosink_class->write = write;
  audiosink_class->delay = delay;
  audiosink_class->reset = reset;
  audiosink_class->unprepare = unprepare;
  audiosink_class->close = close;
}

static void pmf_apexsink_init(PmfApExSink *sink) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands out zeroed memory and runs no C++ constructors, so the mutex has to be built in
  // place. The zeroing also leaves the record pointer and the clock entry null.
  new (&sink->raop_lock) pmf::Mutex();
  // On the heap although empty, because set_property and finalize pass it to g_free.
  sink->host = g_strdup("");
  sink->port = kDefaultPort;
  sink->volume = kDefaultVolume;
  sink->generation = PMF_APEX_GENERATION_ONE;
  sink->transport_protocol = PMF_APEX_TCP;
  auto *track = PMF_MIXER_TRACK(
      g_object_new(PMF_TYPE_MIXER_TRACK, "untranslated-label", "Airport Express", nullptr));
  // Frees whatever label the new track already has before storing the new text.
  g_free(track->label);
  track->label = g_strdup("Airport Express");
  track->flags = PMF_MIXER_TRACK_OUTPUT;
  track->num_channels = 2;
  // The same range to which set_volume clamps.
  track->min_volume = 0;
  track->max_volume = 100;
  sink->tracks = g_list_append(nullptr, track);
  // The writer paces itself on this clock; the reference is given back in finalize.
  sink->clock = pmf_system_clock_obtain();
  PMF_INFO_OBJECT(sink,
                  "ApEx sink default initialization, target=\"%s\", port=\"%d\", volume=\"%d%%\"",
                  sink->host, sink->port, sink->volume);
}
