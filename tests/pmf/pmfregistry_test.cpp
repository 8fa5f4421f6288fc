// The registry at start-up, seen from outside: a probe program starts with the test modules on
// its plug-in path, and the tests read what it reports. Also the scanner program's command
// line and its side of the exchange.

#include <pmf/pmfconfig.h>
#include "tests/support/pmf_test_program.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;

// Runs |argv| with |env| changed from the test's environment (an empty value unsets), without
// the variables that these tests give their programs.
ProgramRun run_program(const std::vector<std::string> &argv, pmf::test::EnvChanges env) {
  for (const char *var : {"PMF_PLUGIN_PATH", "PMF_PLUGIN_SCANNER", "PMF_TEST_MARKER",
                          "PMF_TEST_DEPENDENCY_DIR", "PMF_TEST_DEPENDENCY_VAR"})
    env.try_emplace(var, "");
  return pmf::test::run_program(argv, env);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool has_line(const ProgramRun &run, const std::string &line) {
  for (const std::string &l : lines_of(run.out)) {
    if (l == line)
      return true;
  }
  return false;
}

std::string pid_of(const ProgramRun &run) {
  for (const std::string &l : lines_of(run.out)) {
    if (l.rfind("pid ", 0) == 0)
      return l.substr(4);
  }
  return {};
}

constexpr const char *kMissingScanner = "/nonexistent/pmf-plugin-scanner";

class RegistryStartTest : public testing::Test {
 protected:
  void SetUp() override {
    gchar *dir = g_dir_make_tmp("pmf-registry-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
    cache_ = dir_ + "/registry.bin";
    marker_ = dir_ + "/marker";
  }
  void TearDown() override { remove_tree(dir_); }

  static void remove_tree(const std::string &path) {
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir))
        remove_tree(path + "/" + name);
      g_dir_close(dir);
      g_rmdir(path.c_str());
    } else {
      g_remove(path.c_str());
    }
  }

  // Starts the probe with |plugin_path| and |scanner|, passing it |args|, with |env| added.
  ProgramRun probe(const std::string &plugin_path, const std::string &scanner,
                   std::vector<std::string> args = {},
                   std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), PMF_TEST_PROBE);
    env.insert({{"PMF_PLUGIN_PATH", plugin_path},
                {"PMF_REGISTRY", cache_},
                {"PMF_PLUGIN_SCANNER", scanner},
                {"PMF_TEST_MARKER", marker_}});
    // Without a scanner the probe loads the modules of the tree in its own process.
    if (scanner == kMissingScanner)
      pmf::test::record_full_allocation_stacks(&env);
    return run_program(args, env);
  }

  std::vector<std::string> marker_pids() { return lines_of(read_file(marker_)); }

  // A directory |name| of the test's own holding a copy of the test elements' module.
  std::string copy_of_good_modules(const std::string &name) {
    std::string copy = dir_ + "/" + name;
    g_mkdir(copy.c_str(), 0700);
    write_file(copy + "/" + kGoodModule,
               read_file(std::string(PMF_TEST_GOOD_PLUGIN_DIR) + "/" + kGoodModule));
    return copy;
  }

  static constexpr const char *kGoodModule = "libpmftestelements.so";

  std::string dir_;
  std::string cache_;
  std::string marker_;
};

const std::string kBothDirs =
    std::string(PMF_TEST_GOOD_PLUGIN_DIR) + ":" + PMF_TEST_FAILING_PLUGIN_DIR;

