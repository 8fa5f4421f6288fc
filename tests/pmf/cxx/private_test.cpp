// C++ state in a type's instance-private memory: built with the instance from the given
// arguments, destroyed once when the instance is finalized, for a subclass as well.

#include <pmf/cxx/private.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both types below share these counts: instance init builds a Counted through the generated
// private_new function, and finalize ends it through private_delete before chaining up. Each test
// zeroes the pair, creates one object and compares the counts before and after its last unref.
int constructed = 0;
int destroyed = 0;

// Copying is deleted so that a stray copy cannot upset the counts. items_ gets its three elements
// only if the constructor really runs; zeroed memory would leave it empty.
struct Counted {
  explicit Counted(std::string name) : name_(std::move(name)) { ++constructed; }
  ~Counted() { ++destroyed; }
  Counted(const Counted &) = delete;
  Counted &operator=(const Counted &) = delete;
  std::string name_;
  std::vector<int> items_ = {1, 2, 3};
};

}  // namespace

struct PmfPrivTest {
  GObject parent;
  Counted *priv;
};
struct PmfPrivTestClass {
  GObjectClass parent_class;
};
using PmfPrivTestPrivate = Counted;

// The GLib macro sizes the private area by the name PmfPrivTestPrivate, so the alias above must
// keep exactly that name.
G_DEFINE_TYPE_WITH_PRIVATE(PmfPrivTest, pmf_priv_test, G_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfPrivTest, pmf_priv_test, PmfPrivTestPrivate)

static void pmf_priv_test_finalize(GObject *object) {
  // GObject frees instance memory without running C++ destructors, so this call is what raises
  // destroyed.
  pmf_priv_test_private_delete(reinterpret_cast<PmfPrivTest *>(object));
  G_OBJECT_CLASS(pmf_priv_test_parent_class)->finalize(object);
}

static void pmf_priv_test_class_init(PmfPrivTestClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_priv_test_finalize;
}

static void pmf_priv_test_init(PmfPrivTest *self) {
  self->priv = pmf_priv_test_private_new(self, "made");
}

// A subclass with C++ state of its own.
struct PmfPrivTestSub {
  PmfPrivTest parent;
  Counted *priv;
};
struct PmfPrivTestSubClass {
  PmfPrivTestClass parent_class;
};
using PmfPrivTestSubPrivate = Counted;

// With the type above as parent, creating one object runs both init functions, the parent's first.
G_DEFINE_TYPE_WITH_PRIVATE(PmfPrivTestSub, pmf_priv_test_sub, pmf_priv_test_get_type())
PMF_DEFINE_CXX_PRIVATE(PmfPrivTestSub, pmf_priv_test_sub, PmfPrivTestSubPrivate)

static void pmf_priv_test_sub_finalize(GObject *object) {
  pmf_priv_test_sub_private_delete(reinterpret_cast<PmfPrivTestSub *>(object));
  // Leads on to pmf_priv_test_finalize; without it destroyed would stop at 1 instead of 2.
  G_OBJECT_CLASS(pmf_priv_test_sub_parent_class)->finalize(object);
}

static void pmf_priv_test_sub_class_init(PmfPrivTestSubClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_priv_test_sub_finalize;
}

static void pmf_priv_test_sub_init(PmfPrivTestSub *self) {
  self->priv = pmf_priv_test_sub_private_new(self, "sub");
}

namespace {

TEST(CxxPrivateTest, StateLivesAsLongAsTheInstance) {
  constructed = destroyed = 0;
  auto *object = static_cast<PmfPrivTest *>(g_object_new(pmf_priv_test_get_type(), nullptr));
  EXPECT_EQ(constructed, 1);
  EXPECT_EQ(object->priv->name_, "made");
  EXPECT_EQ(object->priv->items_.size(), 3u);
  // This is the only reference, so finalize has run by the time the call returns.
  g_object_unref(object);
  EXPECT_EQ(destroyed, 1);
}

TEST(CxxPrivateTest, ASubclassKeepsItsOwnStateBesideItsParents) {
  constructed = destroyed = 0;
  auto *object = static_cast<PmfPrivTestSub *>(g_object_new(pmf_priv_test_sub_get_type(), nullptr));
  EXPECT_EQ(constructed, 2);
  EXPECT_EQ(object->parent.priv->name_, "made");
  EXPECT_EQ(object->priv->name_, "sub");
  EXPECT_NE(static_cast<void *>(object->parent.priv), static_cast<void *>(object->priv));
  g_object_unref(object);
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
