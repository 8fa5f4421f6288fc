// Elements for the tests of the audio library. Their samples are 16-bit signed mono at
// kTestRate Hz, each sample the number of the sample counted from 1 (so that silence, 0,
// never passes for data and a lost, repeated or reordered sample shows).
#pragma once

#include <pmf/audio/audio.h>

#include <vector>

namespace pmf::test {

inline constexpr gint kTestRate = 8000;
inline constexpr const char *kTestCaps =
    "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
    "endianness=(int)1234, rate=(int)8000, channels=(int)1";

// "testaudiosrc" (a PmfPushSrc in time): buffers of "samples-per-buffer" counted samples
// with their timestamps, durations and caps; "num-buffers" of them, then end of stream.
GType test_audio_src_get_type();

// "testaudiosink" (a PmfAudioSink): a device for any raw integer or float audio that takes
// one segment per write and plays it in real time (the write lasts as long as the segment
// sounds). It records every segment once it was played, in order, with the time of the sink's
// audio clock as its write began.
GType test_audio_sink_get_type();

struct AudioSinkLog {
  std::vector<std::vector<guint8>> segments;  // what each write played
  std::vector<PmfClockTime> clock_at_write;   // the audio clock's time as each write began
  guint opens = 0, prepares = 0, unprepares = 0, closes = 0, resets = 0;
  // Of the last prepare:
  gint segsize = 0;
  gint bytes_per_frame = 0;
  gint rate = 0;
};
AudioSinkLog test_audio_sink_log(PmfElement *sink);

// "testaudiodevsrc" (a PmfAudioSrc): a device that records counted samples in real time (a
// read lasts as long as the samples it returns).
GType test_audio_dev_src_get_type();

// Registers the elements above under their names, once, for launch descriptions; whether
// they are registered.
bool register_audio_test_elements();

// The samples of |segments| (of the test format) in order, without the silence (zeros)
// between them.
std::vector<gint16> samples_heard(const std::vector<std::vector<guint8>> &segments);

}  // namespace pmf::test
