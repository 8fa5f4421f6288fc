// The fake DeckLink driver (libDeckLinkAPI.so) of the decklink tests.
#include "tests/support/pmf_decklink_fake.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "plugins-teskor/sys/decklink/decklinkapi.h"

using namespace pmf::decklink;

namespace {

// Plays DeckLink cards in software: the iterator hands out devices, a device hands out input,
// output and configuration objects, and they share one Driver state that the test functions at the
// end set and read. Captured frames come from a thread at the mode's rate or from the test's own
// calls; scheduled output frames wait in a queue until the test completes them. Callbacks run
// without the driver's lock, since they may call methods that take it. Objects start with one
// reference, owned by whoever receives them, and |live| counts those not yet destroyed.
std::atomic<int> live{0};

struct Mode {
  BMDDisplayMode code;
  int width, height, fps_n, fps_d;
};

// Rates are full frames per second, also for interlaced modes: "Hi50" has 25/1, "Hp50" 50/1. The
// first entry doubles as the fallback for unknown codes and as the mode an Input starts with.
constexpr Mode kModes[] = {
    {fourcc("ntsc"), 720, 486, 30000, 1001},   {fourcc("nt23"), 720, 486, 24000, 1001},
    {fourcc("pal "), 720, 576, 25, 1},         {fourcc("ntsp"), 720, 486, 30000, 1001},
    {fourcc("palp"), 720, 576, 25, 1},         {fourcc("23ps"), 1920, 1080, 24000, 1001},
    {fourcc("24ps"), 1920, 1080, 24, 1},       {fourcc("Hp25"), 1920, 1080, 25, 1},
    {fourcc("Hp29"), 1920, 1080, 30000, 1001}, {fourcc("Hp30"), 1920, 1080, 30, 1},
    {fourcc("Hi50"), 1920, 1080, 25, 1},       {fourcc("Hi59"), 1920, 1080, 30000, 1001},
    {fourcc("Hi60"), 1920, 1080, 30, 1},       {fourcc("Hp50"), 1920, 1080, 50, 1},
    {fourcc("Hp59"), 1920, 1080, 60000, 1001}, {fourcc("Hp60"), 1920, 1080, 60, 1},
    {fourcc("hp50"), 1280, 720, 50, 1},        {fourcc("hp59"), 1280, 720, 60000, 1001},
    {fourcc("hp60"), 1280, 720, 60, 1},
};

const Mode &mode_of(BMDDisplayMode code) {
  for (const Mode &m : kModes)
    if (m.code == code)
      return m;
  return kModes[0];
}

// The destructor is protected, so objects live on the heap and end through Release().
template <typename Interface>
class RefCounted : public Interface {
 public:
  RefCounted() { live++; }
  HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because refs_ is gone after the delete.
    const ULONG count = --refs_;
    if (count == 0)
      delete this;
    return count;
  }

 protected:
  ~RefCounted() override { live--; }
  std::atomic<ULONG> refs_{1};
};

class Frame : public RefCounted<IDeckLinkMutableVideoFrame> {
 public:
  // Two bytes a pixel, zeroed: 720x576 gives 829440 bytes.
  Frame(int width, int height, BMDFrameFlags flags)
      : width_(width), height_(height), flags_(flags), bytes_(std::size_t(width) * height * 2) {}
  long GetWidth() override { return width_; }
  long GetHeight() override { return height_; }
  long GetRowBytes() override { return width_ * 2; }
  BMDPixelFormat GetPixelFormat() override { return bmdFormat8BitYUV; }
  BMDFrameFlags GetFlags() override { return flags_; }
  HRESULT GetBytes(void **buffer) override {
    *buffer = bytes_.data();
    return S_OK;
  }
  std::vector<std::uint8_t> &bytes() { return bytes_; }

 private:
  int width_, height_;
  BMDFrameFlags flags_;
  std::vector<std::uint8_t> bytes_;
};

