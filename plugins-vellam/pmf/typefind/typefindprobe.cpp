/*
 * Lets finders written against Probe run on the framework's PmfTypeFind: run_finder wraps it in a
 * stack probe that forwards each call and lives only while the finder runs.
 */
#include "plugins-vellam/pmf/typefind/typefindprobe.h"

#include "plugins-vellam/pmf/typefind/table.h"

namespace pmf::typefind {

namespace {

// A probe that peeks and suggests through a PmfTypeFind.
class TypeFindProbe final : public Probe {
 public:
  explicit TypeFindProbe(PmfTypeFind *find) : find_(find) {}

  const guint8 *peek(gint64 offset, guint size) override {
    return pmf_type_find_peek(find_, offset, size);
  }
  guint64 length() override { return pmf_type_find_get_length(find_); }
  void suggest(guint probability, PmfCaps *caps) override {
    pmf_type_find_suggest(find_, probability, caps);
    // suggest consumes the caller's reference to the caps, so finders must not unref them
    // afterwards.
    pmf_caps_unref(caps);
  }

 private:
  PmfTypeFind *find_;
};

}  // namespace

void run_finder(PmfTypeFind *find, gpointer user_data) noexcept {
  g_return_if_fail(find != nullptr && user_data != nullptr);
  TypeFindProbe probe(find);
  static_cast<const FinderInfo *>(user_data)->find(probe);
}

}  // namespace pmf::typefind
