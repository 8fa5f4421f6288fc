// Test elements of the audio library: a source of counted samples, a paced playback device
// and a paced recording device.

#include "tests/plugins-vellam/pmf-libs/pmf/audio/audio_test_elements.h"

#include <pmf/cxx/lock.h>

#include <cstring>

namespace {

// The elements here give the audio base classes input that can be predicted sample by sample. The
// push source makes its buffers at once, while the sink's write and the device source's read sleep
// for as long as their audio lasts. Both sources number their samples with fill_counted, so a test
// can tell from the values alone what got through. The sink's callbacks reach one log per element
// through update_log, under the sink's own mutex. A test registers the elements, runs them, copies
// the log out and turns its segments back into numbers with samples_heard.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(pmf::test::kTestCaps));
// The sink plays every integer and float layout the ring buffer knows.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, false }, "
        "width=(int){ 8, 16, 24, 32 }, depth=(int)[ 1, 32 ], rate=(int)[ 1, max ], "
        "channels=(int)[ 1, 8 ]; "
        "audio/x-raw-float, endianness=(int){ 1234, 4321 }, width=(int){ 32, 64 }, "
        "rate=(int)[ 1, max ], channels=(int)[ 1, 8 ]"));

constexpr gsize kSampleBytes = sizeof(gint16);

// Fills |samples| samples with the count from |*next| on.
void fill_counted(guint8 *data, guint samples, guint64 *next) {
  for (guint i = 0; i < samples; i++) {
    // Counting up before the store makes the first sample 1 when the counter is 0. Only the low 16
    // bits are kept: the 32768th sample is -32768 and the 65536th is 0, which samples_heard takes
    // for silence, so at 8000 Hz the numbering holds for about eight seconds.
    const auto value = static_cast<gint16>(++*next);
    // The bytes go out in host order, which agrees with the endianness 1234 of kTestCaps on a
    // little-endian machine.
    memcpy(data + i * kSampleBytes, &value, kSampleBytes);
  }
}

// Plays or records |bytes| of |bytes_per_frame|-byte frames at |rate| in real time.
void pace(guint bytes, guint bytes_per_frame, gint rate) {
  // The sink's frame size and rate are 0 until its first prepare; returning here avoids a division
  // by zero.
  if (bytes_per_frame == 0 || rate <= 0)
    return;
  // 320 bytes of 2-byte frames at 8000 Hz are 160 frames, so the sleep is 160 x 1000000 / 8000 =
  // 20000 microseconds. A partial frame at the end adds no time.
  g_usleep(
      pmf_util_uint64_scale(bytes / bytes_per_frame, G_USEC_PER_SEC, static_cast<guint64>(rate)));
}

// --- testaudiosrc ----------------------------------------------------------------------------

struct PmfTestAudioSrc {
  // The parent instance must stay the first member, since the callbacks cast between the base
  // pointer and this struct.
  PmfPushSrc parent;
  guint samples_per_buffer;  // under the object lock
  guint64 produced;          // streaming thread: samples made
};
struct PmfTestAudioSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_test_audio_src_get_type();
// The macro builds the names pmf_test_audio_src_init and pmf_test_audio_src_class_init itself, so
// the functions below must keep them.
G_DEFINE_TYPE(PmfTestAudioSrc, pmf_test_audio_src, PMF_TYPE_PUSH_SRC)

PmfFlowReturn audio_src_create(PmfPushSrc *base, PmfBuffer **out) noexcept {
  auto *src = reinterpret_cast<PmfTestAudioSrc *>(base);
  guint samples;
  {
    // The property is read once per buffer, so a change from another thread takes effect with the
    // next buffer and never splits the size, duration and content of one.
    pmf::MutexGuard guard(pmf::object_lock(src));
    samples = src->samples_per_buffer;
  }
  PmfBuffer *buf = pmf_buffer_new_and_alloc(static_cast<guint>(samples * kSampleBytes));
  // Saved before fill_counted moves the counter. With 80 samples per buffer, the second buffer has
  // offset 80, timestamp 10 ms, duration 10 ms and the samples 81 to 160.
  const guint64 first = src->produced;
  // Scaling the total count, rather than adding up durations, keeps rounding errors from piling
  // up.
  PMF_BUFFER_TIMESTAMP(buf) = pmf_util_uint64_scale(first, PMF_SECOND, pmf::test::kTestRate);
  PMF_BUFFER_DURATION(buf) = pmf_util_uint64_scale(samples, PMF_SECOND, pmf::test::kTestRate);
  PMF_BUFFER_OFFSET(buf) = first;
  fill_counted(PMF_BUFFER_DATA(buf), samples, &src->produced);
  pmf_buffer_set_caps(buf, PMF_PAD_CAPS(PMF_BASE_SRC_PAD(src)));
  *out = buf;
  return PMF_FLOW_OK;
}

