// What the pulseaudio tests share: a null sink of their own on the program's sound server,
// the loud part of recorded samples, the threads of the process, and the error an element
// posts when it cannot reach READY.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_test_sound_server.h"

namespace pmf::pulseaudio::test {

// A null sink named after the running case ("NAME.monitor" records what it plays), described
// as |description|; unloaded at the end of the case.
class NullSink {
 public:
  explicit NullSink(const std::string &description = "Word", bool source = false) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    name_ = std::string("pmf_") + info->test_suite_name() + "_" + info->name() + "_" + description;
    module_ = source ? pmf::test::sound_server().add_virtual_source(name_, description)
                     : pmf::test::sound_server().add_null_sink(name_, description);
    EXPECT_GE(module_, 0) << "cannot load a null sink " << name_;
  }
  ~NullSink() { pmf::test::sound_server().unload_module(module_); }
  NullSink(const NullSink &) = delete;
  NullSink &operator=(const NullSink &) = delete;

  const std::string &name() const { return name_; }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_;
  int module_ = -1;
};

// Signed 16-bit native samples of |bytes|.
inline std::vector<int16_t> samples_of(const std::string &bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  if (!out.empty())
    memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Where the loud samples (beyond |threshold|) of a recording lie: the recording's start is
// arbitrary, so a tone is measured from its first loud sample.
struct LoudPart {
  size_t first = 0;
  size_t last = 0;
  size_t count = 0;  // loud samples
  size_t span() const { return count ? last - first + 1 : 0; }
};

inline LoudPart loud_part(const std::vector<int16_t> &samples, int threshold = 1000) {
  LoudPart part;
  for (size_t i = 0; i < samples.size(); i++) {
    if (samples[i] > threshold || samples[i] < -threshold) {
      if (!part.count)
        part.first = i;
      part.last = i;
      part.count++;
    }
  }
  return part;
}

// The threads of this process.
inline int thread_count() {
  int count = 0;
  if (DIR *dir = opendir("/proc/self/task")) {
    while (const dirent *entry = readdir(dir))
      count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// The values the probe of |element|'s "device" found (probing first when needed); empty when
// it found none.
inline std::vector<std::string> probed_devices(PmfElement *element) {
  std::vector<std::string> devices;
  GValueArray *values =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(element), "device");
  if (!values)
    return devices;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (guint i = 0; i < values->n_values; i++)
    devices.push_back(g_value_get_string(g_value_array_get_nth(values, i)));
  g_value_array_free(values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return devices;
}

// Brings |element| (added to a pipeline of its own, which takes it) to READY; the text of
// the error it posted, "" when it reached READY.
inline std::string ready_error(PmfElement *element) {
  PmfElement *pipeline = pmf_pipeline_new(nullptr);
  pmf_bin_add(PMF_BIN(pipeline), element);
  std::string text;
  if (pmf_element_set_state(pipeline, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
    text = "(no error posted)";
    PmfBus *bus = pmf_element_get_bus(pipeline);
    if (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, nullptr);
      text = error->message;
      g_error_free(error);
      pmf_message_unref(message);
    }
    pmf_object_unref(bus);
  }
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return text;
}

}  // namespace pmf::pulseaudio::test
