// Listing element factories by kind, rank and caps.

#include <pmf/pmfelementfactory.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfregistry.h>

#include <cstring>

namespace {

// Selects factories in two ways: by classification words and rank across the default registry, and
// by caps within a list the caller supplies. The registry search runs a callback on features,
// which ends in the same kind test that callers can use directly. Both ways read only what the
// factory itself keeps, its classification text and static pad templates, so no element is made.
struct ClassWord {
  PmfElementFactoryListType bit;
  const gchar *word;
};

// The words of a classification that make a factory of a kind or a medium.
constexpr ClassWord kKinds[] = {
    {PMF_ELEMENT_FACTORY_TYPE_DECODER, "Decoder"},
    {PMF_ELEMENT_FACTORY_TYPE_ENCODER, "Encoder"},
    {PMF_ELEMENT_FACTORY_TYPE_SINK, "Sink"},
    {PMF_ELEMENT_FACTORY_TYPE_SRC, "Source"},
    {PMF_ELEMENT_FACTORY_TYPE_MUXER, "Muxer"},
    {PMF_ELEMENT_FACTORY_TYPE_DEMUXER, "Demuxer"},
    {PMF_ELEMENT_FACTORY_TYPE_PARSER, "Parser"},
    {PMF_ELEMENT_FACTORY_TYPE_PAYLOADER, "Payloader"},
    {PMF_ELEMENT_FACTORY_TYPE_DEPAYLOADER, "Depayloader"},
    {PMF_ELEMENT_FACTORY_TYPE_FORMATTER, "Formatter"},
};
constexpr ClassWord kMedia[] = {
    {PMF_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, "Video"},
    {PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "Audio"},
    {PMF_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE, "Image"},
    {PMF_ELEMENT_FACTORY_TYPE_MEDIA_SUBTITLE, "Subtitle"},
    {PMF_ELEMENT_FACTORY_TYPE_MEDIA_METADATA, "Metadata"},
};

// Whether |klass| names one of the words of |words| whose bit |type| holds. Words are whole
// parts of the classification ("Codec/Demuxer" is no muxer).
template <std::size_t N>
bool names_any(const gchar *klass, const ClassWord (&words)[N], PmfElementFactoryListType type) {
  pmf::StrvPtr parts(g_strsplit(klass, "/", -1));
  for (const ClassWord &word : words) {
    if (!(type & word.bit))
      continue;
    for (gchar **part = parts.get(); *part; ++part) {
      // Stripping edits the text in place, which is fine on these split copies but would not be on
      // the factory's own string. The comparison is case-sensitive.
      if (std::strcmp(g_strstrip(*part), word.word) == 0)
        return true;
    }
  }
  return false;
}

struct ElementSearch {
  PmfElementFactoryListType type;
  guint minrank;
};

gboolean matches_search(PmfPluginFeature *feature, gpointer data) noexcept {
  auto *search = static_cast<const ElementSearch *>(data);
  // The type test must come first, because the cast below it is unchecked and the kind test reads
  // factory fields.
  return PMF_IS_ELEMENT_FACTORY(feature) &&
         pmf_plugin_feature_get_rank(feature) >= search->minrank &&
         pmf_element_factory_list_is_type(PMF_ELEMENT_FACTORY_CAST(feature), search->type);
}

bool template_takes(PmfStaticPadTemplate *templ, const PmfCaps *caps, gboolean subsetonly) {
  pmf::CapsRef template_caps(pmf::kAdopt, pmf_static_caps_get(&templ->static_caps));
  return subsetonly ? pmf_caps_is_subset(caps, template_caps.get())
                    : pmf_caps_can_intersect(caps, template_caps.get());
}

}  // namespace

gboolean pmf_element_factory_list_is_type(PmfElementFactory *factory,
                                          PmfElementFactoryListType type) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), FALSE);
  // The split needs a real string, so a missing classification is replaced here.
  const gchar *klass = factory->details.klass ? factory->details.klass : "";
  // Kinds and media are tested separately, and a group with no bits set is skipped. Asking for
  // decoder and audio, "Codec/Decoder/Video" passes here but fails the media test; a type of 0
  // accepts every factory.
  if ((type & PMF_ELEMENT_FACTORY_TYPE_ANY) && !names_any(klass, kKinds, type))
    return FALSE;
  if ((type & PMF_ELEMENT_FACTORY_TYPE_MEDIA_ANY) && !names_any(klass, kMedia, type))
    return FALSE;
  return TRUE;
}

GList *pmf_element_factory_list_get_elements(PmfElementFactoryListType type, PmfRank minrank) {
  ElementSearch search{type, static_cast<guint>(minrank)};
  return pmf_registry_feature_filter(pmf_registry_get_default(), matches_search, FALSE, &search);
}

GList *pmf_element_factory_list_filter(GList *list, const PmfCaps *caps, PmfPadDirection direction,
                                       gboolean subsetonly) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  GList *result = nullptr;
  for (GList *item = list; item; item = item->next) {
    auto *factory = PMF_ELEMENT_FACTORY_CAST(item->data);
    for (const GList *t = factory->staticpadtemplates; t; t = t->next) {
      auto *templ = static_cast<PmfStaticPadTemplate *>(t->data);
      if (templ->direction == direction && template_takes(templ, caps, subsetonly)) {
        // Each entry holds its own reference, so the result does not depend on the input list
        // staying alive.
        result = g_list_prepend(result, pmf_object_ref(factory));
        // One fitting template is enough; going on could add the same factory twice.
        break;
      }
    }
  }
  // Prepending avoids walking the list for each addition, and the reversal restores the input
  // order. No match gives NULL.
  return g_list_reverse(result);
}