TEST_F(RegistryStartTest, ScansOutOfProcessCachesAndLoadsOnlyWhatIsUsed) {
  ProgramRun first = probe(kBothDirs, PMF_TEST_SCANNER);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_TRUE(has_line(first, "plugin testelements loaded=0 cached=1 failed=0")) << first.out;
  EXPECT_TRUE(has_line(first, "feature testdecoder plugin=testelements")) << first.out;
  EXPECT_TRUE(has_line(first, "feature testurisrc plugin=testelements")) << first.out;
  // The module's init ran once, in the scanner.
  ASSERT_EQ(marker_pids().size(), 1u);
  EXPECT_NE(marker_pids()[0], pid_of(first));
  ASSERT_TRUE(g_file_test(cache_.c_str(), G_FILE_TEST_EXISTS));

  // Without a scanner, anything scanned again would load in the probe itself (and the crashing
  // module would take it down): the cache answers instead, until a factory is made.
  ProgramRun second = probe(kBothDirs, kMissingScanner, {"make:testdecoder"});
  ASSERT_EQ(second.exit_status, 0) << second.err;
  std::vector<std::string> lines = lines_of(second.out);
  auto made = std::find(lines.begin(), lines.end(), "made testdecoder=1");
  ASSERT_NE(made, lines.end()) << second.out;
  auto before = std::find(lines.begin(), made, "plugin testelements loaded=0 cached=1 failed=0");
  EXPECT_NE(before, made) << second.out;
  EXPECT_NE(std::find(made, lines.end(), "plugin testelements loaded=1 cached=1 failed=0"),
            lines.end())
      << second.out;
  ASSERT_EQ(marker_pids().size(), 2u);
  EXPECT_EQ(marker_pids()[1], pid_of(second));
}

TEST_F(RegistryStartTest, RecordsModulesThatCrashOrAreNoPluginsAsFailed) {
  for (const char *scanner : {PMF_TEST_SCANNER, kMissingScanner}) {
    SCOPED_TRACE(scanner);
    // The second start reads the first one's findings from the cache.
    ProgramRun start = probe(PMF_TEST_FAILING_PLUGIN_DIR, scanner);
    ASSERT_EQ(start.exit_status, 0) << start.err;
    EXPECT_TRUE(has_line(start, "plugin libpmfcrashinit.so loaded=0 cached=1 failed=1"))
        << start.out;
    EXPECT_TRUE(has_line(start, "plugin libpmfbaddesc.so loaded=0 cached=1 failed=1")) << start.out;
  }
}

TEST_F(RegistryStartTest, ScansInProcessWithoutAScanner) {
  ProgramRun start = probe(PMF_TEST_GOOD_PLUGIN_DIR, kMissingScanner);
  ASSERT_EQ(start.exit_status, 0) << start.err;
  EXPECT_TRUE(has_line(start, "plugin testelements loaded=1 cached=0 failed=0")) << start.out;
  ASSERT_EQ(marker_pids().size(), 1u);
  EXPECT_EQ(marker_pids()[0], pid_of(start));
}

TEST_F(RegistryStartTest, ScansAModuleAgainWhenWhatItDependsOnChanges) {
  std::string deps = dir_ + "/deps";
  ASSERT_EQ(g_mkdir(deps.c_str(), 0700), 0);
  std::map<std::string, std::string> env = {{"PMF_TEST_DEPENDENCY_DIR", deps},
                                            {"PMF_TEST_DEPENDENCY_VAR", "one"}};
  auto start = [&]() {
    ProgramRun result = probe(PMF_TEST_GOOD_PLUGIN_DIR, PMF_TEST_SCANNER, {}, env);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return marker_pids().size();
  };
  EXPECT_EQ(start(), 1u);
  EXPECT_EQ(start(), 1u);  // nothing changed: the cache holds
  write_file(deps + "/codec.so", "new");
  EXPECT_EQ(start(), 2u);
  EXPECT_EQ(start(), 2u);
  env["PMF_TEST_DEPENDENCY_VAR"] = "two";
  EXPECT_EQ(start(), 3u);
  g_remove((deps + "/codec.so").c_str());
  EXPECT_EQ(start(), 4u);
  g_rmdir(deps.c_str());
}