// Passes the calls on to an inner Frame, so one InputFrame adds two to |live| until its destructor
// releases that frame.
class InputFrame : public RefCounted<IDeckLinkVideoInputFrame> {
 public:
  InputFrame(int width, int height, BMDFrameFlags flags)
      : frame_(new Frame(width, height, flags)) {}
  long GetWidth() override { return frame_->GetWidth(); }
  long GetHeight() override { return frame_->GetHeight(); }
  long GetRowBytes() override { return frame_->GetRowBytes(); }
  BMDPixelFormat GetPixelFormat() override { return bmdFormat8BitYUV; }
  BMDFrameFlags GetFlags() override { return frame_->GetFlags(); }
  HRESULT GetBytes(void **buffer) override { return frame_->GetBytes(buffer); }
  std::vector<std::uint8_t> &bytes() { return frame_->bytes(); }

 private:
  ~InputFrame() override { frame_->Release(); }
  Frame *frame_;
};

class AudioPacket : public RefCounted<IDeckLinkAudioInputPacket> {
 public:
  // Two samples per frame, each holding its own index: frame 3 carries 6 and 7.
  explicit AudioPacket(long frames) : samples_(std::size_t(frames) * 2) {
    for (std::size_t i = 0; i < samples_.size(); i++)
      samples_[i] = std::int16_t(i);
  }
  long GetSampleFrameCount() override { return long(samples_.size() / 2); }
  HRESULT GetBytes(void **buffer) override {
    *buffer = samples_.data();
    return S_OK;
  }

 private:
  std::vector<std::int16_t> samples_;
};

// Everything the test scripts and reads, under one lock.
struct Driver {
  std::mutex lock;
  int cards = 1;
  bool outputs = true;
  bool capture_thread = true;
  std::vector<std::uint8_t> clip;
  std::vector<std::string> settings;
  int delivered = 0;
  std::vector<pmf::test::PmfFakeDecklinkScheduled> scheduled;
  // Each entry holds one reference, dropped by completion, stop or reset.
  std::deque<IDeckLinkVideoFrame *> pending;  // scheduled, not completed
  bool playback = false;
  std::size_t audio_taken = 0;
  std::size_t audio_appetite = 1920;
};

// Never destroyed, so threads still running at exit can lock it.
Driver &driver() {
  static Driver *d = new Driver;
  return *d;
}

