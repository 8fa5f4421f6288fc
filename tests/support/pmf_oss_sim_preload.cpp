// libpmfosssim.so: the simulated classic OSS devices of tests/support/pmf_oss_sim.h for
// programs that are not ours (a sound server such as nasd), loaded with LD_PRELOAD and set up
// by the environment:
//
//   PMF_OSSSIM_DSP     path of the audio device (say, a file name in the test's directory)
//   PMF_OSSSIM_MIXER   path of the mixer device (optional)
//   PMF_OSSSIM_OUT     file that receives every byte played, in the order played; beside it,
//                      "<file>.format" has a line "offset format channels rate" for each run of
//                      bytes played in one format, starting at that offset of the file
//
// The device takes every sample format in one or two channels at rates from 4000 to 96000 Hz.
#include <glib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/pmf_oss_sim.h"

namespace {

using pmf::test::SimOssDsp;
using pmf::test::SimOssMixer;

// The simulated device, copying what it plays, and its settings, to files the test reads.
class RecordingDsp : public SimOssDsp {
 public:
  explicit RecordingDsp(std::string out)
      : SimOssDsp(kU8 | kS16Le | kS16Be | kS8 | kU16Le | kU16Be, all_rates(4000, 96000)),
        out_(std::move(out)) {
    // Written afresh for each run of the program.
    for (const std::string &path : {out_, out_ + ".format"})
      if (FILE *file = std::fopen(path.c_str(), "wb"))
        std::fclose(file);
  }

  int ioctl(int fd, unsigned long request, void *arg) override {
    const int result = SimOssDsp::ioctl(fd, request, arg);
    if (g_getenv("PMF_OSSSIM_TRACE"))
      std::fprintf(stderr, "dsp ioctl %#lx -> %d\n", request, result);
    return result;
  }

  ssize_t write(int fd, const void *buffer, std::size_t count) override {
    {
      std::lock_guard guard(files_lock_);
      const std::string played_format = std::to_string(format()) + " " +
                                        std::to_string(channels()) + " " + std::to_string(rate());
      if (played_format != last_format_) {
        last_format_ = played_format;
        if (FILE *file = std::fopen((out_ + ".format").c_str(), "a")) {
          std::fprintf(file, "%zu %s\n", written_, played_format.c_str());
          std::fclose(file);
        }
      }
      if (FILE *file = std::fopen(out_.c_str(), "ab")) {
        std::fwrite(buffer, 1, count, file);
        std::fclose(file);
      }
      written_ += count;
    }
    return SimOssDsp::write(fd, buffer, count);
  }

 private:
  const std::string out_;
  std::mutex files_lock_;  // guards writing the two files and the two below
  std::string last_format_;
  std::size_t written_ = 0;
};

struct Simulated {
  std::unique_ptr<pmf::test::devsim::Attachment> dsp, mixer;
};

// The devices live as long as the process: their paths must answer until its very end.
__attribute__((constructor)) void attach_simulated_devices() {
  const gchar *dsp = g_getenv("PMF_OSSSIM_DSP");
  const gchar *out = g_getenv("PMF_OSSSIM_OUT");
  if (!dsp || !out)
    return;
  auto *simulated = new Simulated;
  simulated->dsp =
      std::make_unique<pmf::test::devsim::Attachment>(dsp, std::make_shared<RecordingDsp>(out));
  if (const gchar *mixer = g_getenv("PMF_OSSSIM_MIXER")) {
    SimOssMixer::Setup setup;
    // Volume (0) and PCM (4), both stereo.
    setup.devmask = setup.stereomask = (1 << 0) | (1 << 4);
    setup.card_name = "Simulated OSS";
    simulated->mixer = std::make_unique<pmf::test::devsim::Attachment>(
        mixer, std::make_shared<SimOssMixer>(setup));
  }
}

}  // namespace