gboolean audio_src_start(PmfBaseSrc *base) noexcept {
  // Each start begins again at sample 1 and time 0.
  reinterpret_cast<PmfTestAudioSrc *>(base)->produced = 0;
  return TRUE;
}

void audio_src_set_property(GObject *object, guint, const GValue *value, GParamSpec *) noexcept {
  auto *src = reinterpret_cast<PmfTestAudioSrc *>(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  src->samples_per_buffer = g_value_get_uint(value);
}

void pmf_test_audio_src_class_init(PmfTestAudioSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = audio_src_set_property;
  // The minimum of 1 rules out empty buffers. This is the only property, so the setter does not
  // look at the id.
  g_object_class_install_property(
      gobject_class, 1,
      g_param_spec_uint("samples-per-buffer", "samples-per-buffer", "Samples in a buffer", 1,
                        G_MAXUINT16, 80,
                        static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test audio source", "Source/Audio",
                                       "Counts samples", "Plumora developers");
  PMF_BASE_SRC_CLASS(klass)->start = audio_src_start;
  PMF_PUSH_SRC_CLASS(klass)->create = audio_src_create;
}

void pmf_test_audio_src_init(PmfTestAudioSrc *src) {
  // Must equal the default in the param spec: the property is not a construct property, so GObject
  // does not apply that default to new instances.
  src->samples_per_buffer = 80;
  pmf_base_src_set_format(PMF_BASE_SRC_CAST(src), PMF_FORMAT_TIME);
}

// --- testaudiosink ---------------------------------------------------------------------------

struct PmfTestAudioSink {
  PmfAudioSink parent;
  // Guards |log|.
  GMutex lock;
  // GObject runs no C++ constructors for instance members, so the log with its vectors lives on
  // the heap, made in init and deleted in finalize.
  pmf::test::AudioSinkLog *log;
};
struct PmfTestAudioSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_test_audio_sink_get_type();
G_DEFINE_TYPE(PmfTestAudioSink, pmf_test_audio_sink, PMF_TYPE_AUDIO_SINK)

PmfTestAudioSink *as_test_sink(gpointer obj) {
  return reinterpret_cast<PmfTestAudioSink *>(obj);
}

// Runs |f| on the log with the lock held. |f| must not call update_log again, because a GMutex is
// not recursive, and should not sleep, because test_audio_sink_log waits for the same lock.
template <typename F>
void update_log(PmfAudioSink *sink, F &&f) {
  PmfTestAudioSink *self = as_test_sink(sink);
  pmf::MutexGuard guard(&self->lock);
  f(*self->log);
}

gboolean sink_open(PmfAudioSink *sink) noexcept {
  update_log(sink, [](auto &log) { log.opens++; });
  return TRUE;
}
// Stores the format that sink_write paces by, so it has to run before the first write for that
// write to take real time.
gboolean sink_prepare(PmfAudioSink *sink, PmfRingBufferSpec *spec) noexcept {
  update_log(sink, [spec](auto &log) {
    log.prepares++;
    log.segsize = spec->segsize;
    log.bytes_per_frame = spec->bytes_per_sample;
    log.rate = spec->rate;
  });
  return TRUE;
}
// Leaves the format of the last prepare in the log, so a test can still read it after the sink has
// stopped.
gboolean sink_unprepare(PmfAudioSink *sink) noexcept {
  update_log(sink, [](auto &log) { log.unprepares++; });
  return TRUE;
}
gboolean sink_close(PmfAudioSink *sink) noexcept {
  update_log(sink, [](auto &log) { log.closes++; });
  return TRUE;
}
void sink_reset(PmfAudioSink *sink) noexcept {
  update_log(sink, [](auto &log) { log.resets++; });
}
gint sink_write(PmfAudioSink *sink, gpointer data, guint length) noexcept {
  // Read before the sleep, so that it is the time at which the write began.
  const PmfClockTime now = pmf_audio_clock_get_time(PMF_BASE_AUDIO_SINK(sink)->provided_clock);
  const auto *bytes = static_cast<const guint8 *>(data);
  guint bytes_per_frame = 0;
  gint rate = 0;
  std::vector<guint8> segment(bytes, bytes + length);
  // The format is copied out so that the sleep below happens without the lock and a test can read
  // the log meanwhile.
  update_log(sink, [&](auto &log) {
    bytes_per_frame = static_cast<guint>(log.bytes_per_frame);
    rate = log.rate;
  });
  pace(length, bytes_per_frame, rate);
  // Logging after the sleep means that a segment in the log has played to its end. Both vectors
  // grow under one lock, so equal indexes belong to the same write.
  update_log(sink, [&](auto &log) {
    log.segments.push_back(std::move(segment));
    log.clock_at_write.push_back(now);
  });
  return static_cast<gint>(length);
}

void test_sink_finalize(GObject *object) noexcept {
  PmfTestAudioSink *self = as_test_sink(object);
  delete self->log;
  g_mutex_clear(&self->lock);
  G_OBJECT_CLASS(pmf_test_audio_sink_parent_class)->finalize(object);
}

void pmf_test_audio_sink_class_init(PmfTestAudioSinkClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = test_sink_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Test audio sink", "Sink/Audio",
                                       "Plays into memory in real time", "Plumora developers");
  PmfAudioSinkClass *sink_class = PMF_AUDIO_SINK_CLASS(klass);
  sink_class->open = sink_open;
  sink_class->prepare = sink_prepare;
  sink_class->unprepare = sink_unprepare;
  sink_class->close = sink_close;
  sink_class->write = sink_write;
  sink_class->reset = sink_reset;
}

void pmf_test_audio_sink_init(PmfTestAudioSink *self) {
  g_mutex_init(&self->lock);
  self->log = new pmf::test::AudioSinkLog();
}

// --- testaudiodevsrc -------------------------------------------------------------------------

struct PmfTestAudioDevSrc {
  PmfAudioSrc parent;
  guint64 recorded;  // reader thread: samples made
};
struct PmfTestAudioDevSrcClass {
  PmfAudioSrcClass parent_class;
};

GType pmf_test_audio_dev_src_get_type();
G_DEFINE_TYPE(PmfTestAudioDevSrc, pmf_test_audio_dev_src, PMF_TYPE_AUDIO_SRC)

gint dev_src_read(PmfAudioSrc *src, gpointer data, guint length) noexcept {
  auto *self = reinterpret_cast<PmfTestAudioDevSrc *>(src);
  // Whole samples only, as a device gives them.
  length -= length % kSampleBytes;
  // A frame of the test format is one mono sample, so the sample size serves as the frame size. A
  // request for 321 bytes is cut to 320, sleeps 20 ms and returns 320.
  pace(length, static_cast<guint>(kSampleBytes), pmf::test::kTestRate);
  fill_counted(static_cast<guint8 *>(data), static_cast<guint>(length / kSampleBytes),
               &self->recorded);
  return static_cast<gint>(length);
}

void pmf_test_audio_dev_src_class_init(PmfTestAudioDevSrcClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test audio device source", "Source/Audio",
                                       "Records counted samples in real time",
                                       "Plumora developers");
  PMF_AUDIO_SRC_CLASS(klass)->read = dev_src_read;
}

