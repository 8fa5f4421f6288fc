// "vorbistag": the Vorbis comment retagger.
#include "plugins-vellam/ext/vorbis/pmfvorbistag.h"

#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"

// Replaces the comment header on its way into the parent parser and leaves the counting, timing
// and pushing of packets to it. The override of parse_packet builds a new packet from the setter's
// tags and the packet's own, then chains up with it, so the source caps and the pushed header both
// carry the new tags. Tags have to be on the setter before the comment packet arrives; later ones
// no longer reach the header.
PMF_DEBUG_CATEGORY(pmf_vorbistag_debug);
#define PMF_CAT_DEFAULT pmf_vorbistag_debug

// Implementing the tag setter is also what makes the parent's event handler merge incoming tag
// events.
G_DEFINE_TYPE_WITH_CODE(PmfVorbisTag, pmf_vorbis_tag, PMF_TYPE_VORBIS_PARSE,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

using pmf::vorbis::kCommentId;

// Streaming thread.
PmfFlowReturn pmf_vorbis_tag_parse_packet(PmfVorbisParse *parse, PmfBuffer *buffer) {
  auto *parent = PMF_VORBIS_PARSE_CLASS(pmf_vorbis_tag_parent_class);
  if (PMF_BUFFER_SIZE(buffer) > 0 && PMF_BUFFER_DATA(buffer)[0] != 3)
    return parent->parse_packet(parse, buffer);

  gchar *vendor = nullptr;
  PmfTagList *old_tags =
      pmf_tag_list_from_vorbiscomment_buffer(buffer, kCommentId, sizeof kCommentId, &vendor);
  PmfTagSetter *setter = PMF_TAG_SETTER(parse);
  // The merged list is separate from both inputs: it and the packet's list are freed below, while
  // the setter keeps its own.
  PmfTagList *merged = pmf_tag_list_merge(pmf_tag_setter_get_tag_list(setter), old_tags,
                                          pmf_tag_setter_get_tag_merge_mode(setter));
  // Neither the packet nor the setter has a list: the header is built from an empty one, so
  // that a comment header always goes on.
  if (!merged)
    merged = pmf_tag_list_new();
  PMF_DEBUG_OBJECT(parse, "new comment header with vendor %s", vendor ? vendor : "(ours)");
  PmfBuffer *rewritten =
      pmf_tag_list_to_vorbiscomment_buffer(merged, kCommentId, sizeof kCommentId, vendor);
  // Has to happen before the old buffer is released.
  pmf_buffer_copy_metadata(rewritten, buffer, PMF_BUFFER_COPY_TIMESTAMPS);
  pmf_buffer_unref(buffer);
  pmf_tag_list_free(merged);
  if (old_tags)
    pmf_tag_list_free(old_tags);
  g_free(vendor);
  return parent->parse_packet(parse, rewritten);
}

}  // namespace

static void pmf_vorbis_tag_class_init(PmfVorbisTagClass *klass) {
  PMF_VORBIS_PARSE_CLASS(klass)->parse_packet = pmf_vorbis_tag_parse_packet;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "VorbisTag", "Formatter/Metadata",
                                       "Retags vorbis streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_vorbis_tag_init(PmfVorbisTag *) {}
