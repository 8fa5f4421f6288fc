// What a type finder calls: peeking at the stream, suggesting a type, asking for the length.

#include <pmf/pmftypefind.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>

#include <array>
#include <cstdarg>

namespace {

// Gives type finders checked access to the functions that whoever runs them put into a
// PmfTypeFind. A peek, suggestion or length request has its arguments checked and is then
// forwarded with the struct's data pointer as first argument; nothing about the stream is kept
// here. The simple suggestion builds caps and passes through the plain one, so both share its
// range check.
constexpr std::array<GEnumValue, 6> kProbabilityValues{{
    {PMF_TYPE_FIND_MINIMUM, "PMF_TYPE_FIND_MINIMUM", "minimum"},
    {PMF_TYPE_FIND_POSSIBLE, "PMF_TYPE_FIND_POSSIBLE", "possible"},
    {PMF_TYPE_FIND_LIKELY, "PMF_TYPE_FIND_LIKELY", "likely"},
    {PMF_TYPE_FIND_NEARLY_CERTAIN, "PMF_TYPE_FIND_NEARLY_CERTAIN", "nearly-certain"},
    {PMF_TYPE_FIND_MAXIMUM, "PMF_TYPE_FIND_MAXIMUM", "maximum"},
    {0, nullptr, nullptr},
}};

}  // namespace

GType pmf_type_find_probability_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfTypeFindProbability", kProbabilityValues);
}

guint8 *pmf_type_find_peek(PmfTypeFind *find, gint64 offset, guint size) {
  g_return_val_if_fail(find != nullptr, nullptr);
  g_return_val_if_fail(find->peek != nullptr, nullptr);
  return find->peek(find->data, offset, size);
}

void pmf_type_find_suggest(PmfTypeFind *find, guint probability, const PmfCaps *caps) {
  g_return_if_fail(find != nullptr);
  g_return_if_fail(find->suggest != nullptr);
  // Both ends are allowed: 1 and 100 pass, while 0 or 101 drops the suggestion.
  g_return_if_fail(probability >= PMF_TYPE_FIND_MINIMUM && probability <= PMF_TYPE_FIND_MAXIMUM);
  g_return_if_fail(PMF_IS_CAPS(caps));
  find->suggest(find->data, probability, caps);
}

void pmf_type_find_suggest_simple(PmfTypeFind *find, guint probability, const gchar *media_type,
                                  const gchar *fieldname, ...) {
  g_return_if_fail(find != nullptr);
  g_return_if_fail(media_type != nullptr);
  va_list args;
  va_start(args, fieldname);
  // Adopts the new caps, so this reference goes on return; a suggest function that keeps them
  // needs its own.
  pmf::CapsRef caps(
      pmf::kAdopt,
      pmf_caps_new_full(pmf_structure_new_valist(media_type, fieldname, args), nullptr));
  va_end(args);
  pmf_type_find_suggest(find, probability, caps.get());
}

guint64 pmf_type_find_get_length(PmfTypeFind *find) {
  g_return_val_if_fail(find != nullptr, 0);
  // Unlike peek and suggest, get_length is optional.
  return find->get_length ? find->get_length(find->data) : 0;
}
