// Every registered element factory, made and set from NULL to READY and back on a machine with
// no device, display or server (no DISPLAY, no TERM, no sound server, no device nodes named):
// none crashes, ends the process or logs a GLib critical, and each either reaches READY or
// fails with an error message on the bus. The factories run in probe processes, a few at a
// time and a few factories each; a probe that dies names the factory it was setting, and the
// rest of its batch runs again without it.
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pmf::registry::test {
namespace {

constexpr std::size_t kBatchSize = 8;
constexpr int kProbesAtOnce = 3;
// A bound to fail instead of hanging, far above what a batch needs on a loaded machine.
constexpr gint64 kBatchTimeoutUs = 300 * G_USEC_PER_SEC;

struct Outcome {
  std::string state;  // "ready", "failed", "unmade", or how the probe ended ("killed by ...")
  int criticals = 0;
  std::string message, debug;
};

std::vector<std::string> registered_factories() {
  std::vector<std::string> names;
  GList *features =
      pmf_registry_get_feature_list(pmf_registry_get_default(), PMF_TYPE_ELEMENT_FACTORY);
  for (GList *l = features; l; l = l->next)
    names.push_back(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(l->data)));
  pmf_plugin_feature_list_free(features);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t'))
    fields.push_back(field);
  if (!line.empty() && line.back() == '\t')
    fields.emplace_back();
  return fields;
}

// The probes' machine: nothing to display on, play to or record from.
class NoDevices {
 public:
  NoDevices() {
    std::ofstream(dir_.path("pulse-client.conf")) << "autospawn = no\n";
    const std::string runtime = dir_.make_dir("runtime");
    env_ = {{"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"TERM", ""},
            {"SDL_VIDEODRIVER", ""},
            {"SDL_AUDIODRIVER", ""},
            {"DFBARGS", ""},
            {"FRAMEBUFFER", ""},
            {"AUDIOSERVER", ""},
            {"ESPEAKER", ""},
            {"PULSE_SERVER", "unix:" + runtime + "/no-pulse-server"},
            {"PULSE_CLIENTCONFIG", dir_.path("pulse-client.conf")},
            {"JACK_NO_START_SERVER", "1"},
            {"HOME", dir_.make_dir("home")},
            {"XDG_RUNTIME_DIR", runtime},
            {"XDG_CONFIG_HOME", dir_.make_dir("config")},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-session-bus"},
            {"GSETTINGS_BACKEND", "memory"},
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"}};
  }
  const pmf::test::EnvChanges &env() const { return env_; }

 private:
  pmf::test::TempDir dir_;
  pmf::test::EnvChanges env_;
};

// Runs |batch| in one probe; records what it told of each factory in |outcomes|, and returns
// the factories it did not come to after one that ended it.
std::vector<std::string> run_batch(const std::vector<std::string> &batch,
                                   const pmf::test::EnvChanges &env,
                                   std::map<std::string, Outcome> &outcomes, std::mutex &lock) {
  std::vector<std::string> argv = {PMF_FACTORY_READY_PROBE};
  argv.insert(argv.end(), batch.begin(), batch.end());
  pmf::test::RunningProgram probe(argv, env);
  const pmf::test::ProgramRun run = probe.finish(kBatchTimeoutUs);
  std::map<std::string, Outcome> told;
  std::string begun;
  for (const std::string &line : pmf::test::lines_of(run.out)) {
    const std::vector<std::string> fields = fields_of(line);
    if (fields.size() == 2 && fields[0] == "begin") {
      begun = fields[1];
    } else if (fields.size() == 6 && fields[0] == "end") {
      told[fields[1]] = Outcome{fields[2], std::atoi(fields[3].c_str()), fields[4], fields[5]};
      begun.clear();
    }
  }
  std::vector<std::string> left;
  std::lock_guard guard(lock);
  for (const std::string &factory : batch) {
    if (auto it = told.find(factory); it != told.end()) {
      outcomes[factory] = it->second;
    } else if (factory == begun) {
      Outcome ended;
      ended.state = run.term_signal        ? "killed by signal " + std::to_string(run.term_signal)
                    : run.exit_status >= 0 ? "exited with status " + std::to_string(run.exit_status)
                                           : "did not end";
      // The end of standard error says why.
      const std::string &err = run.err;
      ended.debug = err.substr(err.size() > 400 ? err.size() - 400 : 0);
      outcomes[factory] = ended;
    } else if (begun.empty() && told.empty() && run.exit_status != 0) {
      // The probe died before its first factory: nothing to isolate.
      outcomes[factory] = Outcome{"probe did not start: " + run.err.substr(0, 400)};
    } else {
      left.push_back(factory);
    }
  }
  return left;
}

// Texts that name what is missing, which a factory's error (its message or debug text) holds.
struct Named {
  const char *factory, *text;
  bool framebuffer;  // a framebuffer device of the machine would let it start
};
constexpr Named kNamed[] = {
    {"dfbvideosink", "/dev/fb0", true},
    {"sdlvideosink", "Couldn't initialize SDL: ", true},
    {"decklinksrc", "libDeckLinkAPI.so", false},
    {"decklinksink", "libDeckLinkAPI.so", false},
    {"nassink", "NAS server", false},
    {"pulsesink", "Failed to connect: ", false},
    {"pulsemixer", "Failed to connect: ", false},
};

TEST(EveryFactory, ReadyOrAMessageWithoutDevices) {
  const std::vector<std::string> factories = registered_factories();
  ASSERT_GT(factories.size(), 100u);
  NoDevices machine;

  std::mutex lock;
  std::condition_variable changed;               // |batches| or |running| changed
  std::deque<std::vector<std::string>> batches;  // guarded by |lock|
  std::map<std::string, Outcome> outcomes;       // guarded by |lock|
  for (std::size_t i = 0; i < factories.size(); i += kBatchSize)
    batches.emplace_back(
        factories.begin() + std::ptrdiff_t(i),
        factories.begin() + std::ptrdiff_t(std::min(i + kBatchSize, factories.size())));
  int running = 0;  // guarded by |lock|: probes whose batch may give back a rest
  auto work = [&] {
    for (;;) {
      std::vector<std::string> batch;
      {
        std::unique_lock guard(lock);
        // A running probe may still give back the rest of its batch.
        changed.wait(guard, [&] { return !batches.empty() || running == 0; });
        if (batches.empty())
          return;
        batch = std::move(batches.front());
        batches.pop_front();
        running++;
      }
      std::vector<std::string> left = run_batch(batch, machine.env(), outcomes, lock);
      std::lock_guard guard(lock);
      if (!left.empty())
        batches.push_back(std::move(left));
      running--;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < kProbesAtOnce; ++i)
    workers.emplace_back(work);
  for (std::thread &worker : workers)
    worker.join();

  int ready = 0, failed_with_message = 0, failed_without = 0, broken = 0;
  for (const std::string &factory : factories) {
    SCOPED_TRACE(factory);
    auto it = outcomes.find(factory);
    ASSERT_NE(it, outcomes.end());
    const Outcome &o = it->second;
    EXPECT_EQ(o.criticals, 0) << o.message << " " << o.debug;
    if (o.state == "ready") {
      ready++;
    } else if (o.state == "failed" && !o.message.empty()) {
      failed_with_message++;
    } else if (o.state == "failed") {
      failed_without++;
      ADD_FAILURE() << "READY failed without a message";
    } else {
      broken++;
      ADD_FAILURE() << o.state << ": " << o.debug;
    }
  }
  for (const Named &named : kNamed) {
    SCOPED_TRACE(named.factory);
    auto it = outcomes.find(named.factory);
    if (it == outcomes.end() || (named.framebuffer && g_file_test("/dev/fb0", G_FILE_TEST_EXISTS)))
      continue;  // not built on this machine, or it may start here
    EXPECT_EQ(it->second.state, "failed");
    EXPECT_NE((it->second.message + " " + it->second.debug).find(named.text), std::string::npos)
        << it->second.message << " " << it->second.debug;
  }
  // The build tree's own schema serves the configured elements.
  for (const char *factory :
       {"gsettingsaudiosink", "gsettingsaudiosrc", "gsettingsvideosink", "gsettingsvideosrc"}) {
    SCOPED_TRACE(factory);
    auto it = outcomes.find(factory);
    if (it != outcomes.end())
      EXPECT_EQ(it->second.debug.find("is not installed"), std::string::npos) << it->second.debug;
  }
  // The table of the run.
  printf("factories                     %zu\n", factories.size());
  printf("reached READY                 %d\n", ready);
  printf("failed with a message         %d\n", failed_with_message);
  printf("failed without a message      %d\n", failed_without);
  printf("crashed, exited or not made   %d\n", broken);
  for (const auto &[factory, o] : outcomes)
    if (o.state != "ready")
      printf("  %-28s %s: %s\n", factory.c_str(), o.state.c_str(), o.message.c_str());
}

}  // namespace
}  // namespace pmf::registry::test
