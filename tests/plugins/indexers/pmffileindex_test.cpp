// The file index: saving and loading a directory, writers getting their ids back, and files
// that are not valid index files refused as a whole.

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_objects.h"

#include "plugins/indexers/pmffileindex.h"
#include "tests/plugins/indexers/index_fixture.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::test::bytes_of;
using pmf::test::IndexRef;
using pmf::test::ObjRef;

// Runs the file index through the public index calls, over a temporary directory that the fixture
// makes for each test. Setting "location" in open_index() is what reads "pmfindex", so a file must
// be in place before that call, and warnings about a bad one are expected around it. The round
// trip commits from one index and reads with a second on the same directory. Hand-written files
// are built from the inside out: values, writer, body, then the magic text with the serialised
// body. The id 40 is used without asking for a writer id, so no writer string goes with it.
constexpr gint kUnnamedWriter = 40;

// A fresh directory for one test, removed with what the test left in it.
class FileIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    GError *error = nullptr;
    dir_ = g_dir_make_tmp("pmffileindex-XXXXXX", &error);
    // The message is only evaluated when the assertion fails, so the unset error of a successful
    // call is not dereferenced.
    ASSERT_NE(dir_, nullptr) << error->message;
  }
  // g_rmdir() takes only an empty directory, so the entries go first. One level is enough:
  // g_remove() also removes an empty directory, which one test leaves under the name "pmfindex".
  void TearDown() override {
    if (GDir *dir = g_dir_open(dir_, 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir))
        g_remove(path(name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(dir_);
    g_free(dir_);
  }

  std::string path(const char *name) const {
    // The returned string is a copy, made before the pointer's destructor frees the joined path.
    pmf::GCharPtr joined(g_build_filename(dir_, name, nullptr));
    return joined.get();
  }

  IndexRef open_index() const {
    IndexRef index = pmf::test::new_index_of(PMF_TYPE_FILE_INDEX);
    g_object_set(index.get(), "location", dir_, nullptr);
    return index;
  }

  void write_index_file(const std::string &contents) const {
    // The length is passed because a serialised body holds zero bytes; with -1 the text would end
    // at the first of them. A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(g_file_set_contents(path("pmfindex").c_str(), contents.data(),
                                    static_cast<gssize>(contents.size()), nullptr));
  }

  gchar *dir_ = nullptr;
};

// The writer whose entries the tests save.
struct Writer : pmf::test::NestedObject {
  // Separate Writer objects have the same names, so a second one stands for the same writer in a
  // later index.
  Writer() : NestedObject("pipeline", "demux") {}
};

TEST_F(FileIndexTest, CommittedEntriesComeBackInTheNextIndex) {
  gint saved_id = PMF_INDEX_ID_INVALID;
  {
    // The scope drops the first index before the second opens, so what is found later has come
    // through the directory.
    IndexRef index = open_index();
    Writer writer;
    ASSERT_TRUE(pmf_index_get_writer_id(index.get(), writer.child(), &saved_id));
    pmf::test::add_stream(index.get(), saved_id);
    // The value is read from a variable argument list, so it must be 64 bits wide;
    // PMF_FORMAT_UNDEFINED ends the list. The negative value checks that the sign survives saving.
    pmf_index_add_association(index.get(), kUnnamedWriter, PMF_ASSOCIATION_FLAG_NONE,
                              PMF_FORMAT_DEFAULT, G_GINT64_CONSTANT(-5), PMF_FORMAT_UNDEFINED);
    pmf_index_commit(index.get(), -1);
  }

  IndexRef index = open_index();
  gchar *location = nullptr;
  g_object_get(index.get(), "location", &location, nullptr);
  EXPECT_STREQ(location, dir_);
  g_free(location);

  // The same writer string gets the saved id back; a new writer gets an id of its own.
  Writer writer;
  gint id = PMF_INDEX_ID_INVALID;
  ASSERT_TRUE(pmf_index_get_writer_id(index.get(), writer.child(), &id));
  EXPECT_EQ(id, saved_id);
  ObjRef stranger = pmf::test::new_named_object("stranger");
  gint stranger_id = PMF_INDEX_ID_INVALID;
  ASSERT_TRUE(pmf_index_get_writer_id(index.get(), stranger.get(), &stranger_id));
  // A new id must clear every loaded one, also the 40 that has no writer string, or two writers
  // would share entries.
  EXPECT_GT(stranger_id, kUnnamedWriter);

  // Below 350 the nearest point is 300, a delta unit, so the key flag moves the answer back to
  // 200, whose time is 20.
  PmfIndexEntry *entry =
      pmf_index_get_assoc_entry(index.get(), id, PMF_INDEX_LOOKUP_BEFORE,
                                PMF_ASSOCIATION_FLAG_KEY_UNIT, PMF_FORMAT_BYTES, 350);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(bytes_of(entry), 200);
  gint64 time = 0;
  EXPECT_TRUE(pmf_index_entry_assoc_map(entry, PMF_FORMAT_TIME, &time));
  EXPECT_EQ(time, 20);
  // After time 11 comes time 20, but that is a key unit; the first delta unit is at time 30, byte
  // 300.
  EXPECT_EQ(
      bytes_of(pmf_index_get_assoc_entry(index.get(), id, PMF_INDEX_LOOKUP_AFTER,
                                         PMF_ASSOCIATION_FLAG_DELTA_UNIT, PMF_FORMAT_TIME, 11)),
      300);

  PmfIndexEntry *unnamed =
      pmf_index_get_assoc_entry(index.get(), kUnnamedWriter, PMF_INDEX_LOOKUP_EXACT,
                                PMF_ASSOCIATION_FLAG_NONE, PMF_FORMAT_DEFAULT, -5);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(PMF_INDEX_NASSOCS(unnamed), 1);
}

