// Reading and writing the index file. What is read comes from outside: every field is checked
// before anything of it is used.

#include "plugins/indexers/file_index_format.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmferror.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace pmf::indexers {

namespace {

// Turns an index store into the bytes of an index file, and such bytes back into plain writer
// records. Writing walks the store under its lock and numbers the formats as it meets them, so the
// format list is only complete after the walk. Reading checks the magic, the form of the body, the
// version, the formats and then each writer, as later steps rest on earlier ones. The first
// failure sets the error and drops whatever was parsed so far.
constexpr char kMagic[8] = {'P', 'M', 'F', 'I', 'N', 'D', 'E', 'X'};
constexpr guint32 kVersion = 1;
// Each type below is nested in the one before it, and the format strings further down spell them
// out again, so a change of layout touches all of them.
constexpr const gchar *kBodyType = "(uasa(umsa(ua(ux))))";
constexpr const gchar *kWritersType = "a(umsa(ua(ux)))";
constexpr const gchar *kAssociationsType = "a(ua(ux))";
constexpr const gchar *kValuesType = "a(ux)";

using VariantRef = pmf::Ref<GVariant, g_variant_ref, g_variant_unref>;

// |body| in the byte order of the file (little-endian), or back (transfer full).
GVariant *to_file_byte_order(GVariant *body) {
  // Both branches hand back a reference of their own, so callers adopt the result the same way.
  // Swapping twice gives the original back, which lets one function serve both directions.
  if (G_BYTE_ORDER == G_LITTLE_ENDIAN)
    return g_variant_ref(body);
  return g_variant_byteswap(body);
}

// Numbers the formats of the associations in the order they are first met.
class FormatList {
 public:
  // The position of |format| in the list, or std::nullopt for a format without a nick.
  std::optional<guint32> slot(PmfFormat format) {
    // Formats met as time, bytes, time get the slots 0, 1, 0.
    auto found = std::find(formats_.begin(), formats_.end(), format);
    if (found != formats_.end())
      return static_cast<guint32>(found - formats_.begin());
    // Reading finds formats by nick, so one without a nick could not be recognised again.
    if (!pmf_format_get_name(format))
      return std::nullopt;
    formats_.push_back(format);
    return static_cast<guint32>(formats_.size() - 1);
  }

  // Call this only once all slots have been handed out: a format added later would be missing from
  // the list. The result is floating.
  GVariant *nicks() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (PmfFormat format : formats_)
      g_variant_builder_add(&builder, "s", pmf_format_get_name(format));
    return g_variant_builder_end(&builder);
  }

 private:
  std::vector<PmfFormat> formats_;
};

// The values of |entry| whose formats have nicks, as (slot, value) pairs.
GVariant *association_values(const PmfIndexEntry *entry, FormatList &formats) {
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE(kValuesType));
  for (gint i = 0; i < PMF_INDEX_NASSOCS(entry); i++) {
    // A value without a slot is left out, so the result can be empty; serialize_index checks for
    // that.
    if (auto slot = formats.slot(PMF_INDEX_ASSOC_FORMAT(entry, i)))
      g_variant_builder_add(&values, "(ux)", *slot, PMF_INDEX_ASSOC_VALUE(entry, i));
  }
  return g_variant_builder_end(&values);
}

// Always returns FALSE, so a reader can set the error and leave in one statement.
gboolean fail(GError **error, const gchar *what) {
  g_set_error(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FORMAT, "Not a valid index file: %s", what);
  return FALSE;
}

// The formats named by |nicks|; FALSE when one is unknown.
gboolean read_formats(GVariant *nicks, std::vector<PmfFormat> &formats, GError **error) {
  const gsize count = g_variant_n_children(nicks);
  for (gsize i = 0; i < count; i++) {
    const gchar *nick = nullptr;
    // The nick is borrowed from the variant, not copied.
    g_variant_get_child(nicks, i, "&s", &nick);
    const PmfFormat format = pmf_format_get_by_nick(nick);
    if (format == PMF_FORMAT_UNDEFINED) {
      g_set_error(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FORMAT,
                  "Not a valid index file: unknown format \"%s\"", nick);
      return FALSE;
    }
    // The order must match the file's list, because associations refer to formats by their
    // position in it.
    formats.push_back(format);
  }
  return TRUE;
}

gboolean read_association(GVariant *association, const std::vector<PmfFormat> &formats,
                          SavedAssociation &out, GError **error) {
  guint32 flags = 0;
  GVariant *values_variant = nullptr;
  g_variant_get(association, "(u@a(ux))", &flags, &values_variant);
  VariantRef values(pmf::kAdopt, values_variant);
  out.flags = static_cast<PmfAssocFlags>(flags);
  const gsize count = g_variant_n_children(values.get());
  // Keeps the rule that a SavedAssociation has at least one value.
  if (count == 0)
    return fail(error, "an association without values");
  for (gsize i = 0; i < count; i++) {
    guint32 slot = 0;
    gint64 value = 0;
    g_variant_get_child(values.get(), i, "(ux)", &slot, &value);
    // Must come before the vector is indexed. With two listed formats, slots 0 and 1 pass and 2 is
    // refused.
    if (slot >= formats.size())
      return fail(error, "an association value of an unlisted format");
    out.values.push_back({formats[slot], value});
  }
  return TRUE;
}