class Input : public RefCounted<IDeckLinkInput> {
 public:
  HRESULT SetCallback(IDeckLinkInputCallback *callback) override {
    // The new callback is referenced before the old one is released, so setting the same one again
    // cannot destroy it. Null just drops the old one.
    if (callback != nullptr)
      callback->AddRef();
    if (callback_ != nullptr)
      callback_->Release();
    callback_ = callback;
    return S_OK;
  }
  // Comes before StartStreams(): capture() works out its period once, when its thread starts.
  HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat, std::uint32_t) override {
    mode_ = mode_of(mode);
    return S_OK;
  }
  HRESULT DisableVideoInput() override { return S_OK; }
  HRESULT EnableAudioInput(std::uint32_t, std::uint32_t, std::uint32_t) override { return S_OK; }
  HRESULT DisableAudioInput() override { return S_OK; }
  HRESULT StartStreams() override {
    std::lock_guard guard(driver().lock);
    // Set even when no capture thread runs, so that pmf_fake_decklink_deliver() finds this input.
    current() = this;
    if (driver().capture_thread) {
      running_ = true;
      thread_ = std::thread([this] { capture(); });
    }
    return S_OK;
  }
  HRESULT StopStreams() override {
    running_ = false;
    // Joined before the lock is taken: the capture thread needs the lock in deliver() and could
    // not finish otherwise.
    if (thread_.joinable())
      thread_.join();
    std::lock_guard guard(driver().lock);
    // Another input may have started since; its entry stays.
    if (current() == this)
      current() = nullptr;
    return S_OK;
  }

  // Runs on the capture thread or the test's own. With |no_input| the frame is filled and counted
  // as usual and just carries the flag.
  void deliver(bool no_input) {
    auto *frame =
        new InputFrame(mode_.width, mode_.height, no_input ? bmdFrameHasNoInputSource : 0);
    // One video frame's worth at 48 kHz, rounded down: 1920 at 25/1, 1601 at 30000/1001.
    const long samples = long(48000LL * mode_.fps_d / mode_.fps_n);
    auto *audio = new AudioPacket(samples);
    {
      std::lock_guard guard(driver().lock);
      const auto &clip = driver().clip;
      const std::size_t size = frame->bytes().size();
      // The clip loops over its whole frames: at 829440 bytes a frame, 2000000 bytes hold 2, and
      // index 3 gives the second. A clip shorter than one frame counts as none.
      if (clip.size() >= size) {
        const std::size_t frames = clip.size() / size;
        std::memcpy(frame->bytes().data(), clip.data() + (std::size_t(index_) % frames) * size,
                    size);
      } else {
        // Without a clip each frame carries its number in its first word.
        std::memcpy(frame->bytes().data(), &index_, sizeof index_);
      }
      index_++;
      driver().delivered++;
    }
    if (callback_ != nullptr)
      callback_->VideoInputFrameArrived(frame, audio);
    // A callback that keeps the frame or the packet must have added its own reference by now.
    frame->Release();
    audio->Release();
  }

  static Input *&current() {
    static Input *input = nullptr;
    return input;
  }

 private:
  ~Input() override {
    // The thread has to end before the callback is released, as deliver() calls it.
    StopStreams();
    if (callback_ != nullptr)
      callback_->Release();
  }
  void capture() {
    // Cut to whole microseconds: 40000 at 25/1, 33366 at 30000/1001.
    const auto period = std::chrono::microseconds(1000000LL * mode_.fps_d / mode_.fps_n);
    auto next = std::chrono::steady_clock::now();
    while (running_) {
      deliver(false);
      // Deadlines add up from the start time, so the time spent in callbacks causes no drift;
      // after a missed one sleep_until returns at once and the thread catches up.
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  IDeckLinkInputCallback *callback_ = nullptr;
  Mode mode_ = kModes[0];
  std::uint32_t index_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class Output : public RefCounted<IDeckLinkOutput> {
 public:
  HRESULT EnableVideoOutput(BMDDisplayMode, std::uint32_t) override { return S_OK; }
  HRESULT DisableVideoOutput() override { return S_OK; }
  HRESULT CreateVideoFrame(std::int32_t width, std::int32_t height, std::int32_t, BMDPixelFormat,
                           BMDFrameFlags, IDeckLinkMutableVideoFrame **frame) override {
    auto *created = new Frame(width, height, 0);
    // Marks what the element leaves unwritten: an untouched frame is recorded with 0xEEEEEEEE as
    // its first word when scheduled.
    std::fill(created->bytes().begin(), created->bytes().end(), 0xEE);
    *frame = created;
    return S_OK;
  }
  HRESULT ScheduleVideoFrame(IDeckLinkVideoFrame *frame, BMDTimeValue display_time,
                             BMDTimeValue duration, BMDTimeScale scale) override {
    void *bytes = nullptr;
    frame->GetBytes(&bytes);
    // The first four bytes identify the frame in the record, so a frame needs at least that many.
    std::uint32_t first = 0;
    std::memcpy(&first, bytes, sizeof first);
    // The queue's own reference, so the caller may release its one straight away.
    frame->AddRef();
    std::lock_guard guard(driver().lock);
    driver().scheduled.push_back({display_time, duration, scale, first});
    driver().pending.push_back(frame);
    current() = this;
    return S_OK;
  }
  HRESULT SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback *callback) override {
    completion_ = callback;
    current() = this;
    return S_OK;
  }
  HRESULT EnableAudioOutput(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
    running_ = true;
    // Requests for audio begin here, not at StartScheduledPlayback(), so samples can be queued
    // ahead of playback.
    thread_ = std::thread([this] { ask_for_audio(); });
    return S_OK;
  }
  HRESULT DisableAudioOutput() override {
    running_ = false;
    // Must not be reached with the driver's lock held: the audio callback may be waiting for it in
    // ScheduleAudioSamples().
    if (thread_.joinable())
      thread_.join();
    return S_OK;
  }
  HRESULT ScheduleAudioSamples(void *, std::uint32_t frames, BMDTimeValue, BMDTimeScale,
                               std::uint32_t *written) override {
    std::lock_guard guard(driver().lock);
    // The appetite is in bytes, four to a sample frame: at 1920, an offer of 1000 frames has 480
    // taken and adds 1920 to audio_taken, while an offer of 100 is taken whole.
    const std::uint32_t taken =
        std::min<std::uint32_t>(frames, std::uint32_t(driver().audio_appetite / 4));
    driver().audio_taken += taken * 4;
    if (written != nullptr)
      *written = taken;
    return S_OK;
  }
  HRESULT BeginAudioPreroll() override { return S_OK; }
  HRESULT SetAudioCallback(IDeckLinkAudioOutputCallback *callback) override {
    audio_ = callback;
    return S_OK;
  }
  HRESULT StartScheduledPlayback(BMDTimeValue, BMDTimeScale, double) override {
    std::lock_guard guard(driver().lock);
    driver().playback = true;
    return S_OK;
  }
  HRESULT StopScheduledPlayback(BMDTimeValue, BMDTimeValue *, BMDTimeScale) override {
    // Frames not shown yet are dropped, as the hardware flushes its queue.
    std::lock_guard guard(driver().lock);
    driver().playback = false;
    // Flushed frames get no completion callback.
    for (IDeckLinkVideoFrame *frame : driver().pending)
      frame->Release();
    driver().pending.clear();
    return S_OK;
  }

  // Completes the oldest scheduled frame, or returns false when none waits. Popping it under the
  // lock keeps a concurrent stop or reset from releasing it as well.
  bool complete_one() {
    IDeckLinkVideoFrame *frame = nullptr;
    {
      std::lock_guard guard(driver().lock);
      if (driver().pending.empty())
        return false;
      frame = driver().pending.front();
      driver().pending.pop_front();
    }
    // The queue's reference keeps the frame alive through the callback, which may schedule another
    // frame.
    if (completion_ != nullptr)
      completion_->ScheduledFrameCompleted(frame, 0);
    frame->Release();
    return true;
  }

  static Output *&current() {
    static Output *output = nullptr;
    return output;
  }

 private:
  ~Output() override {
    // Comes before the lock, which the audio thread may need in order to finish.
    DisableAudioOutput();
    std::lock_guard guard(driver().lock);
    if (current() == this)
      current() = nullptr;
  }
  void ask_for_audio() {
    while (running_) {
      if (audio_ != nullptr)
        audio_->RenderAudioSamples(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Neither callback is referenced, unlike Input's, so both must outlive the calls made through
  // them.
  IDeckLinkVideoOutputCallback *completion_ = nullptr;
  IDeckLinkAudioOutputCallback *audio_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class Configuration : public RefCounted<IDeckLinkConfiguration> {
 public:
  HRESULT SetInt(BMDDeckLinkConfigurationID id, std::int64_t value) override {
    // The id's four bytes become text, highest first: 0x61626364 with value 1 is recorded as
    // "abcd=1".
    char name[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
    std::lock_guard guard(driver().lock);
    driver().settings.push_back(std::string(name) + "=" + std::to_string(value));
    return S_OK;
  }
};

class Device : public RefCounted<IDeckLink> {
 public:
  // A successful query makes a new object with its own state and reference count, not another view
  // of this device. On E_NOINTERFACE |out| is left as it was.
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (std::memcmp(&iid, &IID_IDeckLinkInput, sizeof iid) == 0) {
      *out = static_cast<IDeckLinkInput *>(new Input);
      return S_OK;
    }
    if (std::memcmp(&iid, &IID_IDeckLinkConfiguration, sizeof iid) == 0) {
      *out = static_cast<IDeckLinkConfiguration *>(new Configuration);
      return S_OK;
    }
    if (std::memcmp(&iid, &IID_IDeckLinkOutput, sizeof iid) == 0) {
      std::lock_guard guard(driver().lock);
      if (!driver().outputs)
        return E_NOINTERFACE;
      *out = static_cast<IDeckLinkOutput *>(new Output);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
};

class Iterator : public RefCounted<IDeckLinkIterator> {
 public:
  HRESULT Next(IDeckLink **device) override {
    std::lock_guard guard(driver().lock);
    // With two cards, two calls give a new Device each and the third fails; with none, the first
    // call fails.
    if (next_ >= driver().cards)
      return E_FAIL;
    next_++;
    *device = new Device;
    return S_OK;
  }

 private:
  int next_ = 0;
};

}  // namespace

// C linkage and default visibility let the function be looked up by its plain name.
extern "C" __attribute__((visibility("default"))) IDeckLinkIterator *
CreateDeckLinkIteratorInstance() {
  return new Iterator;
}

namespace pmf::test {

// Puts the capture thread and audio appetite back to their defaults, so set those after the reset.
// The clip stays, and objects still referenced elsewhere live on.
void pmf_fake_decklink_reset(int cards, bool outputs) {
  std::lock_guard guard(driver().lock);
  driver().cards = cards;
  driver().outputs = outputs;
  driver().capture_thread = true;
  driver().settings.clear();
  driver().delivered = 0;
  driver().scheduled.clear();
  for (IDeckLinkVideoFrame *frame : driver().pending)
    frame->Release();
  driver().pending.clear();
  driver().playback = false;
  driver().audio_taken = 0;
  driver().audio_appetite = 1920;
}

// Copies the data. A size of 0 empties the clip and brings back the numbered frames.
void pmf_fake_decklink_set_clip(const std::uint8_t *data, std::size_t size) {
  std::lock_guard guard(driver().lock);
  driver().clip.assign(data, data + size);
}

// Read in StartStreams(), so a stream already running keeps its way of delivery.
void pmf_fake_decklink_set_capture_thread(bool run) {
  std::lock_guard guard(driver().lock);
  driver().capture_thread = run;
}

void pmf_fake_decklink_deliver(int count, bool no_input) {
  Input *input = nullptr;
  {
    std::lock_guard guard(driver().lock);
    // The lock is dropped before deliver() takes it again, so the input must stay alive until the
    // loop ends. Without a started input nothing happens.
    input = Input::current();
  }
  for (int i = 0; input != nullptr && i < count; i++)
    input->deliver(no_input);
}

std::vector<std::string> pmf_fake_decklink_settings() {
  std::lock_guard guard(driver().lock);
  return driver().settings;
}

// A frame is counted before its callback runs, so the callback may still be under way.
int pmf_fake_decklink_frames_delivered() {
  std::lock_guard guard(driver().lock);
  return driver().delivered;
}

// Entries stay after completion and stop; a reset clears them.
std::vector<PmfFakeDecklinkScheduled> pmf_fake_decklink_scheduled() {
  std::lock_guard guard(driver().lock);
  return driver().scheduled;
}

bool pmf_fake_decklink_playback_started() {
  std::lock_guard guard(driver().lock);
  return driver().playback;
}

std::size_t pmf_fake_decklink_audio_taken() {
  std::lock_guard guard(driver().lock);
  return driver().audio_taken;
}

// The queue is shared by all outputs, while the completion callback used is the current output's.
bool pmf_fake_decklink_complete_one() {
  Output *output = nullptr;
  {
    std::lock_guard guard(driver().lock);
    output = Output::current();
  }
  return output != nullptr && output->complete_one();
}

// Below 4 bytes nothing is taken, as the division into sample frames gives 0.
void pmf_fake_decklink_set_audio_appetite(std::size_t per_request) {
  std::lock_guard guard(driver().lock);
  driver().audio_appetite = per_request;
}

// Includes frames still waiting in the output queue, so complete or flush them before expecting 0.
int pmf_fake_decklink_live_objects() {
  return live;
}

}  // namespace pmf::test