TEST_F(FileIndexTest, IsMadeByName) {
  IndexRef index = pmf::test::make_registered(pmf_file_index_plugin_init, "fileindex");
  EXPECT_TRUE(PMF_IS_FILE_INDEX(index.get()));
}

TEST_F(FileIndexTest, ADirectoryWithoutAnIndexFileGivesAnEmptyIndex) {
  IndexRef index = open_index();
  EXPECT_EQ(pmf_index_get_assoc_entry(index.get(), 1, PMF_INDEX_LOOKUP_BEFORE,
                                      PMF_ASSOCIATION_FLAG_NONE, PMF_FORMAT_BYTES, 1000),
            nullptr);
}

TEST_F(FileIndexTest, FailuresToReadOrSaveAreReported) {
  IndexRef unplaced = pmf::test::new_index_of(PMF_TYPE_FILE_INDEX);
  // No location was set, so the commit has nowhere to write.
  PMF_EXPECT_WARNING(pmf_index_commit(unplaced.get(), -1));

  // An index file that is a directory can be neither read nor replaced.
  ASSERT_EQ(g_mkdir(path("pmfindex").c_str(), 0700), 0);
  IndexRef index;
  PMF_EXPECT_WARNING(index = open_index());
  PMF_EXPECT_WARNING(pmf_index_commit(index.get(), -1));
}

// Index files written by hand: the magic text and a body of the file's GVariant type.
std::string index_file(GVariant *body) {
  // The new body is floating; sinking it gives this function the one reference it then releases.
  pmf::Ref<GVariant, g_variant_ref, g_variant_unref> sunk(pmf::kAdopt, g_variant_ref_sink(body));
  // The file is little-endian whatever the host, so a big-endian host swaps the body first. Either
  // branch yields a reference of its own for |stored| to release.
  pmf::Ref<GVariant, g_variant_ref, g_variant_unref> stored(
      pmf::kAdopt,
      G_BYTE_ORDER == G_LITTLE_ENDIAN ? g_variant_ref(sunk.get()) : g_variant_byteswap(sunk.get()));
  // Eight bytes without a terminator; the body starts at offset 8, where "wrong_magic" cuts.
  std::string file = "PMFINDEX";
  file.append(static_cast<const char *>(g_variant_get_data(stored.get())),
              g_variant_get_size(stored.get()));
  return file;
}

// A writer of id |id| named |name| with one key-unit association of |values| (a(ux)).
GVariant *writer(guint32 id, const char *name, GVariant *values) {
  GVariant *association =
      g_variant_new("(u@a(ux))", static_cast<guint32>(PMF_ASSOCIATION_FLAG_KEY_UNIT), values);
  return g_variant_new("(ums@a(ua(ux)))", id, name,
                       g_variant_new_array(G_VARIANT_TYPE("(ua(ux))"), &association, 1));
}

// A body of |version| listing |nicks| with |writers| (each a (umsa(ua(ux)))).
GVariant *body(guint32 version, const char *const *nicks, std::vector<GVariant *> writers) {
  return g_variant_new(
      "(u^as@a(umsa(ua(ux))))", version, nicks,
      g_variant_new_array(G_VARIANT_TYPE("(umsa(ua(ux)))"), writers.data(), writers.size()));
}