TEST_F(RegistryStartTest, RebuildsADamagedCache) {
  ASSERT_EQ(probe(PMF_TEST_GOOD_PLUGIN_DIR, PMF_TEST_SCANNER).exit_status, 0);
  const std::string good = read_file(cache_);
  ASSERT_GT(good.size(), 64u);

  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x40;
  const std::pair<const char *, std::string> damages[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"cut before its digest", good.substr(0, good.size() - 1)},
      {"one byte changed", flipped},
      {"empty", ""},
      {"not a cache", std::string(4096, '\xff')},
  };
  for (const auto &[label, damaged] : damages) {
    SCOPED_TRACE(label);
    write_file(cache_, damaged);
    ProgramRun start = probe(PMF_TEST_GOOD_PLUGIN_DIR, PMF_TEST_SCANNER);
    ASSERT_EQ(start.exit_status, 0) << start.err;
    EXPECT_TRUE(has_line(start, "plugin testelements loaded=0 cached=1 failed=0")) << start.out;
    EXPECT_EQ(read_file(cache_), good);
  }
}

// The module file that the plug-in |name| comes from in what the probe printed last.
std::string last_file_of(const ProgramRun &run, const std::string &name) {
  const std::string prefix = "file " + name + " ";
  std::string file;
  for (const std::string &l : lines_of(run.out)) {
    if (l.rfind(prefix, 0) == 0)
      file = l.substr(prefix.size());
  }
  return file;
}

// A module of the same name in several directories comes from the first of the path, whatever
// directory the cache found it in before, and is loaded from there in the same run.
TEST_F(RegistryStartTest, TakesEachModuleFromTheFirstDirectoryOfThePathThatHoldsIt) {
  const std::string good = PMF_TEST_GOOD_PLUGIN_DIR;
  const std::string copy = copy_of_good_modules("copy");
  const struct {
    std::string path;
    std::string from;
  } starts[] = {
      {good, good},
      {copy, copy},
      {good, good},
      {copy + ":" + good, copy},
      {good + ":" + copy, good},
      {copy + ":" + good, copy},
  };
  for (const char *scanner : {PMF_TEST_SCANNER, kMissingScanner}) {
    g_remove(cache_.c_str());
    for (const auto &start : starts) {
      SCOPED_TRACE(std::string(scanner) + " with " + start.path);
      ProgramRun run = probe(start.path, scanner, {"make:testdecoder"});
      ASSERT_EQ(run.exit_status, 0) << run.err;
      EXPECT_TRUE(has_line(run, "made testdecoder=1")) << run.out;
      EXPECT_EQ(last_file_of(run, "testelements"), start.from + "/" + kGoodModule);
    }
  }
}

// The environment of a probe started beside the test, with |plugin_path| and |cache|.
pmf::test::EnvChanges probe_env(const std::string &plugin_path, const std::string &cache) {
  return {{"PMF_PLUGIN_PATH", plugin_path},         {"PMF_REGISTRY", cache},
          {"PMF_PLUGIN_SCANNER", PMF_TEST_SCANNER}, {"PMF_TEST_MARKER", ""},
          {"PMF_TEST_DEPENDENCY_DIR", ""},          {"PMF_TEST_DEPENDENCY_VAR", ""}};
}

// Starts one probe making a test decoder per plug-in path, all at once, and checks that each
// made it from the module file it expects.
void expect_made_side_by_side(const std::vector<std::pair<std::string, std::string>> &starts,
                              const std::string &cache) {
  std::vector<std::unique_ptr<pmf::test::RunningProgram>> running;
  for (const auto &[path, module] : starts) {
    running.push_back(std::make_unique<pmf::test::RunningProgram>(
        std::vector<std::string>{PMF_TEST_PROBE, "make:testdecoder"}, probe_env(path, cache)));
  }
  for (size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE("program " + std::to_string(i) + " with " + starts[i].first);
    ProgramRun run = running[i]->finish(60 * G_USEC_PER_SEC);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(has_line(run, "made testdecoder=1")) << run.out;
    EXPECT_EQ(last_file_of(run, "testelements"), starts[i].second);
  }
}

