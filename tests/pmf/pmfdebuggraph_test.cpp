// Graphs of bins written as dot files: what they show, where they go, and that nothing is
// written without a directory.

#include "tests/support/pmf_test_elements.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::kAdopt;
using ElementRef = pmf::ObjectRef<PmfElement>;

// A temporary directory named by PMF_DEBUG_DUMP_DOT_DIR while the test runs.
class DotDirTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts with an empty directory of
  // its own.
  DotDirTest() : dir_(g_dir_make_tmp("pmf-dot-XXXXXX", nullptr)) {
    g_setenv("PMF_DEBUG_DUMP_DOT_DIR", dir_.get(), TRUE);
  }
  ~DotDirTest() override {
    g_unsetenv("PMF_DEBUG_DUMP_DOT_DIR");
    // The directory must be emptied first, because g_rmdir fails on one that still has entries.
    // files() returns a finished list, so nothing is deleted while the directory is being read.
    for (const std::string &name : files())
      g_remove(pmf::GCharPtr(g_build_filename(dir_.get(), name.c_str(), nullptr)).get());
    g_rmdir(dir_.get());
  }

  // Names come in no guaranteed order, which matters to a test that expects more than one file.
  // Each is copied, since GLib owns the string it returns.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    GDir *dir = g_dir_open(dir_.get(), 0, nullptr);
    while (const gchar *name = g_dir_read_name(dir))
      names.emplace_back(name);
    g_dir_close(dir);
    return names;
  }

  // A failed read is reported as a test failure and yields an empty string, so the caller carries
  // on.
  std::string contents(const std::string &name) const {
    gchar *text = nullptr;
    pmf::GCharPtr path(g_build_filename(dir_.get(), name.c_str(), nullptr));
    EXPECT_TRUE(g_file_get_contents(path.get(), &text, nullptr, nullptr));
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }

  pmf::GCharPtr dir_;
};

// pipeline: src ! (inner: filter) ! sink, with the link into the inner bin through its
// ghost pad.
struct Graph {
  // The quote in the pipeline's name is there to exercise escaping in the dot output.
  Graph()
      : pipeline(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipe\"line")))),
        inner(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("inner")))) {
    ElementRef src(kAdopt, pmf::test::make_test_element(pmf::test::test_src_get_type(), "src"));
    ElementRef filter(kAdopt,
                      pmf::test::make_test_element(pmf::test::test_filter_get_type(), "filter"));
    ElementRef sink(kAdopt, pmf::test::make_test_element(pmf::test::test_sink_get_type(), "sink"));
    g_object_set(src.get(), "num-buffers", 7, nullptr);
    pmf_bin_add(PMF_BIN(inner.get()), filter.get());
    pmf_bin_add_many(PMF_BIN(pipeline.get()), src.get(), inner.get(), sink.get(), nullptr);
    // The elements must already sit in their bins here: the filter is one level below src and
    // sink, so both links cross the border of the inner bin.
    EXPECT_TRUE(pmf_element_link_many(src.get(), filter.get(), sink.get(), nullptr));
  }

  ElementRef pipeline;
  ElementRef inner;
};

TEST_F(DotDirTest, WritesElementsPadsAndLinks) {
  Graph graph;
  _pmf_debug_bin_to_dot_file(PMF_BIN(graph.pipeline.get()), PMF_DEBUG_GRAPH_SHOW_ALL, "all");

  ASSERT_EQ(files(), (std::vector<std::string>{"all.dot"}));
  const std::string dot = contents("all.dot");
  // rfind with position 0 can match only at the very start, so this is a prefix check.
  EXPECT_EQ(dot.rfind("digraph pipeline {", 0), 0u);
  EXPECT_EQ(dot.back(), '\n');
  // The doubled backslashes stand for single ones in the file: the quote must appear as \" and a
  // label's line break as the two characters \n, not as a real newline.
  for (const char *expected : {"pipe\\\"line", "subgraph cluster_", "PmfBin\\ninner", "\\nfilter",
                               "\\nsrc", "[NULL]", "num-buffers=7", "->"})
    EXPECT_NE(dot.find(expected), std::string::npos) << expected;
  // Four links: from the source into the inner bin, on into the filter, out of the filter,
  // and out of the inner bin to the sink.
  std::size_t links = 0;
  // Stepping by 2, the length of the arrow, counts each one once.
  for (std::size_t at = dot.find("->"); at != std::string::npos; at = dot.find("->", at + 2))
    ++links;
  EXPECT_EQ(links, 4u);
}

TEST_F(DotDirTest, LeavesOutWhatTheDetailsDoNotAskFor) {
  Graph graph;
  // Zero sets none of the detail flags, so the state, property and caps texts must all be missing.
  _pmf_debug_bin_to_dot_file(PMF_BIN(graph.pipeline.get()), PmfDebugGraphDetails(0), "plain");
  const std::string dot = contents("plain.dot");
  EXPECT_EQ(dot.find("[NULL]"), std::string::npos);
  EXPECT_EQ(dot.find("num-buffers"), std::string::npos);
  EXPECT_EQ(dot.find("label=\"ANY\""), std::string::npos);
}

TEST_F(DotDirTest, PutsTheTimeInFrontWhenAsked) {
  Graph graph;
  _pmf_debug_bin_to_dot_file_with_ts(PMF_BIN(graph.pipeline.get()), PMF_DEBUG_GRAPH_SHOW_STATES,
                                     "timed");
  std::vector<std::string> names = files();
  // This has to be an ASSERT, since names[0] is read below.
  ASSERT_EQ(names.size(), 1u);
  // The time uses dots as separators, for example 0.00.01.000000001-timed.dot.
  EXPECT_TRUE(g_regex_match_simple("^[0-9]+\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{9}-timed\\.dot$",
                                   names[0].c_str(), GRegexCompileFlags(0), GRegexMatchFlags(0)))
      << names[0];
}

TEST(DebugGraphTest, WritesNothingWithoutADirectory) {
  // The variable may be set in the environment that started the tests, so it is cleared
  // explicitly.
  g_unsetenv("PMF_DEBUG_DUMP_DOT_DIR");
  Graph graph;
  _pmf_debug_bin_to_dot_file(PMF_BIN(graph.pipeline.get()), PMF_DEBUG_GRAPH_SHOW_ALL, "nowhere");
  EXPECT_FALSE(g_file_test("nowhere.dot", G_FILE_TEST_EXISTS));
}

}  // namespace
