// "katetag": the Kate comment header retagger.
#include "plugins-teskor/ext/kate/pmfkatetag.h"

#include "plugins-teskor/ext/kate/kateutil.h"

#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

// Rewrites the comment header before the parser sees it, by overriding the parse_packet slot and
// chaining up with the new buffer. All other packets go to the parent untouched. The parent's
// event handler merges tag events into the tag setter, which parse_packet() reads, so only tags
// that arrive before the comment header take effect.
PMF_DEBUG_CATEGORY_EXTERN(pmf_katetag_debug);
#define PMF_CAT_DEFAULT pmf_katetag_debug

// Having this interface is what turns on the tag merging in the parser's event handler.
G_DEFINE_TYPE_WITH_CODE(PmfKateTag, pmf_kate_tag, PMF_TYPE_KATE_PARSE,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

using pmf::kate::kCommentId;

// Streaming thread.
PmfFlowReturn parse_packet(PmfKateParse *parse, PmfBuffer *buffer) {
  auto *parent = PMF_KATE_PARSE_CLASS(pmf_kate_tag_parent_class);
  if (PMF_BUFFER_SIZE(buffer) == 0 || PMF_BUFFER_DATA(buffer)[0] != pmf::kate::kCommentHeaderType)
    return parent->parse_packet(parse, buffer);

  gchar *vendor = nullptr;
  PmfTagList *old_tags =
      pmf_tag_list_from_vorbiscomment_buffer(buffer, kCommentId, sizeof kCommentId, &vendor);
  if (!old_tags) {
    // Not a comment record the tag library reads: the parser refuses it as it stands.
    g_free(vendor);
    return parent->parse_packet(parse, buffer);
  }
  PmfTagSetter *setter = PMF_TAG_SETTER(parse);
  // The setter's list goes in first and the stream's second; the merge mode decides between them
  // in that order, so they must not be swapped.
  PmfTagList *merged = pmf_tag_list_merge(pmf_tag_setter_get_tag_list(setter), old_tags,
                                          pmf_tag_setter_get_tag_merge_mode(setter));
  // The writer below needs a list, even an empty one.
  if (!merged)
    merged = pmf_tag_list_new();
  PMF_DEBUG_OBJECT(parse, "new comment header with vendor %s", vendor ? vendor : "(ours)");
  PmfBuffer *record =
      pmf_tag_list_to_vorbiscomment_buffer(merged, kCommentId, sizeof kCommentId, vendor);
  // A Kate comment header ends with its last comment: the Vorbis framing byte the record
  // closes with is left out.
  PmfBuffer *rewritten = pmf_buffer_create_sub(record, 0, PMF_BUFFER_SIZE(record) - 1);
  pmf_buffer_unref(record);
  // The new buffer takes over the old one's times; the parent then takes over the new buffer.
  pmf_buffer_copy_metadata(rewritten, buffer, PMF_BUFFER_COPY_TIMESTAMPS);
  pmf_buffer_unref(buffer);
  pmf_tag_list_free(merged);
  pmf_tag_list_free(old_tags);
  g_free(vendor);
  return parent->parse_packet(parse, rewritten);
}

}  // namespace

static void pmf_kate_tag_class_init(PmfKateTagClass *klass) {
  PMF_KATE_PARSE_CLASS(klass)->parse_packet = parse_packet;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Kate stream tagger",
                                       "Formatter/Metadata", "Retags Kate streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_kate_tag_init(PmfKateTag *) {}