// Programs of an installed set of modules and of a build tree whose copy comes first on their
// path, sharing one cache, run one after the other and side by side.
TEST_F(RegistryStartTest, ProgramsOfDifferentPathsShareOneCache) {
  const std::string installed = copy_of_good_modules("installed");
  const std::string build = copy_of_good_modules("build");
  const std::pair<std::string, std::string> installed_program = {installed,
                                                                 installed + "/" + kGoodModule};
  const std::pair<std::string, std::string> build_program = {build + ":" + installed,
                                                             build + "/" + kGoodModule};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_made_side_by_side({installed_program}, cache_);
    expect_made_side_by_side({build_program}, cache_);
    expect_made_side_by_side({installed_program, build_program}, cache_);
  }
}

// What programs of one path found stays in the cache for programs of another: each module is
// scanned once, however the programs take turns.
TEST_F(RegistryStartTest, KeepsWhatProgramsOfOtherPathsFoundWithoutScanningAgain) {
  const std::string installed = copy_of_good_modules("installed");
  const std::string build = copy_of_good_modules("build");
  const struct {
    std::string path;
    std::string from;
    size_t scans;
  } starts[] = {
      {installed, installed, 1}, {build + ":" + installed, build, 2},
      {installed, installed, 2}, {build + ":" + installed, build, 2},
      {build, build, 2},         {installed + ":" + build, installed, 2},
  };
  for (const auto &start : starts) {
    SCOPED_TRACE(start.path);
    ProgramRun run = probe(start.path, PMF_TEST_SCANNER);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(has_line(run, "plugin testelements loaded=0 cached=1 failed=0")) << run.out;
    EXPECT_EQ(last_file_of(run, "testelements"), start.from + "/" + kGoodModule);
    EXPECT_EQ(marker_pids().size(), start.scans);
  }
  // A module that is gone leaves the cache.
  g_remove((installed + "/" + kGoodModule).c_str());
  ProgramRun run = probe(installed + ":" + build, PMF_TEST_SCANNER);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(last_file_of(run, "testelements"), build + "/" + kGoodModule);
  EXPECT_EQ(marker_pids().size(), 2u);
  EXPECT_EQ(read_file(cache_).find(installed + "/" + kGoodModule), std::string::npos);
}

