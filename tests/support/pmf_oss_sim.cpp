// The simulated classic OSS audio device.
#include "tests/support/pmf_oss_sim.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pmf::test {

namespace {

// The free-space answer, as the Linux OSS interface lays it out.
struct BufferInfo {
  int fragments;   // whole fragments free
  int fragstotal;  // fragments of the buffer
  int fragsize;    // bytes of a fragment
  int bytes;       // bytes free
};
// The request codes carry this size too: the 0x10 in kGetOutputSpace, 0x8010500C, is these 16
// bytes.
static_assert(sizeof(BufferInfo) == 16);

// Copied bytewise, since the caller's untyped pointer promises neither alignment nor type; it must
// still point at a whole int.
int get_int(void *arg) {
  int value;
  memcpy(&value, arg, sizeof value);
  return value;
}

void put_int(void *arg, int value) {
  memcpy(arg, &value, sizeof value);
}

}  // namespace

int SimRequestFailures::take(unsigned long request) {
  auto it = failures_.find(request);
  if (it == failures_.end())
    return 0;
  // Read before the erase below, which destroys the entry that holds it.
  const int error = it->second.first;
  if (it->second.second)
    failures_.erase(it);
  return error;
}

SimOssDsp::RateModel SimOssDsp::all_rates(int min, int max) {
  // With 4000 to 96000, a request for 2000 gives 4000 and 44100 stays as it is.
  return [min, max](int rate) { return std::clamp(rate, min, max); };
}

// The list must not be empty, as the search starts from its front. Only a strictly nearer rate
// replaces the best, so a tie keeps the earlier entry: from {8000, 16000}, 12000 gives 8000. The
// list has to ascend for the lower rate to win.
SimOssDsp::RateModel SimOssDsp::nearest_of(std::vector<int> rates) {
  return [rates = std::move(rates)](int rate) {
    int best = rates.front();
    for (int r : rates)
      if (std::abs(r - rate) < std::abs(best - rate))
        best = r;
    return best;
  };
}

// A mask ANDed with its negative keeps its lowest set bit: 0x30 gives 0x10.
SimOssDsp::SimOssDsp(int formats, RateModel rates)
    : formats_(formats), rates_(std::move(rates)), format_(formats & -formats) {}

// A second call for the same request replaces the first, so error 0 makes the request work again.
void SimOssDsp::fail(unsigned long request, int error, bool once) {
  std::lock_guard guard(lock_);
  failures_.set(request, error, once);
}

void SimOssDsp::fail_open(int error) {
  std::lock_guard guard(lock_);
  open_error_ = error;
}

std::vector<guint8> SimOssDsp::played() const {
  std::lock_guard guard(lock_);
  return played_;
}

guint SimOssDsp::resets() const {
  std::lock_guard guard(lock_);
  return resets_;
}

int SimOssDsp::format() const {
  std::lock_guard guard(lock_);
  return format_;
}

int SimOssDsp::channels() const {
  std::lock_guard guard(lock_);
  return channels_;
}

int SimOssDsp::rate() const {
  std::lock_guard guard(lock_);
  return rate_;
}

int SimOssDsp::open(int, int) {
  std::lock_guard guard(lock_);
  return -open_error_;
}

// Signed 16-bit stereo at 44100 Hz gives 2 * 2 * 44100 = 176400. Reads and writes divide by this,
// so the rate model must return only positive rates.
std::size_t SimOssDsp::bytes_per_second_locked() const {
  const int sample_bytes = (format_ & (kU8 | kS8)) ? 1 : 2;
  return std::size_t(sample_bytes) * std::size_t(channels_) * std::size_t(rate_);
}

// No byte count is kept: the queue is the time left until play_end_, converted at the current
// settings. Half a second left in 8-bit mono at 8000 Hz is 4000 bytes.
std::size_t SimOssDsp::queued_locked(Clock::time_point now) const {
  if (play_end_ <= now)
    return 0;
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(play_end_ - now);
  return std::size_t(left.count()) * bytes_per_second_locked() / 1000000;
}

