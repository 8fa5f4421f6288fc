// The tag registry: name, type, flag, descriptions and merge function of every known tag.

#include <pmf/pmftag_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/pmftagsetter.h>
#include <pmf/pmfvalue.h>

#include <string>
#include <unordered_map>

namespace {

using pmf::detail::TagInfo;

// Tags by name quark. Never freed: callers keep TagInfo pointers for the life of the process.
// The map is node based, so registering more tags does not move existing entries.
struct Registry {
  // Guards tags.
  pmf::Mutex lock;
  std::unordered_map<GQuark, TagInfo> tags PMF_GUARDED_BY(lock);
};

Registry &registry() {
  // Initialisation of a local static runs once even when first callers race. Only the pointer is
  // static, so no destructor empties the map at exit and late lookups still work.
  static Registry *const instance = new Registry();
  return *instance;
}

}  // namespace

namespace pmf::detail {

// Quark 0 stands for no string, so it is answered without taking the lock. The returned pointer is
// used after the lock is released, which holds only as long as entries are neither changed nor
// erased.
const TagInfo *lookup_tag(GQuark name) {
  if (!name)
    return nullptr;
  Registry &reg = registry();
  MutexGuard guard(&reg.lock);
  auto found = reg.tags.find(name);
  return found == reg.tags.end() ? nullptr : &found->second;
}

const TagInfo *lookup_tag(const gchar *name) {
  // Never interns the name: looking up unknown names must not grow the quark table.
  return name ? lookup_tag(g_quark_try_string(name)) : nullptr;
}

void init_tags() {
  g_type_ensure(PMF_TYPE_TAG_LIST);
  g_type_ensure(PMF_TYPE_TAG_SETTER);
  register_standard_tags();
}

}  // namespace pmf::detail

using pmf::detail::lookup_tag;

void pmf_tag_register(const gchar *name, PmfTagFlag flag, GType type, const gchar *nick,
                      const gchar *blurb, PmfTagMergeFunc func) {
  g_return_if_fail(name != nullptr);
  g_return_if_fail(nick != nullptr);
  g_return_if_fail(blurb != nullptr);
  g_return_if_fail(PMF_TAG_FLAG_IS_VALID(flag));
  // PMF_TYPE_LIST is refused because a list in a field means several values of one tag, so it
  // cannot also be the type of a single value.
  g_return_if_fail(type != G_TYPE_INVALID && type != PMF_TYPE_LIST);

  GQuark quark = g_quark_from_string(name);
  Registry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  // The check and the insertion share one lock hold, so when two threads register the same name
  // the first one wins and the other returns silently.
  if (reg.tags.count(quark))
    return;
  // Interning the nick and blurb gives them process lifetime, so the caller may release its own
  // strings after the call.
  reg.tags.emplace(quark,
                   TagInfo{quark, flag, type, g_intern_string(nick), g_intern_string(blurb), func});
}

gboolean pmf_tag_exists(const gchar *tag) {
  g_return_val_if_fail(tag != nullptr, FALSE);
  return lookup_tag(tag) != nullptr;
}

GType pmf_tag_get_type(const gchar *tag) {
  g_return_val_if_fail(tag != nullptr, G_TYPE_INVALID);
  const TagInfo *info = lookup_tag(tag);
  return info ? info->type : G_TYPE_INVALID;
}

const gchar *pmf_tag_get_nick(const gchar *tag) {
  g_return_val_if_fail(tag != nullptr, nullptr);
  const TagInfo *info = lookup_tag(tag);
  return info ? info->nick : nullptr;
}

const gchar *pmf_tag_get_description(const gchar *tag) {
  g_return_val_if_fail(tag != nullptr, nullptr);
  const TagInfo *info = lookup_tag(tag);
  return info ? info->blurb : nullptr;
}

PmfTagFlag pmf_tag_get_flag(const gchar *tag) {
  g_return_val_if_fail(tag != nullptr, PMF_TAG_FLAG_UNDEFINED);
  const TagInfo *info = lookup_tag(tag);
  return info ? info->flag : PMF_TAG_FLAG_UNDEFINED;
}

// FALSE covers both an unknown tag and one with a merge function; use pmf_tag_exists to tell them
// apart.
gboolean pmf_tag_is_fixed(const gchar *tag) {
  g_return_val_if_fail(tag != nullptr, FALSE);
  const TagInfo *info = lookup_tag(tag);
  return info && !info->merge;
}

void pmf_tag_merge_use_first(GValue *dest, const GValue *src) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(G_IS_VALUE(src));
  // An empty list has no first item, so it falls through and is copied as it is.
  if (PMF_VALUE_HOLDS_LIST(src) && pmf_value_list_get_size(src) > 0)
    src = pmf_value_list_get_value(src, 0);
  pmf_value_init_and_copy(dest, src);
}

void pmf_tag_merge_strings_with_comma(GValue *dest, const GValue *src) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(G_IS_VALUE(src));
  if (!PMF_VALUE_HOLDS_LIST(src)) {
    pmf_value_init_and_copy(dest, src);
    return;
  }
  std::string joined;
  // The separator is empty until a string has been added, so skipped items leave no stray comma:
  // "A", NULL, "B" gives "A, B". If every item is skipped the result is "", not NULL.
  const gchar *separator = "";
  for (guint i = 0, n = pmf_value_list_get_size(src); i < n; ++i) {
    const GValue *item = pmf_value_list_get_value(src, i);
    if (!G_VALUE_HOLDS_STRING(item) || !g_value_get_string(item))
      continue;
    joined.append(separator).append(g_value_get_string(item));
    separator = ", ";
  }
  g_value_init(dest, G_TYPE_STRING);
  g_value_set_string(dest, joined.c_str());
}
