// The coded formats of the registry's muxers and encoders.

#include "examples/vellam/encoding-example/pmfcapslist.h"

#include <cstring>

namespace {

// The raw formats and the placeholder: no coded format to offer.
bool is_raw_or_placeholder(const PmfStructure *structure) {
  // Compared with the whole structure name, whatever fields the structure has.
  static const char *const kLeftOut[] = {"audio/x-raw-int", "audio/x-raw-float", "video/x-raw-yuv",
                                         "video/x-raw-rgb", "unknown/unknown"};
  const gchar *name = pmf_structure_get_name(structure);
  for (const char *left_out : kLeftOut) {
    if (strcmp(name, left_out) == 0)
      return true;
  }
  return false;
}

// Finds the first range field of a structure and stops the walk there.
gboolean remove_range_foreach(GQuark field_id, const GValue *value, gpointer user_data) {
  const GType type = G_VALUE_TYPE(value);
  if (type == PMF_TYPE_INT_RANGE || type == PMF_TYPE_DOUBLE_RANGE ||
      type == PMF_TYPE_FRACTION_RANGE) {
    *static_cast<GQuark *>(user_data) = field_id;
    // FALSE ends the walk. The field is only reported, since a structure must not lose fields
    // while it is being walked; clear_caps removes it afterwards.
    return FALSE;
  }
  return TRUE;
}

// Removes every range field of every structure of writable |caps|, a walk at a time.
void clear_caps(PmfCaps *caps) {
  // Counts from the size down to 1 and uses i - 1 as the index, so the unsigned counter never
  // drops below 0 and empty caps are skipped.
  for (guint i = pmf_caps_get_size(caps); i > 0; --i) {
    PmfStructure *structure = pmf_caps_get_structure(caps, i - 1);
    while (true) {
      // 0 is not a valid quark, so it can stand for "no range found".
      GQuark range_field = 0;
      pmf_structure_foreach(structure, remove_range_foreach, &range_field);
      if (!range_field)
        break;
      // Each walk finds one field. A structure with ranges for width and height takes three walks:
      // two that remove a field and a last one that finds nothing.
      pmf_structure_remove_field(structure, g_quark_to_string(range_field));
    }
  }
}

// Gathers the coded formats from all pad templates of |direction|. The result is new caps,
// independent of |factories|, so list_formats can free the list straight after.
PmfCaps *get_all_caps(GList *factories, PmfPadDirection direction) {
  PmfCaps *res = pmf_caps_new_empty();
  for (GList *f = factories; f; f = f->next) {
    auto *factory = PMF_ELEMENT_FACTORY(f->data);
    for (const GList *t = pmf_element_factory_get_static_pad_templates(factory); t; t = t->next) {
      auto *templ = static_cast<PmfStaticPadTemplate *>(t->data);
      if (templ->direction != direction)
        continue;
      // The static caps are shared with the template; a writable copy keeps clear_caps from
      // changing them for other users.
      PmfCaps *caps = pmf_caps_make_writable(pmf_static_caps_get(&templ->static_caps));
      PMF_DEBUG("incoming caps %" PMF_PTR_FORMAT, caps);
      clear_caps(caps);
      PMF_DEBUG("stripped %" PMF_PTR_FORMAT, caps);
      while (pmf_caps_get_size(caps) > 0) {
        // Stealing takes the structure out of |caps|, so the loop shrinks them to empty, and each
        // structure must then be either freed or passed on to |res|.
        PmfStructure *structure = pmf_caps_steal_structure(caps, 0);
        if (is_raw_or_placeholder(structure))
          pmf_structure_free(structure);
        else
          pmf_caps_append_structure(res, structure);
      }
      pmf_caps_unref(caps);
    }
  }
  // Normalizing splits lists into single values: a field holding {2, 4} becomes two structures,
  // one with 2 and one with 4.
  PmfCaps *normalized = pmf_caps_normalize(res);
  pmf_caps_unref(res);
  return normalized;
}

PmfCaps *list_formats(PmfElementFactoryListType type, PmfRank minrank) {
  GList *factories = pmf_element_factory_list_get_elements(type, minrank);
  // Source pads, because the coded format is what a muxer or encoder puts out.
  PmfCaps *formats = get_all_caps(factories, PMF_PAD_SRC);
  pmf_plugin_feature_list_free(factories);
  return formats;
}

PmfCaps *pmf_caps_list_encoding_formats(PmfRank minrank) {
  // No media flag is given, so encoders of every kind count.
  return list_formats(PMF_ELEMENT_FACTORY_TYPE_ENCODER, minrank);
}

}  // namespace