int SimOssDsp::ioctl(int, unsigned long request, void *arg) {
  std::lock_guard guard(lock_);
  // Taken before the switch, so a request made to fail changes no device state.
  if (const int error = failures_.take(request))
    return -error;
  const Clock::time_point now = Clock::now();
  switch (request) {
    case kReset:
      resets_++;
      // Ending playback now empties the queue, while the bytes in played_ and the settings stay.
      // The next read starts a new recording from byte 0.
      play_end_ = now;
      recording_ = false;
      return 0;
    // Only a single-bit code is accepted: 0x30 & 0x2F is not zero, so two formats at once are
    // refused. A refusal still returns 0, and the caller learns of it from the format written
    // back; asking for 0 therefore just queries.
    case kSetFormat: {
      const int wanted = get_int(arg);
      // A format the device does not take leaves the one set before.
      if ((wanted & formats_) && !(wanted & (wanted - 1)))
        format_ = wanted;
      put_int(arg, format_);
      return 0;
    }
    case kChannels:
      channels_ = std::clamp(get_int(arg), 1, 2);
      put_int(arg, channels_);
      return 0;
    case kStereo:
      channels_ = get_int(arg) ? 2 : 1;
      put_int(arg, channels_ - 1);
      return 0;
    case kSync:
      // Played out: what was queued is gone.
      play_end_ = std::min(play_end_, now);
      return 0;
    case kSpeed:
      rate_ = rates_(get_int(arg));
      put_int(arg, rate_);
      return 0;
    // The low 16 bits are the fragment size as a power of two, the high bits the fragment count:
    // 0x0004000C asks for 4 fragments of 4096 bytes. The clamps keep the shift in range and the
    // size nonzero for the divisions below.
    case kSetFragment: {
      const int value = get_int(arg);
      fragment_size_ = 1 << std::clamp(value & 0xFFFF, 4, 16);
      fragments_ = std::clamp(value >> 16, 2, 64);
      return 0;
    }
    case kGetOutputSpace: {
      const std::size_t total = std::size_t(fragment_size_) * std::size_t(fragments_);
      // One large write can queue more than the whole buffer, so the minimum keeps the unsigned
      // subtraction from wrapping. With 4 fragments of 4096 and 6000 bytes queued, 10384 are free,
      // which is 2 whole fragments.
      const int free = int(total - std::min(total, queued_locked(now)));
      const BufferInfo info = {free / fragment_size_, fragments_, fragment_size_, free};
      memcpy(arg, &info, sizeof info);
      return 0;
    }
    // Asking does not start the recording; until a first read does, the answer is 0 bytes.
    case kGetInputSpace: {
      const std::size_t total = std::size_t(fragment_size_) * std::size_t(fragments_);
      const int ready = int(std::min(total, recorded_locked(now)));
      const BufferInfo info = {ready / fragment_size_, fragments_, fragment_size_, ready};
      memcpy(arg, &info, sizeof info);
      return 0;
    }
    case kGetOutputDelay:
      put_int(arg, int(queued_locked(now)));
      return 0;
    default:
      return -EINVAL;
  }
}

std::size_t SimOssDsp::recorded_locked(Clock::time_point now) const {
  if (!recording_)
    return 0;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - record_start_);
  const std::size_t made = std::size_t(since.count()) * bytes_per_second_locked() / 1000000;
  // A read adds its count to read_ before it sleeps, so read_ can be ahead of what has been
  // recorded.
  return made > read_ ? made - read_ : 0;
}

ssize_t SimOssDsp::read(int, void *buffer, std::size_t count) {
  Clock::duration wait{};
  std::size_t from;
  {
    std::lock_guard guard(lock_);
    if (const int error = failures_.take(kRead))
      return -error;
    const Clock::time_point now = Clock::now();
    if (!recording_) {
      recording_ = true;
      record_start_ = now;
      read_ = 0;
    }
    // The range is claimed under the lock, so overlapping reads get consecutive parts of the
    // signal. The sleep comes after the lock is released, leaving other calls free to run
    // meanwhile.
    from = read_;
    read_ += count;
    // The read returns once the device has recorded its last byte.
    const auto ready =
        record_start_ + std::chrono::microseconds(read_ * 1000000 / bytes_per_second_locked());
    if (ready > now)
      wait = ready - now;
  }
  if (wait > Clock::duration::zero())
    std::this_thread::sleep_for(wait);
  auto *bytes = static_cast<guint8 *>(buffer);
  for (std::size_t i = 0; i < count; i++)
    bytes[i] = guint8((from + i) % kSignalPeriod);
  return ssize_t(count);
}

