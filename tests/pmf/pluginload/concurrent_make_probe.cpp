// Makes the element "lateinit-last" of the not yet loaded module "lateinit" from several
// threads at once, as the streaming threads of a demuxer make two decoders of one module:
// one thread loads the module, the others ask for the element while it loads. Prints
// "made N of M" and exits 0 when every thread got its element, 1 otherwise.

#include <pmf/pmf.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "lateinit");
  if (!plugin || pmf_plugin_is_loaded(plugin)) {
    std::printf("the module is %s\n", plugin ? "loaded already" : "not known");
    return 2;
  }
  constexpr int kThreads = 6;
  std::atomic<int> made{0};
  std::atomic<bool> loader_done{false};
  auto make = [&made] {
    if (PmfElement *element = pmf_element_factory_make("lateinit-last", nullptr)) {
      made++;
      pmf_object_unref(pmf_object_ref_sink(element));
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    make();
    loader_done = true;
  });
  for (int i = 1; i < kThreads; ++i) {
    // Each asks as soon as the module counts as loaded (or the loader is through).
    threads.emplace_back([&] {
      while (!pmf_plugin_is_loaded(plugin) && !loader_done)
        std::this_thread::yield();
      make();
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  pmf_object_unref(plugin);
  std::printf("made %d of %d\n", made.load(), kThreads);
  return made == kThreads ? 0 : 1;
}
