// An ALSA PCM plug-in for tests: a sound card without hardware that keeps real time. Playback
// appends every frame written to "file"; capture reads "infile" (silence after its end). The
// hardware position moves with the monotonic clock, so that a player is paced as by a card.
//
//   pcm_type.pmfpaced { lib "/path/to/libpmf_alsa_test_plugins.so" }
//   pcm.out { type pmfpaced file "/tmp/out.raw" }
//   pcm.in { type pmfpaced infile "/tmp/in.raw" }
//
// "format" (a format name such as "S16_LE"), "channels" and "rate" limit what the card takes,
// so that a test knows what the file holds.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

struct Paced {
  snd_pcm_ioplug_t io;
  FILE *file = nullptr;    // playback: where frames go
  FILE *infile = nullptr;  // capture: where frames come from
  int timer = -1;          // ticks once a period while running
  timespec started = {};   // when the device started running
  snd_pcm_uframes_t frame_bytes = 0;
};

Paced *paced_of(snd_pcm_ioplug_t *io) {
  return static_cast<Paced *>(io->private_data);
}

// Frames the clock has moved since the start.
snd_pcm_uframes_t elapsed_frames(const Paced *p) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double seconds =
      double(now.tv_sec - p->started.tv_sec) + double(now.tv_nsec - p->started.tv_nsec) / 1e9;
  return snd_pcm_uframes_t(seconds * p->io.rate);
}

// Ticks once a period from now on.
void start_timer(Paced *p) {
  itimerspec spec = {};
  const long period_ns = long(1e9 * double(p->io.period_size) / p->io.rate);
  spec.it_value.tv_sec = spec.it_interval.tv_sec = period_ns / 1000000000;
  spec.it_value.tv_nsec = spec.it_interval.tv_nsec = std::max(period_ns % 1000000000, 1L);
  timerfd_settime(p->timer, 0, &spec, nullptr);
}

int paced_start(snd_pcm_ioplug_t *io) {
  Paced *p = paced_of(io);
  clock_gettime(CLOCK_MONOTONIC, &p->started);
  start_timer(p);
  return 0;
}

// Stopping wakes a writer or reader waiting for the clock, as a card's interrupt would: it
// finds the device stopped.
void wake_waiters(Paced *p) {
  itimerspec spec = {};
  spec.it_value.tv_nsec = 1;
  timerfd_settime(p->timer, 0, &spec, nullptr);
}

int paced_stop(snd_pcm_ioplug_t *io) {
  wake_waiters(paced_of(io));
  return 0;
}

snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t *io) {
  Paced *p = paced_of(io);
  if (io->state != SND_PCM_STATE_RUNNING)
    return snd_pcm_sframes_t(io->hw_ptr % io->buffer_size);
  snd_pcm_uframes_t position = elapsed_frames(p);
  // Playback cannot play what was not written; capture cannot give more than a buffer.
  if (io->stream == SND_PCM_STREAM_PLAYBACK && position > io->appl_ptr)
    return -EPIPE;
  if (io->stream == SND_PCM_STREAM_CAPTURE && position > io->appl_ptr + io->buffer_size)
    return -EPIPE;
  return snd_pcm_sframes_t(position % io->buffer_size);
}

snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                 snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Paced *p = paced_of(io);
  auto *data = static_cast<char *>(areas->addr) + (areas->first + areas->step * offset) / 8;
  const size_t bytes = size * p->frame_bytes;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    if (p->file && fwrite(data, 1, bytes, p->file) != bytes)
      return -EIO;
    if (p->file)
      fflush(p->file);
  } else {
    const size_t got = p->infile ? fread(data, 1, bytes, p->infile) : 0;
    snd_pcm_format_set_silence(
        io->format, data + got,
        unsigned((bytes - got) * 8 / snd_pcm_format_physical_width(io->format)));
  }
  return snd_pcm_sframes_t(size);
}

// Waits until the clock has played what was written.
int paced_drain(snd_pcm_ioplug_t *io) {
  Paced *p = paced_of(io);
  if (io->stream == SND_PCM_STREAM_PLAYBACK && io->state == SND_PCM_STATE_RUNNING) {
    const snd_pcm_uframes_t played = elapsed_frames(p);
    if (io->appl_ptr > played)
      usleep(useconds_t(1e6 * double(io->appl_ptr - played) / io->rate));
  }
  wake_waiters(p);
  return 0;
}

