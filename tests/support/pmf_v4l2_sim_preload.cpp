// libpmfv4l2sim.so: the simulated V4L2 devices for programs that are not tests (v4l2-ctl, the
// tools), preloaded with LD_PRELOAD. The key file named by PMF_V4L2SIM has one group per
// device node (see SimV4l2Device::setup_from_key_file); each node is attached for the life of
// the process, with the sysfs uevent entry of its character device, through which programs
// tell the device type.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_v4l2_sim.h"

namespace {

// The uevent entry of a simulated device's character device: a file of text.
class UeventFile : public pmf::test::devsim::Device {
 public:
  explicit UeventFile(std::string text) : text_(std::move(text)) {}
  mode_t mode() const override { return S_IFREG | 0444; }
  int open(int fd, int) override {
    offsets_[fd] = 0;
    return 0;
  }
  ssize_t read(int fd, void *buffer, std::size_t count) override {
    std::size_t &offset = offsets_[fd];
    const std::size_t n = std::min(count, text_.size() - std::min(offset, text_.size()));
    text_.copy(static_cast<char *>(buffer), n, offset);
    offset += n;
    return ssize_t(n);
  }

 private:
  const std::string text_;
  std::map<int, std::size_t> offsets_;
};

struct Simulated {
  std::vector<std::shared_ptr<pmf::test::devsim::Device>> devices;
  std::vector<std::unique_ptr<pmf::test::devsim::Attachment>> attachments;
  std::map<std::string, std::string> uevents;  // path, text
};

Simulated *simulated = nullptr;

// C library streams open files without the interposed open: a uevent entry is opened
// through it here, so that reads of the stream's descriptor reach the entry.
FILE *open_uevent(const char *path, const char *mode) {
  if (!simulated || !path || mode[0] != 'r' || !simulated->uevents.count(path))
    return nullptr;
  const int fd = open(path, O_RDONLY);
  if (fd < 0)
    return nullptr;
  FILE *file = fdopen(fd, "r");
  if (!file)
    close(fd);
  return file;
}

__attribute__((constructor)) void attach_simulated_devices() {
  const char *path = g_getenv("PMF_V4L2SIM");
  if (!path)
    return;
  GKeyFile *file = g_key_file_new();
  GError *error = nullptr;
  if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, &error)) {
    std::fprintf(stderr, "pmfv4l2sim: %s: %s\n", path, error->message);
    g_error_free(error);
    g_key_file_free(file);
    return;
  }
  // Kept for the whole process: the devices outlive every descriptor.
  simulated = new Simulated;
  gchar **groups = g_key_file_get_groups(file, nullptr);
  for (gchar **group = groups; *group; group++) {
    pmf::test::SimV4l2Device::Setup setup;
    std::string problem;
    if (!pmf::test::SimV4l2Device::setup_from_key_file(file, *group, &setup, &problem)) {
      std::fprintf(stderr, "pmfv4l2sim: %s\n", problem.c_str());
      continue;
    }
    const std::string name = std::string(*group).substr(std::string(*group).rfind('/') + 1);
    const std::string uevent = "/sys/dev/char/81:" + std::to_string(setup.minor) + "/uevent";
    auto device = std::make_shared<pmf::test::SimV4l2Device>(setup);
    const std::string text =
        "MAJOR=81\nMINOR=" + std::to_string(setup.minor) + "\nDEVNAME=" + name + "\n";
    auto entry = std::make_shared<UeventFile>(text);
    simulated->uevents[uevent] = text;
    simulated->attachments.push_back(
        std::make_unique<pmf::test::devsim::Attachment>(*group, device));
    simulated->attachments.push_back(
        std::make_unique<pmf::test::devsim::Attachment>(uevent, entry));
    simulated->devices.push_back(device);
    simulated->devices.push_back(entry);
  }
  g_strfreev(groups);
  g_key_file_free(file);
}

}  // namespace

extern "C" FILE *fopen(const char *path, const char *mode) {
  if (FILE *file = open_uevent(path, mode))
    return file;
  static const auto real =
      reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "fopen"));
  return real(path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode) {
  if (FILE *file = open_uevent(path, mode))
    return file;
  static const auto real =
      reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "fopen64"));
  return real(path, mode);
}
