// Plain framework objects for tests that need a named object or an object with a path.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::test {

using ObjRef = pmf::ObjectRef<PmfObject>;

// A new object named |name| (a bus: the simplest concrete object of the core).
inline ObjRef new_named_object(const gchar *name) {
  ObjRef object(pmf::kAdopt, PMF_OBJECT(pmf_bus_new()));
  pmf_object_set_name(object.get(), name);
  return object;
}

// An object named |child| inside one named |parent|: its path is "/parent/child".
class NestedObject {
 public:
  NestedObject(const gchar *parent, const gchar *child)
      : parent_(new_named_object(parent)), child_(new_named_object(child)) {
    pmf_object_set_parent(child_.get(), parent_.get());
  }
  NestedObject(const NestedObject &) = delete;
  NestedObject &operator=(const NestedObject &) = delete;
  ~NestedObject() { pmf_object_unparent(child_.get()); }

  PmfObject *child() const { return child_.get(); }

 private:
  ObjRef parent_;
  ObjRef child_;
};

}  // namespace pmf::test
