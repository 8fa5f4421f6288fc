// libpmfdvbsim.so: the simulated DVB adapters of tests/support/pmf_dvb_sim.h for programs
// that are not ours, loaded with LD_PRELOAD. The key file named by PMF_DVBSIM describes them,
// one group per adapter:
//
//   [adapter0]
//   type=DVB-T          (DVB-S, DVB-C, DVB-T or ATSC)
//   name=Simulated frontend
//   lock-after=2        (status reads after tuning until lock; 0: never)
//   ts=/path/stream.ts  (played over and over, the packets of the filtered PIDs only)
//   rate=1000000        (bytes per second)
//   ca-slots=1          (0: no CA device)
//   ca-ids=0x0100;0x0B00
#include <glib.h>
#include <linux/dvb/frontend.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_dvb_sim.h"

namespace {

using pmf::test::SimCaDevice;
using pmf::test::SimDvbAdapter;

guint32 frontend_type(const gchar *name) {
  if (g_strcmp0(name, "DVB-C") == 0)
    return FE_QAM;
  if (g_strcmp0(name, "DVB-T") == 0)
    return FE_OFDM;
  if (g_strcmp0(name, "ATSC") == 0)
    return FE_ATSC;
  return FE_QPSK;
}

std::vector<guint8> read_file(const gchar *path) {
  gchar *contents = nullptr;
  gsize length = 0;
  std::vector<guint8> bytes;
  if (path != nullptr && g_file_get_contents(path, &contents, &length, nullptr))
    bytes.assign(contents, contents + length);
  g_free(contents);
  return bytes;
}

// The adapters live as long as the process: their paths must answer until its very end.
void start_adapters() {
  const gchar *file = g_getenv("PMF_DVBSIM");
  if (file == nullptr)
    return;
  GKeyFile *keys = g_key_file_new();
  if (!g_key_file_load_from_file(keys, file, G_KEY_FILE_NONE, nullptr)) {
    g_printerr("libpmfdvbsim: cannot read %s\n", file);
    g_key_file_free(keys);
    return;
  }
  gchar **groups = g_key_file_get_groups(keys, nullptr);
  for (gchar **group = groups; *group != nullptr; group++) {
    if (!g_str_has_prefix(*group, "adapter"))
      continue;
    const int number = atoi(*group + strlen("adapter"));
    SimDvbAdapter::Config config;
    gchar *type = g_key_file_get_string(keys, *group, "type", nullptr);
    config.type = frontend_type(type);
    g_free(type);
    if (gchar *name = g_key_file_get_string(keys, *group, "name", nullptr)) {
      config.name = name;
      g_free(name);
    }
    if (g_key_file_has_key(keys, *group, "lock-after", nullptr))
      config.lock_after = guint(g_key_file_get_integer(keys, *group, "lock-after", nullptr));
    gchar *ts = g_key_file_get_string(keys, *group, "ts", nullptr);
    config.ts = read_file(ts);
    g_free(ts);
    if (g_key_file_has_key(keys, *group, "rate", nullptr))
      config.rate = std::size_t(g_key_file_get_uint64(keys, *group, "rate", nullptr));
    new SimDvbAdapter(number, std::move(config));
    const int slots = g_key_file_get_integer(keys, *group, "ca-slots", nullptr);
    if (slots > 0) {
      std::vector<guint16> ids;
      gsize count = 0;
      gchar **texts = g_key_file_get_string_list(keys, *group, "ca-ids", &count, nullptr);
      for (gsize i = 0; i < count; i++)
        ids.push_back(guint16(strtoul(texts[i], nullptr, 0)));
      g_strfreev(texts);
      new SimCaDevice(number, std::move(ids), guint(slots));
    }
  }
  g_strfreev(groups);
  g_key_file_free(keys);
}

__attribute__((constructor)) void pmf_dvbsim_init() {
  start_adapters();
}

}  // namespace
