// Debug categories and their thresholds: the default threshold, name patterns, and the
// start-up settings that fill them.

#include <pmf/pmfinfo.h>

#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfinfo_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <string>
#include <vector>

// Decides which log levels each category lets through. A category takes its threshold from the
// newest name pattern that matches it, or else from the default, and a value set directly lasts
// until the next reset. Threshold changes happen under the registry's lock and end by recomputing
// _pmf_debug_min, which the log macros read without the lock to turn calls away early. At start-up
// init_debug creates two categories and passes the environment's and the caller's settings through
// the same public setters.
gint _pmf_debug_min = PMF_LEVEL_NONE;
// Null until init_debug runs; the check in the log macros treats a null category as disabled.
PmfDebugCategory *PMF_CAT_DEFAULT = nullptr;

namespace {

struct NamePattern {
  std::string pattern;  // a glob, as given
  PmfDebugLevel level;
};

struct CategoryRegistry {
  // Guards categories, patterns and default_threshold, and serialises every write of a
  // category's threshold and of _pmf_debug_min.
  pmf::Mutex lock;
  // Every category ever created; they are never freed.
  std::vector<PmfDebugCategory *> categories PMF_GUARDED_BY(lock);
  // Newest first.
  std::vector<NamePattern> patterns PMF_GUARDED_BY(lock);
  PmfDebugLevel default_threshold PMF_GUARDED_BY(lock) = PMF_LEVEL_NONE;
  // Read without the lock.
  gint active = TRUE;
  gint colored = TRUE;
};

// Lives as long as the process, so that logging from exit handlers finds it intact.
CategoryRegistry &registry() {
  static CategoryRegistry *instance = new CategoryRegistry();
  return *instance;
}

// The valid range is 0 to 9, so -1 becomes 0 and 42 becomes 9.
PmfDebugLevel clamp_level(PmfDebugLevel level) {
  return std::clamp(level, PMF_LEVEL_NONE, static_cast<PmfDebugLevel>(PMF_LEVEL_COUNT - 1));
}

// Despite the name this stores the highest threshold: with categories at 2, 5 and 0 it is 5, and a
// call at level 6 fails the first comparison. While the log is inactive it is 0, and the
// categories keep their own thresholds for when it is switched on again.
void update_min(CategoryRegistry &reg) PMF_REQUIRES(reg.lock) {
  gint min = PMF_LEVEL_NONE;
  if (g_atomic_int_get(&reg.active)) {
    for (PmfDebugCategory *category : reg.categories)
      min = std::max(min, g_atomic_int_get(&category->threshold));
  }
  g_atomic_int_set(&_pmf_debug_min, min);
}

// The list is newest first, so the first match decides. After "foo*" at 5 and then "foobar" at 2,
// "foobar" gets 2 and "foox" gets 5.
PmfDebugLevel threshold_for(const CategoryRegistry &reg, const gchar *name) PMF_REQUIRES(reg.lock) {
  for (const NamePattern &pattern : reg.patterns) {
    if (g_pattern_match_simple(pattern.pattern.c_str(), name))
      return pattern.level;
  }
  return reg.default_threshold;
}

void reset_all(CategoryRegistry &reg) PMF_REQUIRES(reg.lock) {
  for (PmfDebugCategory *category : reg.categories)
    g_atomic_int_set(&category->threshold, threshold_for(reg, category->name));
  update_min(reg);
}

PmfDebugCategory *find_category(const CategoryRegistry &reg, const gchar *name)
    PMF_REQUIRES(reg.lock) {
  for (PmfDebugCategory *category : reg.categories) {
    if (g_str_equal(category->name, name))
      return category;
  }
  return nullptr;
}

// Parses a level from 0 to 9.
bool parse_level(std::string_view text, PmfDebugLevel &level) {
  // A string_view need not end in a null byte, which the GLib parser relies on.
  std::string copy(text);
  guint64 value = 0;
  // Rejects empty text, signs, trailing characters and numbers above 9, so "12" fails here and is
  // not clamped; |level| is then unchanged.
  if (!g_ascii_string_to_unsigned(copy.c_str(), 10, 0, PMF_LEVEL_COUNT - 1, &value, nullptr))
    return false;
  level = static_cast<PmfDebugLevel>(value);
  return true;
}

// For " \tfoo " first is 2 and last is 4, giving 3 characters. The result points into |text| and
// must not outlive it.
std::string_view strip(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

PmfDebugCategory *_pmf_debug_category_new(const gchar *name, guint color,
                                          const gchar *description) {
  g_return_val_if_fail(name != nullptr, nullptr);
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  // Lookup and insertion share one hold of the lock, so two threads asking for the same name get
  // the same category.
  if (PmfDebugCategory *existing = find_category(reg, name))
    return existing;
  auto *category = g_new0(PmfDebugCategory, 1);
  category->name = g_strdup(name);
  category->color = color;
  category->description = g_strdup(description);
  // A plain store is enough, as no other thread can see the category yet.
  category->threshold = threshold_for(reg, name);
  reg.categories.push_back(category);
  update_min(reg);
  return category;
}

PmfDebugCategory *_pmf_debug_get_category(const gchar *name) {
  g_return_val_if_fail(name != nullptr, nullptr);
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  return find_category(reg, name);
}

GSList *pmf_debug_get_all_categories(void) {
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  GSList *list = nullptr;
  // Prepending and reversing once gives creation order without walking the list for every append.
  for (PmfDebugCategory *category : reg.categories)
    list = g_slist_prepend(list, category);
  return g_slist_reverse(list);
}

const gchar *pmf_debug_category_get_name(PmfDebugCategory *category) {
  g_return_val_if_fail(category != nullptr, nullptr);
  return category->name;
}

guint pmf_debug_category_get_color(PmfDebugCategory *category) {
  g_return_val_if_fail(category != nullptr, 0);
  return category->color;
}

const gchar *pmf_debug_category_get_description(PmfDebugCategory *category) {
  g_return_val_if_fail(category != nullptr, nullptr);
  return category->description;
}

PmfDebugLevel pmf_debug_category_get_threshold(PmfDebugCategory *category) {
  g_return_val_if_fail(category != nullptr, PMF_LEVEL_NONE);
  return static_cast<PmfDebugLevel>(g_atomic_int_get(&category->threshold));
}

void pmf_debug_category_set_threshold(PmfDebugCategory *category, PmfDebugLevel level) {
  g_return_if_fail(category != nullptr);
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  // Changes only this category and records no rule, so reset_all later overwrites it.
  g_atomic_int_set(&category->threshold, clamp_level(level));
  update_min(reg);
}

void pmf_debug_category_reset_threshold(PmfDebugCategory *category) {
  g_return_if_fail(category != nullptr);
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  g_atomic_int_set(&category->threshold, threshold_for(reg, category->name));
  update_min(reg);
}

const gchar *pmf_debug_level_get_name(PmfDebugLevel level) {
  // Indexed by level; the empty string at 8 keeps "MEMDUMP" at 9.
  static constexpr const gchar *kNames[PMF_LEVEL_COUNT] = {
      "NONE", "ERROR", "WARNING", "INFO", "DEBUG", "LOG", "FIXME", "TRACE", "", "MEMDUMP"};
  if (level < 0 || level >= PMF_LEVEL_COUNT)
    return "";
  return kNames[level];
}

void pmf_debug_set_active(gboolean active) {
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  g_atomic_int_set(&reg.active, active ? TRUE : FALSE);
  update_min(reg);
}

gboolean pmf_debug_is_active(void) {
  return g_atomic_int_get(&registry().active);
}

void pmf_debug_set_colored(gboolean colored) {
  g_atomic_int_set(&registry().colored, colored ? TRUE : FALSE);
}

gboolean pmf_debug_is_colored(void) {
  return g_atomic_int_get(&registry().colored);
}

void pmf_debug_set_default_threshold(PmfDebugLevel level) {
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  reg.default_threshold = clamp_level(level);
  reset_all(reg);
}

PmfDebugLevel pmf_debug_get_default_threshold(void) {
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  return reg.default_threshold;
}

void pmf_debug_set_threshold_for_name(const gchar *name, PmfDebugLevel level) {
  g_return_if_fail(name != nullptr);
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  // Goes to the front to win over older patterns. An earlier entry with the same text stays in the
  // list but no longer has effect.
  reg.patterns.insert(reg.patterns.begin(), NamePattern{name, clamp_level(level)});
  reset_all(reg);
}

void pmf_debug_unset_threshold_for_name(const gchar *name) {
  g_return_if_fail(name != nullptr);
  CategoryRegistry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  // Compares the pattern text, not what it matches: "foo*" does not remove "foobar", but does
  // remove every entry added as "foo*".
  std::erase_if(reg.patterns, [name](const NamePattern &p) { return p.pattern == name; });
  reset_all(reg);
}

namespace pmf::detail {

bool apply_threshold_setting(std::string_view setting) {
  setting = strip(setting);
  PmfDebugLevel level = PMF_LEVEL_NONE;
  // The last colon separates the level, so "a:b:5" sets pattern "a:b" to 5. Without a colon the
  // text is a level for the default threshold.
  const auto colon = setting.rfind(':');
  if (colon == std::string_view::npos) {
    if (!parse_level(setting, level))
      return false;
    pmf_debug_set_default_threshold(level);
    return true;
  }
  const std::string_view pattern = strip(setting.substr(0, colon));
  if (pattern.empty() || !parse_level(strip(setting.substr(colon + 1)), level))
    return false;
  // The setters take the registry's lock themselves, so this function must not be called with it
  // held.
  pmf_debug_set_threshold_for_name(std::string(pattern).c_str(), level);
  return true;
}

void apply_threshold_settings(const gchar *list) {
  StrvPtr settings(g_strsplit(list, ",", -1));
  for (gchar **setting = settings.get(); *setting; ++setting) {
    // Skips blank entries silently, such as those from a doubled or trailing comma. A malformed
    // entry only causes a warning, and the ones after it still apply.
    if (strip(*setting).empty())
      continue;
    if (!apply_threshold_setting(*setting))
      g_warning(
          "Ignoring the debug setting \"%s\": expected \"category:level\" or \"level\" "
          "with a level from 0 to 9",
          *setting);
  }
}

void init_debug(const InitSettings &settings) {
  restart_debug_clock();
  register_core_printers();
  PMF_DEBUG_CATEGORY_INIT(PMF_CAT_DEFAULT, "default", PMF_DEBUG_UNDERLINE, "default category");
  _pmf_debug_category_new("PMF_PERFORMANCE", PMF_DEBUG_BOLD | PMF_DEBUG_FG_WHITE | PMF_DEBUG_BG_RED,
                          "performance problems");
  if (settings.debug_no_color)
    pmf_debug_set_colored(FALSE);
  if (const gchar *env = g_getenv("PMF_DEBUG"))
    apply_threshold_settings(env);
  // A negative level leaves the default as the environment set it, while 0 sets it to none.
  // Patterns still win: with PMF_DEBUG "1,foo:5" and level 3 here, "foo" stays at 5 and unmatched
  // categories get 3.
  if (settings.debug_level >= 0)
    pmf_debug_set_default_threshold(static_cast<PmfDebugLevel>(settings.debug_level));
  // Applied last, so these patterns are the newest: "foo:2" here beats "foo:5" from the
  // environment.
  for (const std::string &setting : settings.debug_specs)
    apply_threshold_settings(setting.c_str());
}

}  // namespace pmf::detail
