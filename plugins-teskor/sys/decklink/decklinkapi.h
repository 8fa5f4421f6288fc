/* Our own declarations of the DeckLink SDK interfaces that the decklink elements use, as
 * abstract C++ classes, and the dispatch function that loads the driver library
 * "libDeckLinkAPI.so" once. Written from what the elements need, not from the vendor's
 * headers: binary compatibility with the vendor's driver is not claimed. The callback
 * interfaces keep the slot orders the elements' descriptions give. */
#pragma once

#include <cstdint>

namespace pmf::decklink {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using BMDTimeValue = std::int64_t;
using BMDTimeScale = std::int64_t;
using BMDDisplayMode = std::uint32_t;
using BMDPixelFormat = std::uint32_t;
using BMDFrameFlags = std::uint32_t;
using BMDDeckLinkConfigurationID = std::uint32_t;

struct REFIID {
  std::uint8_t bytes[16];
};

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);

constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
         std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

constexpr BMDPixelFormat bmdFormat8BitYUV = fourcc("2vuy");
constexpr BMDFrameFlags bmdFrameFlagDefault = 0;
constexpr BMDFrameFlags bmdFrameHasNoInputSource = 0x80000000u;
constexpr std::uint32_t bmdAudioSampleRate48kHz = 48000;
constexpr std::uint32_t bmdAudioSampleType16bitInteger = 16;
constexpr std::uint32_t bmdAudioOutputStreamContinuous = 0;
constexpr std::uint32_t bmdVideoOutputFlagDefault = 0;
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigVideoInputConnection = fourcc("vicn");
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigAnalogVideoInputFlags = fourcc("avif");
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigAudioInputConnection = fourcc("aicn");
constexpr std::int64_t bmdVideoConnectionSDI = 1, bmdVideoConnectionHDMI = 2,
                       bmdVideoConnectionOpticalSDI = 4, bmdVideoConnectionComponent = 8,
                       bmdVideoConnectionComposite = 16, bmdVideoConnectionSVideo = 32;
constexpr std::int64_t bmdAnalogVideoFlagCompositeSetup75 = 1;
constexpr std::int64_t bmdAudioConnectionEmbedded = fourcc("embd");
constexpr std::int64_t bmdAudioConnectionAESEBU = fourcc("aes ");
constexpr std::int64_t bmdAudioConnectionAnalog = fourcc("anlg");

// Interface ids, our own.
constexpr REFIID IID_IDeckLinkInput = {
    {'p', 'm', 'f', 'd', 'l', 'i', 'n', 'p', 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr REFIID IID_IDeckLinkOutput = {
    {'p', 'm', 'f', 'd', 'l', 'o', 'u', 't', 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr REFIID IID_IDeckLinkConfiguration = {
    {'p', 'm', 'f', 'd', 'l', 'c', 'f', 'g', 0, 0, 0, 0, 0, 0, 0, 1}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IDeckLinkVideoFrame : public IUnknown {
 public:
  virtual long GetWidth() = 0;
  virtual long GetHeight() = 0;
  virtual long GetRowBytes() = 0;
  virtual BMDPixelFormat GetPixelFormat() = 0;
  virtual BMDFrameFlags GetFlags() = 0;
  virtual HRESULT GetBytes(void **buffer) = 0;
};

class IDeckLinkMutableVideoFrame : public IDeckLinkVideoFrame {};
class IDeckLinkVideoInputFrame : public IDeckLinkVideoFrame {};

class IDeckLinkAudioInputPacket : public IUnknown {
 public:
  virtual long GetSampleFrameCount() = 0;
  virtual HRESULT GetBytes(void **buffer) = 0;
};

// Implemented by the source: the SDK's capture thread calls it.
class IDeckLinkInputCallback : public IUnknown {
 public:
  virtual HRESULT VideoInputFormatChanged(std::uint32_t events, void *mode,
                                          std::uint32_t flags) = 0;
  virtual HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame,
                                         IDeckLinkAudioInputPacket *audio) = 0;
};

// Implemented by the sink: the SDK's completion and audio threads call them.
class IDeckLinkVideoOutputCallback : public IUnknown {
 public:
  virtual HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame *frame, std::uint32_t result) = 0;
  virtual HRESULT ScheduledPlaybackHasStopped() = 0;
};

class IDeckLinkAudioOutputCallback : public IUnknown {
 public:
  virtual HRESULT RenderAudioSamples(bool preroll) = 0;
};

class IDeckLinkConfiguration : public IUnknown {
 public:
  virtual HRESULT SetInt(BMDDeckLinkConfigurationID id, std::int64_t value) = 0;
};

class IDeckLinkInput : public IUnknown {
 public:
  virtual HRESULT SetCallback(IDeckLinkInputCallback *callback) = 0;
  virtual HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat format,
                                   std::uint32_t flags) = 0;
  virtual HRESULT DisableVideoInput() = 0;
  virtual HRESULT EnableAudioInput(std::uint32_t rate, std::uint32_t type,
                                   std::uint32_t channels) = 0;
  virtual HRESULT DisableAudioInput() = 0;
  virtual HRESULT StartStreams() = 0;
  virtual HRESULT StopStreams() = 0;
};

class IDeckLinkOutput : public IUnknown {
 public:
  virtual HRESULT EnableVideoOutput(BMDDisplayMode mode, std::uint32_t flags) = 0;
  virtual HRESULT DisableVideoOutput() = 0;
  virtual HRESULT CreateVideoFrame(std::int32_t width, std::int32_t height, std::int32_t row_bytes,
                                   BMDPixelFormat format, BMDFrameFlags flags,
                                   IDeckLinkMutableVideoFrame **frame) = 0;
  virtual HRESULT ScheduleVideoFrame(IDeckLinkVideoFrame *frame, BMDTimeValue display_time,
                                     BMDTimeValue duration, BMDTimeScale scale) = 0;
  virtual HRESULT SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback *callback) = 0;
  virtual HRESULT EnableAudioOutput(std::uint32_t rate, std::uint32_t type, std::uint32_t channels,
                                    std::uint32_t stream_type) = 0;
  virtual HRESULT DisableAudioOutput() = 0;
  virtual HRESULT ScheduleAudioSamples(void *buffer, std::uint32_t sample_frames,
                                       BMDTimeValue stream_time, BMDTimeScale scale,
                                       std::uint32_t *written) = 0;
  virtual HRESULT BeginAudioPreroll() = 0;
  virtual HRESULT SetAudioCallback(IDeckLinkAudioOutputCallback *callback) = 0;
  virtual HRESULT StartScheduledPlayback(BMDTimeValue start, BMDTimeScale scale, double speed) = 0;
  virtual HRESULT StopScheduledPlayback(BMDTimeValue stop, BMDTimeValue *actual,
                                        BMDTimeScale scale) = 0;
};

class IDeckLink : public IUnknown {};

class IDeckLinkIterator : public IUnknown {
 public:
  virtual HRESULT Next(IDeckLink **device) = 0;
};

// The driver library, looked for on the library path.
constexpr const char *kDriverLibrary = "libDeckLinkAPI.so";
// The name under which the driver library exports its iterator factory.
constexpr const char *kIteratorFactoryName = "CreateDeckLinkIteratorInstance";
using IteratorFactory = IDeckLinkIterator *(*)();

// A new device iterator of the driver, or null when "libDeckLinkAPI.so" cannot be loaded
// or lacks the factory. The library is looked for once, on the library path.
IDeckLinkIterator *CreateDeckLinkIteratorInstance();

}  // namespace pmf::decklink
