// A fake DeckLink driver, built by the tests as libDeckLinkAPI.so and found by the decklink
// module's loader on the library path. Its devices are scripted from the test: how many
// cards there are and whether they have outputs; an input's capture thread delivers a UYVY
// clip at the rate of the enabled display mode with 48 kHz 16-bit stereo audio packets (or,
// without the thread, frames the test delivers itself: no-input frames, frames faster than the
// element's task); an output records what was scheduled, completes frames when the test says
// so and asks for audio from a thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pmf::test {

struct PmfFakeDecklinkScheduled {
  std::int64_t display_time, duration, scale;
  std::uint32_t first_word;  // the frame's first four bytes
};

// A fresh driver: |cards| devices, with outputs when |outputs|, nothing scheduled.
void pmf_fake_decklink_reset(int cards, bool outputs);
// The clip the inputs deliver, frame after frame (each frame as large as the mode's).
void pmf_fake_decklink_set_clip(const std::uint8_t *data, std::size_t size);
// Whether the input's capture thread runs once streams start (default true).
void pmf_fake_decklink_set_capture_thread(bool run);
// Delivers |count| frames now from the calling thread, flagged as having no input when asked.
void pmf_fake_decklink_deliver(int count, bool no_input);
// The configuration values set, as "vicn=1" and the like, in order.
std::vector<std::string> pmf_fake_decklink_settings();
// Frames delivered so far by the capture thread or deliver.
int pmf_fake_decklink_frames_delivered();

// Output side: frames scheduled so far, playback started, audio bytes taken by the SDK.
std::vector<PmfFakeDecklinkScheduled> pmf_fake_decklink_scheduled();
bool pmf_fake_decklink_playback_started();
std::size_t pmf_fake_decklink_audio_taken();
// Completes the oldest scheduled frame not completed yet; false when there is none.
bool pmf_fake_decklink_complete_one();
// The audio thread asks for samples every 10 ms, taking at most |per_request| bytes each time.
void pmf_fake_decklink_set_audio_appetite(std::size_t per_request);
int pmf_fake_decklink_live_objects();

}  // namespace pmf::test
