// The play bins' tests run twice: once with sinks the test gives ("audio-sink", "video-sink"),
// once with the play sink's default sinks, "autoaudiosink" and "autovideosink", as a user who
// sets none gets them. So that the automatic sinks choose the same on every machine, the test
// registers capture sinks that outrank every sink of the tree (whatever sound server or display
// the machine has), and catches each one chosen as it is made, before any data reaches it.
#pragma once

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"

namespace pmf::playback::testing {

enum class Sinks { kGiven, kDefault };

inline std::string sinks_name(Sinks sinks) {
  return sinks == Sinks::kGiven ? "GivenSinks" : "DefaultSinks";
}

inline void PrintTo(Sinks sinks, std::ostream *os) {
  *os << sinks_name(sinks);
}

// The capture sinks that the automatic sinks inside a play sink choose, in the order they were
// chosen. A data probe given for a medium goes on the "sink" pad of each of its sinks.
class AutoSinkChoices {
 public:
  struct Probe {
    GCallback callback = nullptr;
    gpointer data = nullptr;
  };

  // Watches |playsink| (transfer none; it outlives this object), which has made no chain yet.
  AutoSinkChoices(PmfElement *playsink, Probe audio, Probe video)
      : playsink_(pmf::kNewRef, playsink), audio_probe_(audio), video_probe_(video) {
    pmf::test::register_capture_sinks_for_auto_sinks();
    g_signal_connect(playsink, "element-added", G_CALLBACK(on_playsink_child), this);
  }
  ~AutoSinkChoices() {
    g_signal_handlers_disconnect_by_data(playsink_.get(), this);
    std::lock_guard<std::mutex> guard(mutex_);
    for (const ObjectRef<PmfElement> &auto_sink : auto_sinks_)
      g_signal_handlers_disconnect_by_data(auto_sink.get(), this);
  }
  AutoSinkChoices(const AutoSinkChoices &) = delete;
  AutoSinkChoices &operator=(const AutoSinkChoices &) = delete;

  std::vector<ObjectRef<PmfElement>> audio() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return audio_;
  }
  std::vector<ObjectRef<PmfElement>> video() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return video_;
  }

 private:
  static const char *factory_name(PmfElement *element) {
    PmfElementFactory *factory = pmf_element_get_factory(element);
    return factory ? PMF_PLUGIN_FEATURE_NAME(factory) : "";
  }

  // The thread that builds the play sink's chains.
  static void on_playsink_child(PmfBin *, PmfElement *child, gpointer user) noexcept {
    auto *self = static_cast<AutoSinkChoices *>(user);
    const std::string factory = factory_name(child);
    if (factory != "autoaudiosink" && factory != "autovideosink")
      return;
    {
      std::lock_guard<std::mutex> guard(self->mutex_);
      self->auto_sinks_.emplace_back(pmf::kNewRef, child);
    }
    g_signal_connect(child, "element-added", G_CALLBACK(on_auto_sink_child), self);
  }

  // The thread that takes the automatic sink to READY.
  static void on_auto_sink_child(PmfBin *, PmfElement *child, gpointer user) noexcept {
    auto *self = static_cast<AutoSinkChoices *>(user);
    const std::string factory = factory_name(child);
    const bool audio = factory == pmf::test::kTestAudioCaptureSink;
    if (!audio && factory != pmf::test::kTestVideoCaptureSink)
      return;
    const Probe &probe = audio ? self->audio_probe_ : self->video_probe_;
    if (probe.callback) {
      ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_element_get_static_pad(child, "sink"));
      pmf_pad_add_data_probe(pad.get(), probe.callback, probe.data);
    }
    std::lock_guard<std::mutex> guard(self->mutex_);
    (audio ? self->audio_ : self->video_).emplace_back(pmf::kNewRef, child);
  }

  ObjectRef<PmfElement> playsink_;
  const Probe audio_probe_;
  const Probe video_probe_;
  // Guards the three lists, filled from the threads that build the chains.
  mutable std::mutex mutex_;
  std::vector<ObjectRef<PmfElement>> auto_sinks_;
  std::vector<ObjectRef<PmfElement>> audio_;
  std::vector<ObjectRef<PmfElement>> video_;
};

}  // namespace pmf::playback::testing