ssize_t SimOssDsp::write(int, const void *buffer, std::size_t count) {
  Clock::duration wait{};
  {
    std::lock_guard guard(lock_);
    if (const int error = failures_.take(kWrite))
      return -error;
    const auto *bytes = static_cast<const guint8 *>(buffer);
    // Kept at once, before the wait, so played() can include bytes whose playing time has not come
    // yet.
    played_.insert(played_.end(), bytes, bytes + count);
    const Clock::time_point now = Clock::now();
    const std::size_t per_second = bytes_per_second_locked();
    // Appends to a running queue, or starts from now when the device has run dry, so idle time is
    // not counted as playback.
    play_end_ = std::max(play_end_, now) + std::chrono::microseconds(count * 1000000 / per_second);
    // The writer waits while more than two fragments are queued: the device plays from a
    // short buffer of its own, so that what it takes is paced by playback from the start.
    const auto buffered =
        std::chrono::microseconds(std::size_t(fragment_size_) * 2 * 1000000 / per_second);
    // In 8-bit mono at 8000 Hz with 4096-byte fragments, two fragments last 1.024 s, so 16000
    // bytes written to an idle device wait 2 - 1.024 = 0.976 s.
    if (play_end_ - now > buffered)
      wait = play_end_ - now - buffered;
  }
  if (wait > Clock::duration::zero())
    std::this_thread::sleep_for(wait);
  return ssize_t(count);
}

// The mixer's identification, as the Linux OSS interface lays it out.
struct MixerInfo {
  char id[16];
  char name[32];
  int modify_counter;
  int fillers[10];
};
static_assert(sizeof(MixerInfo) == 0x5C);

// recsrc_ is read from setup_, which is declared first and so already initialized.
SimOssMixer::SimOssMixer(Setup setup) : setup_(std::move(setup)), recsrc_(setup_.recsrc) {}

void SimOssMixer::fail(unsigned long request, int error, bool once) {
  std::lock_guard guard(lock_);
  failures_.set(request, error, once);
}

// Stores the word unmasked and does not count it as a write. The channel must be from 0 to 24, as
// nothing checks it here.
void SimOssMixer::set_volume(int channel, int word) {
  std::lock_guard guard(lock_);
  volumes_[channel] = word;
}

int SimOssMixer::volume(int channel) const {
  std::lock_guard guard(lock_);
  return volumes_[channel];
}

int SimOssMixer::recsrc() const {
  std::lock_guard guard(lock_);
  return recsrc_;
}

guint SimOssMixer::volume_writes(int channel) const {
  std::lock_guard guard(lock_);
  return writes_[channel];
}

int SimOssMixer::ioctl(int, unsigned long request, void *arg) {
  std::lock_guard guard(lock_);
  if (const int error = failures_.take(request))
    return -error;
  switch (request) {
    case kReadRecMask:
      put_int(arg, setup_.recmask);
      return 0;
    case kReadRecSrc:
      put_int(arg, recsrc_);
      return 0;
    case kReadStereo:
      put_int(arg, setup_.stereomask);
      return 0;
    case kReadDevMask:
      put_int(arg, setup_.devmask);
      return 0;
    case kReadCaps:
      put_int(arg, setup_.caps);
      return 0;
    case kInfo: {
      if (!setup_.has_info)
        return -EINVAL;
      // Zeroed first, so a name shorter than the field ends in a NUL.
      MixerInfo info = {};
      memcpy(info.id, "SIM", 3);
      memcpy(info.name, setup_.card_name.data(),
             std::min(setup_.card_name.size(), sizeof info.name));
      memcpy(arg, &info, sizeof info);
      return 0;
    }
    case kWriteRecSrc:
      // The device records only from channels that can be recorded.
      recsrc_ = get_int(arg) & setup_.recmask;
      // The caller gets the mask that took effect: with a recmask of 0x81, asking for 0x90 leaves
      // 0x80.
      put_int(arg, recsrc_);
      return 0;
    default:
      break;
  }
  // Volume requests carry the channel in their low byte: 0xC0044D04 writes channel 4. The fixed
  // codes share that layout, so the switch has to handle them first.
  const unsigned long channel = request & 0xFF;
  // The bound is tested first, as it guards both the shift and the 25-entry arrays.
  if (channel >= 25 || !(setup_.devmask & (1 << channel)))
    return -EINVAL;
  if (request - channel == kReadVolume) {
    put_int(arg, volumes_[channel]);
    return 0;
  }
  if (request - channel == kWriteVolume) {
    volumes_[channel] = get_int(arg) & 0xFFFF;
    // Counted even when the word does not change; a write made to fail has already returned above.
    writes_[channel]++;
    return 0;
  }
  return -EINVAL;
}

}  // namespace pmf::test