// Several programs started together on a cache that no longer matches the modules each find
// what they need, and leave a whole cache behind.
TEST_F(RegistryStartTest, ProgramsStartedTogetherOnAStaleCacheAllFindTheirElements) {
  const std::string copy = copy_of_good_modules("copy");
  const std::string path = copy + ":" + PMF_TEST_GOOD_PLUGIN_DIR;
  const std::string module = copy + "/" + kGoodModule;
  const struct {
    const char *label;
    std::function<void()> make_stale;
  } cases[] = {
      {"the module is found first in another directory",
       [&] { ASSERT_EQ(probe(PMF_TEST_GOOD_PLUGIN_DIR, PMF_TEST_SCANNER).exit_status, 0); }},
      {"the module changed",
       [&] {
         ASSERT_EQ(probe(path, PMF_TEST_SCANNER).exit_status, 0);
         write_file(module, read_file(module) + std::string(64, '\0'));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    g_remove(cache_.c_str());
    c.make_stale();
    expect_made_side_by_side(std::vector(8, std::pair{path, module}), cache_);
    // Whichever program wrote last, the cache answers for the module without scanning it.
    ProgramRun after = probe(path, kMissingScanner);
    ASSERT_EQ(after.exit_status, 0) << after.err;
    EXPECT_TRUE(has_line(after, "plugin testelements loaded=0 cached=1 failed=0")) << after.out;
    EXPECT_EQ(last_file_of(after, "testelements"), module);
  }
}

// A scanner that greets with |hello| and answers every request with |reply|.
std::string fake_scanner(const std::string &dir, const std::string &hello,
                         const std::string &reply) {
  std::string path = dir + "/fake-scanner";
  write_file(path, "#!/bin/sh\nprintf '" + hello + "'\nprintf '" + reply + "'\nexec sleep 30\n");
  g_chmod(path.c_str(), 0755);
  return path;
}

// Octal escapes of a 32-bit little-endian number, for printf.
std::string u32(guint32 value) {
  char text[17];
  g_snprintf(text, sizeof(text), "\\%03o\\%03o\\%03o\\%03o", value & 0xff, (value >> 8) & 0xff,
             (value >> 16) & 0xff, value >> 24);
  return text;
}

std::string hello(guint32 version, const std::string &library) {
  std::string payload = u32(version) + u32(library.size()) + library;
  return "\\001" + u32(0) + u32(8 + library.size()) + payload;
}

TEST_F(RegistryStartTest, DoesNotBelieveALyingScanner) {
  const std::string good_hello = hello(1, PMF_PACKAGE_VERSION);
  // A reply of the right tag whose record is garbage: the module counts as failed.
  std::string scanner = fake_scanner(dir_, good_hello, "\\003" + u32(1) + u32(4) + "abcd");
  ProgramRun start = probe(PMF_TEST_GOOD_PLUGIN_DIR, scanner);
  ASSERT_EQ(start.exit_status, 0) << start.err;
  EXPECT_TRUE(has_line(start, "plugin libpmftestelements.so loaded=0 cached=1 failed=1"))
      << start.out;

  // A length no packet may have, and a reply out of turn: the same.
  g_remove(cache_.c_str());
  scanner = fake_scanner(dir_, good_hello, "\\003" + u32(1) + u32(0x7fffffff));
  start = probe(PMF_TEST_GOOD_PLUGIN_DIR, scanner);
  EXPECT_TRUE(has_line(start, "plugin libpmftestelements.so loaded=0 cached=1 failed=1"))
      << start.out;
  g_remove(cache_.c_str());
  scanner = fake_scanner(dir_, good_hello, "\\004" + u32(7) + u32(0));
  start = probe(PMF_TEST_GOOD_PLUGIN_DIR, scanner);
  EXPECT_TRUE(has_line(start, "plugin libpmftestelements.so loaded=0 cached=1 failed=1"))
      << start.out;

  // A scanner of another library is not used at all: the module is scanned in process.
  g_remove(cache_.c_str());
  scanner = fake_scanner(dir_, hello(1, "0.0.1"), "");
  start = probe(PMF_TEST_GOOD_PLUGIN_DIR, scanner);
  EXPECT_TRUE(has_line(start, "plugin testelements loaded=1 cached=0 failed=0")) << start.out;
}

TEST(PluginScannerTest, RefusesAnyOtherCommandLineSilently) {
  const std::vector<std::vector<std::string>> command_lines = {
      {}, {"-l", "x"}, {"-lx"}, {"-L"}, {"--l"}, {""}, {"-l", "-l"}};
  for (const auto &args : command_lines) {
    std::vector<std::string> argv = {PMF_TEST_SCANNER};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun result = run_program(argv, {});
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST(PluginScannerTest, EndsWellOnlyWhenAskedToExit) {
  const std::string scanner = PMF_TEST_SCANNER;
  const struct {
    const char *input;
    int status;
  } cases[] = {
      {"printf '\\005\\000\\000\\000\\000\\000\\000\\000\\000'", 0},  // exit request
      {"true", 1},                                                    // input closed
      {"printf '\\011\\000\\000\\000\\000\\000\\000\\000\\000'", 1},  // unknown request
      {"printf '\\002\\001\\000\\000\\000\\377\\377\\377\\377'", 1},  // length out of range
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    ProgramRun result =
        run_program({"/bin/sh", "-c", std::string(c.input) + " | " + scanner + " -l"}, {});
    EXPECT_EQ(result.exit_status, c.status) << result.err;
  }
}

}  // namespace