// A body with the single writer |id| "/w" and one association of |values|.
GVariant *body(guint32 version, const char *const *nicks, guint32 id, GVariant *values) {
  return body(version, nicks, {writer(id, "/w", values)});
}

// |slot| is an index into the body's list of format nicks: with kBytes, 0 means bytes and 1 points
// past the list.
GVariant *one_value(guint32 slot) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ux)"));
  g_variant_builder_add(&builder, "(ux)", slot, G_GINT64_CONSTANT(64));
  return g_variant_builder_end(&builder);
}

GVariant *no_values() {
  // An empty array has no child to take its type from, so the type must be given.
  return g_variant_new_array(G_VARIANT_TYPE("(ux)"), nullptr, 0);
}

constexpr const char *kBytes[] = {"bytes", nullptr};
constexpr const char *kUnknown[] = {"no-such-format", nullptr};

std::string valid_file() {
  return index_file(body(1, kBytes, 3, one_value(0)));
}

std::string two_writers_with_one_id() {
  return index_file(
      body(1, kBytes, {writer(3, "/a", one_value(0)), writer(3, "/b", one_value(0))}));
}

struct CorruptCase {
  const char *label;
  // A function, so that each file is built when its test runs and not when the cases are
  // registered.
  std::string (*contents)();
};

class FileIndexCorruptTest : public FileIndexTest,
                             public testing::WithParamInterface<CorruptCase> {};

// Shows that the helpers build a file the index accepts; without it, the corrupt cases could be
// refused for a mistake in the helpers.
TEST_F(FileIndexTest, AHandWrittenValidFileLoads) {
  write_index_file(valid_file());
  IndexRef index = open_index();
  EXPECT_EQ(
      bytes_of(pmf_index_get_assoc_entry(index.get(), 3, PMF_INDEX_LOOKUP_EXACT,
                                         PMF_ASSOCIATION_FLAG_KEY_UNIT, PMF_FORMAT_BYTES, 64)),
      64);
}

TEST_P(FileIndexCorruptTest, IsRefusedAsAWhole) {
  write_index_file(GetParam().contents());
  IndexRef index;
  {
    pmf::test::ExpectLog refused(G_LOG_LEVEL_WARNING, "Refusing the index file *");
    index = open_index();
  }
  // Without flags and from the lowest value, any byte entry would match. Ids 0 to 4 take in the 3
  // that the files use, so a first writer kept before the fault was met would show.
  for (gint id = 0; id < 5; id++)
    EXPECT_EQ(pmf_index_get_assoc_entry(index.get(), id, PMF_INDEX_LOOKUP_AFTER,
                                        PMF_ASSOCIATION_FLAG_NONE, PMF_FORMAT_BYTES, G_MININT64),
              nullptr);
  // The index stays usable.
  Writer writer;
  gint id = PMF_INDEX_ID_INVALID;
  EXPECT_TRUE(pmf_index_get_writer_id(index.get(), writer.child(), &id));
}

// Labels become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, FileIndexCorruptTest,
    testing::Values(
        CorruptCase{"empty", [] { return std::string(); }},
        CorruptCase{"wrong_magic", [] { return "PMFINDEY" + valid_file().substr(8); }},
        CorruptCase{"truncated",
                    [] {
                      std::string file = valid_file();
                      // The magic stays whole and the damage lies in the body, whose last bytes
                      // hold GVariant's framing offsets.
                      return file.substr(0, file.size() - 9);
                    }},
        CorruptCase{"garbage_body", [] { return "PMFINDEX" + std::string(37, '\xff'); }},
        CorruptCase{"unknown_version", [] { return index_file(body(2, kBytes, 3, one_value(0))); }},
        CorruptCase{"unknown_format",
                    [] { return index_file(body(1, kUnknown, 3, one_value(0))); }},
        CorruptCase{"unlisted_format", [] { return index_file(body(1, kBytes, 3, one_value(1))); }},
        CorruptCase{"association_without_values",
                    [] { return index_file(body(1, kBytes, 3, no_values())); }},
        CorruptCase{"id_out_of_range",
                    [] {
                      // G_MAXINT still fits a gint and is refused all the same: the accepted ids
                      // end below it.
                      return index_file(
                          body(1, kBytes, static_cast<guint32>(G_MAXINT), one_value(0)));
                    }},
        CorruptCase{"id_given_twice", two_writers_with_one_id}),
    [](const testing::TestParamInfo<CorruptCase> &param) { return param.param.label; });

}  // namespace