int paced_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *) {
  Paced *p = paced_of(io);
  p->frame_bytes = snd_pcm_format_physical_width(io->format) / 8 * io->channels;
  return 0;
}

int paced_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                       unsigned short *revents) {
  Paced *p = paced_of(io);
  uint64_t ticks;
  if (nfds == 1 && (pfd->revents & POLLIN))
    (void)!read(p->timer, &ticks, sizeof ticks);
  *revents = 0;
  if (pfd->revents & POLLIN)
    *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  return 0;
}

int paced_close(snd_pcm_ioplug_t *io) {
  Paced *p = paced_of(io);
  if (p->file)
    fclose(p->file);
  if (p->infile)
    fclose(p->infile);
  close(p->timer);
  delete p;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c = {};
  c.start = paced_start;
  c.stop = paced_stop;
  c.pointer = paced_pointer;
  c.transfer = paced_transfer;
  c.close = paced_close;
  c.hw_params = paced_hw_params;
  c.drain = paced_drain;
  c.poll_revents = paced_poll_revents;
  return c;
}();

// What the configuration limits the card to; 0 or SND_PCM_FORMAT_UNKNOWN: no limit.
struct Limits {
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 0;
  unsigned rate = 0;
};

int set_constraints(snd_pcm_ioplug_t *io, const Limits &limits) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {
      SND_PCM_FORMAT_S8,         SND_PCM_FORMAT_U8,     SND_PCM_FORMAT_S16_LE,
      SND_PCM_FORMAT_S16_BE,     SND_PCM_FORMAT_U16_LE, SND_PCM_FORMAT_S24_LE,
      SND_PCM_FORMAT_S24_3LE,    SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE,
      SND_PCM_FORMAT_FLOAT64_LE, SND_PCM_FORMAT_MU_LAW, SND_PCM_FORMAT_A_LAW};
  const unsigned int only_format[] = {unsigned(limits.format)};
  const bool one_format = limits.format != SND_PCM_FORMAT_UNKNOWN;
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT,
                                           one_format ? 1 : sizeof formats / sizeof formats[0],
                                           one_format ? only_format : formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS,
                                             limits.channels ? limits.channels : 1,
                                             limits.channels ? limits.channels : 32)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE,
                                             limits.rate ? limits.rate : 1000,
                                             limits.rate ? limits.rate : 384000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) <
          0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
    return err;
  return 0;
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(pmfpaced) {
  (void)root;
  const char *file = nullptr, *infile = nullptr, *format = nullptr;
  long channels = 0, rate = 0;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0 || strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 ||
        strcmp(id, "hint") == 0)
      continue;
    if (strcmp(id, "file") == 0 && snd_config_get_string(n, &file) >= 0)
      continue;
    if (strcmp(id, "infile") == 0 && snd_config_get_string(n, &infile) >= 0)
      continue;
    if (strcmp(id, "format") == 0 && snd_config_get_string(n, &format) >= 0)
      continue;
    if (strcmp(id, "channels") == 0 && snd_config_get_integer(n, &channels) >= 0)
      continue;
    if (strcmp(id, "rate") == 0 && snd_config_get_integer(n, &rate) >= 0)
      continue;
    SNDERR("Unknown field %s", id);
    return -EINVAL;
  }

  auto *p = new Paced();
  if (stream == SND_PCM_STREAM_PLAYBACK && file)
    p->file = fopen(file, "ab");
  if (stream == SND_PCM_STREAM_CAPTURE && infile)
    p->infile = fopen(infile, "rb");
  p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "Plumora test paced PCM";
  p->io.callback = &kCallbacks;
  p->io.private_data = p;
  p->io.poll_fd = p->timer;
  p->io.poll_events = POLLIN;
  int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (err < 0) {
    close(p->timer);
    delete p;
    return err;
  }
  Limits limits;
  if (format)
    limits.format = snd_pcm_format_value(format);
  limits.channels = unsigned(channels);
  limits.rate = unsigned(rate);
  if ((err = set_constraints(&p->io, limits)) < 0) {
    snd_pcm_ioplug_delete(&p->io);
    return err;
  }
  *pcmp = p->io.pcm;
  return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(pmfpaced);
}