// GObject zero-fills new instances, so the count starts at 0 and the first sample is 1. Unlike in
// testaudiosrc, no start callback resets it.
void pmf_test_audio_dev_src_init(PmfTestAudioDevSrc *) {}

}  // namespace

namespace pmf::test {

GType test_audio_src_get_type() {
  return pmf_test_audio_src_get_type();
}

GType test_audio_sink_get_type() {
  return pmf_test_audio_sink_get_type();
}

// The copy is made before the guard lets go, so this may be called while the sink plays. The cast
// is unchecked: |sink| must be a testaudiosink.
AudioSinkLog test_audio_sink_log(PmfElement *sink) {
  PmfTestAudioSink *self = as_test_sink(sink);
  MutexGuard guard(&self->lock);
  return *self->log;
}

GType test_audio_dev_src_get_type() {
  return pmf_test_audio_dev_src_get_type();
}

bool register_audio_test_elements() {
  // The initializer of a local static runs once, even with several threads calling. It stops at
  // the first element that fails, and later calls return the same result without a retry.
  static const bool registered = [] {
    return pmf_element_register(nullptr, "testaudiosrc", PMF_RANK_NONE,
                                test_audio_src_get_type()) &&
           pmf_element_register(nullptr, "testaudiosink", PMF_RANK_NONE,
                                test_audio_sink_get_type()) &&
           pmf_element_register(nullptr, "testaudiodevsrc", PMF_RANK_NONE,
                                test_audio_dev_src_get_type());
  }();
  return registered;
}

std::vector<gint16> samples_heard(const std::vector<std::vector<guint8>> &segments) {
  std::vector<gint16> heard;
  for (const auto &segment : segments) {
    // Adding on the left avoids an unsigned wrap for segments shorter than a sample; an odd last
    // byte is left out, so 5 bytes give two samples.
    for (gsize at = 0; at + kSampleBytes <= segment.size(); at += kSampleBytes) {
      gint16 sample;
      memcpy(&sample, segment.data() + at, kSampleBytes);
      if (sample != 0)
        heard.push_back(sample);
    }
  }
  return heard;
}

}  // namespace pmf::test