PmfCaps *pmf_caps_list_container_formats(PmfRank minrank) {
  return list_formats(PMF_ELEMENT_FACTORY_TYPE_MUXER, minrank);
}

PmfCaps *pmf_caps_list_video_encoding_formats(PmfRank minrank) {
  // The media flags are alternatives: a factory must be an encoder and handle video or images, not
  // both.
  return list_formats(PMF_ELEMENT_FACTORY_TYPE_ENCODER | PMF_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO |
                          PMF_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE,
                      minrank);
}

PmfCaps *pmf_caps_list_audio_encoding_formats(PmfRank minrank) {
  return list_formats(PMF_ELEMENT_FACTORY_TYPE_ENCODER | PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO,
                      minrank);
}

PmfCaps *pmf_caps_list_compatible_codecs(const PmfCaps *containerformat, PmfCaps *codecformats,
                                         GList *muxers) {
  PMF_DEBUG("containerformat: %" PMF_PTR_FORMAT, containerformat);
  PMF_DEBUG("codecformats: %" PMF_PTR_FORMAT, codecformats);

  // The own_ variables are set only for lists made here, so the end of the function frees those
  // and leaves the caller's arguments alone.
  GList *own_muxers = nullptr;
  if (!muxers)
    muxers = own_muxers =
        pmf_element_factory_list_get_elements(PMF_ELEMENT_FACTORY_TYPE_MUXER, PMF_RANK_NONE);
  PmfCaps *own_codecs = nullptr;
  if (!codecformats)
    codecformats = own_codecs = pmf_caps_list_encoding_formats(PMF_RANK_NONE);

  PmfCaps *res = nullptr;
  // TRUE asks for a source pad that covers all of |containerformat|, not one that merely overlaps
  // it.
  GList *writers = pmf_element_factory_list_filter(muxers, containerformat, PMF_PAD_SRC, TRUE);
  if (writers) {
    auto *factory = PMF_ELEMENT_FACTORY(writers->data);
    PMF_DEBUG("Trying with factory %s", pmf_element_factory_get_longname(factory));
    PmfCaps *sink_caps = pmf_caps_new_empty();
    for (const GList *t = pmf_element_factory_get_static_pad_templates(factory); t; t = t->next) {
      auto *templ = static_cast<PmfStaticPadTemplate *>(t->data);
      if (templ->direction != PMF_PAD_SINK)
        continue;
      PmfCaps *caps = pmf_static_caps_get(&templ->static_caps);
      // Appending takes ownership of what it is given, so it gets a copy, and the reference to the
      // shared template caps is dropped separately.
      pmf_caps_append(sink_caps, pmf_caps_copy(caps));
      pmf_caps_unref(caps);
    }
    // With the default codec list, raw formats the muxer accepts drop out here, as that list holds
    // none.
    PmfCaps *compatible = pmf_caps_intersect(sink_caps, codecformats);
    pmf_caps_unref(sink_caps);
    // If a muxer was found but shares no format with |codecformats|, the result is empty caps
    // rather than null; null is kept for no muxer at all.
    res = pmf_caps_normalize(compatible);
    pmf_caps_unref(compatible);
    pmf_plugin_feature_list_free(writers);
  }

  if (own_muxers)
    pmf_plugin_feature_list_free(own_muxers);
  if (own_codecs)
    pmf_caps_unref(own_codecs);
  return res;
}
