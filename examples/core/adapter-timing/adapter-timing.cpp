// adapter-timing: the processor time of draining a byte adapter into new memory
// (pmf_adapter_take) against draining it into buffers (pmf_adapter_take_buffer), for three
// combinations of write and read sizes.

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

#include <sys/times.h>
#include <unistd.h>

#include <cstring>

namespace {

struct ParamSet {
  gint total_size;
  gint read_size;
  gint write_size;
};

constexpr ParamSet param_sets[] = {
    {1000000, 250000, 1000000},
    {25600000, 200, 1000},
    {25600000, 1000, 200},
};

long ticks_per_sec;

// User plus system time of the process so far, in seconds.
gdouble processor_time() {
  struct tms now;
  times(&now);
  return static_cast<gdouble>(now.tms_utime + now.tms_stime) / ticks_per_sec;
}

PmfAdapter *filled_adapter(const ParamSet &set) {
  PmfAdapter *adapter = pmf_adapter_new();
  for (gint i = 0; i < set.total_size / set.write_size; ++i) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(set.write_size);
    memset(PMF_BUFFER_DATA(buffer), 0, set.write_size);
    pmf_adapter_push(adapter, buffer);
  }
  return adapter;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  ticks_per_sec = sysconf(_SC_CLK_TCK);

  for (const ParamSet &set : param_sets) {
    g_print("Running on %d bytes, writing %d bytes/buf, reading %d bytes/buf\n", set.total_size,
            set.write_size, set.read_size);
    const gdouble start = processor_time();

    PmfAdapter *adapter = filled_adapter(set);
    while (guint8 *block = pmf_adapter_take(adapter, set.read_size))
      g_free(block);
    g_object_unref(adapter);
    const gdouble after_take = processor_time();
    g_print("Time for take test: %g secs\n", after_take - start);

    adapter = filled_adapter(set);
    while (PmfBuffer *buffer = pmf_adapter_take_buffer(adapter, set.read_size))
      pmf_buffer_unref(buffer);
    g_object_unref(adapter);
    g_print("Time for TakeBuffer test: %g secs\n", processor_time() - after_take);

    g_print("\n");
  }
  return 0;
}
