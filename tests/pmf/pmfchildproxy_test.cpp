// The child-proxy interface over a small tree of objects: children by index and name, and
// property paths through nested children, including the paths that do not resolve.
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An object with a "level" and children of its own kind.
struct Holder {
  // Must stay the first member: GObject casts one pointer between Holder and its ancestor types.
  PmfObject parent;
  double level;
  // Held by pointer because GObject allocates the instance as raw memory and runs no C++
  // constructor: holder_init creates the vector and holder_finalize deletes it. Each entry carries
  // one reference.
  std::vector<PmfObject *> *children;
};
struct HolderClass {
  PmfObjectClass parent_class;
};

// Declared early because holder_proxy_init needs their addresses before their bodies can use
// holder_get_type.
PmfObject *holder_child(PmfChildProxy *parent, guint index) noexcept;
guint holder_count(PmfChildProxy *parent) noexcept;

void holder_proxy_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfChildProxyInterface *>(g_iface);
  iface->get_child_by_index = holder_child;
  iface->get_children_count = holder_count;
}

GType holder_get_type();
G_DEFINE_TYPE_WITH_CODE(Holder, holder, PMF_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_CHILD_PROXY, holder_proxy_init))

Holder *holder_of(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, holder_get_type(), Holder);
}

// Returns a new reference that the caller must release, or null past the end. With the root's two
// children, index 1 gives "c" and index 2 gives null.
PmfObject *holder_child(PmfChildProxy *parent, guint index) noexcept {
  std::vector<PmfObject *> &children = *holder_of(parent)->children;
  return index < children.size() ? PMF_OBJECT(pmf_object_ref(children[index])) : nullptr;
}

guint holder_count(PmfChildProxy *parent) noexcept {
  return static_cast<guint>(holder_of(parent)->children->size());
}

// The property id goes unchecked because "level" is the one property installed; a second would
// need a switch here and in holder_get_property.
void holder_set_property(GObject *object, guint, const GValue *value, GParamSpec *) noexcept {
  holder_of(object)->level = g_value_get_double(value);
}

void holder_get_property(GObject *object, guint, GValue *value, GParamSpec *) noexcept {
  g_value_set_double(value, holder_of(object)->level);
}

void holder_finalize(GObject *object) noexcept {
  // The child references go first, while the vector still exists; the parent class is chained to
  // last, because the instance is needed to reach the vector.
  for (PmfObject *child : *holder_of(object)->children)
    pmf_object_unref(child);
  delete holder_of(object)->children;
  G_OBJECT_CLASS(holder_parent_class)->finalize(object);
}

void holder_class_init(HolderClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = holder_set_property;
  object_class->get_property = holder_get_property;
  object_class->finalize = holder_finalize;
  g_object_class_install_property(
      object_class, 1,
      g_param_spec_double("level", "level", "level", 0, 100, 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

void holder_init(Holder *self) {
  self->level = 0;
  self->children = new std::vector<PmfObject *>();
}

// A holder named |name| (a reference of the caller's) holding |children| (taken over).
PmfObject *make_holder(const char *name, std::vector<PmfObject *> children = {}) {
  PmfObject *holder = PMF_OBJECT(g_object_new(holder_get_type(), "name", name, nullptr));
  // Turns the floating reference of a new object into one the caller owns, which a parent's vector
  // or an adopting ObjectRef then takes over.
  pmf_object_ref_sink(holder);
  *holder_of(holder)->children = std::move(children);
  return holder;
}

TEST(ChildProxy, ChildrenAndNestedPropertyPaths) {
  pmf::ObjectRef<PmfObject> root(
      pmf::kAdopt, make_holder("root", {make_holder("a", {make_holder("b")}), make_holder("c")}));
  PmfChildProxy *proxy = PMF_CHILD_PROXY(root.get());
  EXPECT_EQ(pmf_child_proxy_get_children_count(proxy), 2u);
  pmf::ObjectRef<PmfObject> c(pmf::kAdopt, pmf_child_proxy_get_child_by_name(proxy, "c"));
  pmf::ObjectRef<PmfObject> second(pmf::kAdopt, pmf_child_proxy_get_child_by_index(proxy, 1));
  EXPECT_EQ(c.get(), second.get());
  EXPECT_EQ(pmf_child_proxy_get_child_by_name(proxy, "b"), nullptr);  // a grandchild
  EXPECT_EQ(pmf_child_proxy_get_child_by_index(proxy, 2), nullptr);

  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, 42.0);
  // Each "::" steps down one child: from the root to "a", from "a" to "b", and "level" is then set
  // on "b".
  pmf_child_proxy_set_property(root.get(), "a::b::level", &value);
  g_value_unset(&value);
  PmfObject *target = nullptr;
  GParamSpec *pspec = nullptr;
  ASSERT_TRUE(pmf_child_proxy_lookup(root.get(), "a::b::level", &target, &pspec));
  EXPECT_STREQ(PMF_OBJECT_NAME(target), "b");
  EXPECT_STREQ(pspec->name, "level");
  EXPECT_DOUBLE_EQ(holder_of(target)->level, 42.0);
  // A successful lookup hands over a reference to the target, so it is paired with an unref.
  pmf_object_unref(target);
  // The value was unset above and has no type here, so the getter must initialise it before
  // g_value_get_double can read it.
  pmf_child_proxy_get_property(root.get(), "a::b::level", &value);
  EXPECT_DOUBLE_EQ(g_value_get_double(&value), 42.0);
  g_value_unset(&value);
  // A plain name is the object's own property.
  ASSERT_TRUE(pmf_child_proxy_lookup(root.get(), "level", &target, nullptr));
  EXPECT_EQ(target, root.get());
  pmf_object_unref(target);

  // The paths fail at different steps: no child "x" under the root, none under "a", no property
  // "loudness" on "b", and no children at all under "c".
  for (const char *path : {"x::level", "a::x::level", "a::b::loudness", "c::b::level"})
    EXPECT_FALSE(pmf_child_proxy_lookup(root.get(), path, nullptr, nullptr)) << path;
  g_value_init(&value, G_TYPE_DOUBLE);
  PMF_EXPECT_WARNING(pmf_child_proxy_set_property(root.get(), "a::x::level", &value));
  g_value_unset(&value);
}

}  // namespace