gboolean read_writer(GVariant *writer, const std::vector<PmfFormat> &formats,
                     std::set<gint> &seen_ids, SavedWriter &out, GError **error) {
  guint32 id = 0;
  const gchar *name = nullptr;
  GVariant *associations_variant = nullptr;
  // A missing name comes back as null. A present one is borrowed from the variant, so it is copied
  // into the result below.
  g_variant_get(writer, "(um&s@a(ua(ux)))", &id, &name, &associations_variant);
  VariantRef associations(pmf::kAdopt, associations_variant);
  // Tested while the id is still unsigned, so the cast cannot give a negative number: 2147483646
  // passes, 2147483647 does not.
  if (id >= static_cast<guint32>(G_MAXINT))
    return fail(error, "a writer id out of range");
  out.id = static_cast<gint>(id);
  // The set is shared by all writers of the file, so an insertion that adds nothing means an
  // earlier writer had this id.
  if (!seen_ids.insert(out.id).second)
    return fail(error, "a writer id given twice");
  if (name)
    out.name = name;
  const gsize count = g_variant_n_children(associations.get());
  out.associations.resize(count);
  for (gsize i = 0; i < count; i++) {
    VariantRef association(pmf::kAdopt, g_variant_get_child_value(associations.get(), i));
    if (!read_association(association.get(), formats, out.associations[i], error))
      return FALSE;
  }
  return TRUE;
}

}  // namespace

GBytes *serialize_index(const IndexStore &store) {
  FormatList formats;
  GVariantBuilder writers;
  g_variant_builder_init(&writers, G_VARIANT_TYPE(kWritersType));
  store.for_each_writer([&](gint id, const IndexStore::Writer &writer) {
    GVariantBuilder associations;
    g_variant_builder_init(&associations, G_VARIANT_TYPE(kAssociationsType));
    for (const PmfIndexEntry *entry : writer.associations) {
      GVariant *values = association_values(entry, formats);
      // parse_index refuses a whole file over one empty association, so an entry whose formats all
      // lack nicks must not be written.
      if (g_variant_n_children(values) == 0) {
        // The variant is still floating; sinking it first makes the unref release it.
        g_variant_unref(g_variant_ref_sink(values));
        continue;
      }
      g_variant_builder_add(&associations, "(u@a(ux))",
                            static_cast<guint32>(PMF_INDEX_ASSOC_FLAGS(entry)), values);
    }
    g_variant_builder_add(&writers, "(ums@a(ua(ux)))", static_cast<guint32>(id),
                          writer.name ? writer.name->c_str() : nullptr,
                          g_variant_builder_end(&associations));
  });
  GVariant *writers_variant = g_variant_builder_end(&writers);
  // The nicks may only be built here, after the walk has filled the list. The floating result is
  // sunk so that the adopting holder owns a proper reference.
  VariantRef body(pmf::kAdopt, g_variant_ref_sink(g_variant_new("(u@as@a(umsa(ua(ux))))", kVersion,
                                                                formats.nicks(), writers_variant)));
  VariantRef stored(pmf::kAdopt, to_file_byte_order(body.get()));

  const gsize body_size = g_variant_get_size(stored.get());
  // The magic takes eight bytes, so the body starts at an offset that suits its 64-bit values.
  auto *data = static_cast<guint8 *>(g_malloc(sizeof(kMagic) + body_size));
  std::memcpy(data, kMagic, sizeof(kMagic));
  g_variant_store(stored.get(), data + sizeof(kMagic));
  return g_bytes_new_take(data, sizeof(kMagic) + body_size);
}

std::optional<std::vector<SavedWriter>> parse_index(GBytes *bytes, GError **error) {
  gsize size = 0;
  const auto *data = static_cast<const guint8 *>(g_bytes_get_data(bytes, &size));
  // The size is tested first, so a short file is not read past its end and the subtraction below
  // cannot wrap.
  if (size < sizeof(kMagic) || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
    fail(error, "it does not start as one");
    return std::nullopt;
  }

  // Shares the memory of the input instead of copying it. The variant made from it holds its own
  // reference, so this one can be dropped right after.
  GBytes *body_bytes = g_bytes_new_from_bytes(bytes, sizeof(kMagic), size - sizeof(kMagic));
  VariantRef stored(pmf::kAdopt, g_variant_ref_sink(g_variant_new_from_bytes(
                                     G_VARIANT_TYPE(kBodyType), body_bytes, FALSE)));
  g_bytes_unref(body_bytes);
  // The variant was created as untrusted, and GVariant reads damaged parts as default values
  // without reporting an error. Without this check, such defaults would pass for file contents.
  if (!g_variant_is_normal_form(stored.get())) {
    fail(error, "its contents are malformed");
    return std::nullopt;
  }
  // Numbers are only meaningful in host byte order, so this comes before the version is read.
  VariantRef body(pmf::kAdopt, to_file_byte_order(stored.get()));

  guint32 version = 0;
  GVariant *nicks_variant = nullptr;
  GVariant *writers_variant = nullptr;
  g_variant_get(body.get(), "(u@as@a(umsa(ua(ux))))", &version, &nicks_variant, &writers_variant);
  // Both children are adopted before the version check, so that each early return below releases
  // them.
  VariantRef nicks(pmf::kAdopt, nicks_variant);
  VariantRef writers(pmf::kAdopt, writers_variant);
  if (version != kVersion) {
    g_set_error(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FORMAT,
                "Not a valid index file: version %u is not known", version);
    return std::nullopt;
  }

  std::vector<PmfFormat> formats;
  if (!read_formats(nicks.get(), formats, error))
    return std::nullopt;

  std::set<gint> seen_ids;
  const gsize count = g_variant_n_children(writers.get());
  std::vector<SavedWriter> result(count);
  for (gsize i = 0; i < count; i++) {
    VariantRef writer(pmf::kAdopt, g_variant_get_child_value(writers.get(), i));
    if (!read_writer(writer.get(), formats, seen_ids, result[i], error))
      return std::nullopt;
  }
  return result;
}

}  // namespace pmf::indexers
