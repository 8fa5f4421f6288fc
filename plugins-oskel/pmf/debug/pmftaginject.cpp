// "taginject": sends configured tags downstream before the stream's first buffer.

#include "plugins-oskel/pmf/debug/pmftaginject.h"

#include <pmf/cxx/ref.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_tag_inject_debug);
#define PMF_CAT_DEFAULT pmf_tag_inject_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_TAGS };

}  // namespace

G_DEFINE_TYPE(PmfTagInject, pmf_tag_inject, PMF_TYPE_BASE_TRANSFORM)

namespace {

// State change (application thread).
gboolean start(PmfBaseTransform *trans) noexcept {
  PMF_OBJECT_LOCK(trans);
  // Clearing the flag makes a restarted element send its tags again, though "tags" itself was not
  // set anew.
  PMF_TAG_INJECT(trans)->tags_sent = FALSE;
  PMF_OBJECT_UNLOCK(trans);
  return TRUE;
}

// The tags still to send (transfer full), or NULL; they count as sent from now on. Takes the
// object lock.
PmfTagList *take_unsent_tags(PmfTagInject *inject) {
  PMF_OBJECT_LOCK(inject);
  PmfTagList *tags = nullptr;
  // A copy is handed out because sending consumes the list, while the original is needed for the
  // next start. It also lets set_property replace the original while the copy is on its way.
  if (!inject->tags_sent && inject->tags != nullptr)
    tags = pmf_tag_list_copy(inject->tags);
  // Set even when there are no tags, so later buffers find nothing to do. Tags that are set in
  // mid-stream still go out, because set_property clears the flag.
  inject->tags_sent = TRUE;
  PMF_OBJECT_UNLOCK(inject);
  return tags;
}

// Streaming thread: the tags go out ahead of the buffer.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *) noexcept {
  // The buffer is left alone; this method is used only as a hook that runs before each buffer
  // moves on. The object lock is already released when the tags are sent, so handlers of the event
  // or message may read this element's properties.
  PmfTagInject *inject = PMF_TAG_INJECT(trans);
  if (PmfTagList *tags = take_unsent_tags(inject)) {
    PMF_DEBUG_OBJECT(inject, "sending tags %" PMF_PTR_FORMAT, tags);
    // This call takes over the list, so it is not freed here.
    pmf_element_found_tags_for_pad(PMF_ELEMENT(inject), trans->srcpad, tags);
  }
  return PMF_FLOW_OK;
}

// Reads "tags" into a tag list; NULL, with a warning, when it is not one.
PmfTagList *parse_tags(PmfTagInject *inject, const gchar *text) {
  // An unset property is valid and gives no warning; it means that nothing is sent.
  if (text == nullptr)
    return nullptr;
  // The parser wants a named structure, so the name is put in front: "title=x,artist=y" becomes
  // "taglist,title=x,artist=y".
  pmf::GCharPtr structure(g_strdup_printf("taglist,%s", text));
  PmfTagList *tags = pmf_tag_list_from_string(structure.get());
  if (tags == nullptr)
    PMF_WARNING_OBJECT(inject, "\"%s\" is not a list of tags", text);
  return tags;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTagInject *inject = PMF_TAG_INJECT(object);
  switch (prop_id) {
    case PROP_TAGS: {
      // The text is copied and parsed before the lock is taken, which keeps the streaming thread
      // from waiting on the parser.
      gchar *text = g_value_dup_string(value);
      PmfTagList *tags = parse_tags(inject, text);
      PMF_OBJECT_LOCK(inject);
      // After the two swaps the locals hold the old text and list, which are freed once the lock
      // is released. Text that does not parse is still stored and can be read back, but its list
      // is NULL, so nothing is sent for it.
      std::swap(inject->tags_text, text);
      std::swap(inject->tags, tags);
      // Setting the property counts as a change even if the text is the same, so the tags go out
      // again before the next buffer.
      inject->tags_sent = FALSE;
      PMF_OBJECT_UNLOCK(inject);
      g_free(text);
      if (tags != nullptr)
        pmf_tag_list_free(tags);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTagInject *inject = PMF_TAG_INJECT(object);
  switch (prop_id) {
    case PROP_TAGS:
      PMF_OBJECT_LOCK(inject);
      // g_value_set_string makes its own copy; doing so under the lock keeps set_property from
      // freeing the text meanwhile.
      g_value_set_string(value, inject->tags_text);
      PMF_OBJECT_UNLOCK(inject);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfTagInject *inject = PMF_TAG_INJECT(object);
  g_free(inject->tags_text);
  if (inject->tags != nullptr)
    pmf_tag_list_free(inject->tags);
  // Chaining up comes last, because the parent's finalize ends the life of the instance and its
  // fields.
  G_OBJECT_CLASS(pmf_tag_inject_parent_class)->finalize(object);
}

}  // namespace

static void pmf_tag_inject_class_init(PmfTagInjectClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_TAGS,
      g_param_spec_string("tags", "taglist", "List of tags to inject into the target file", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->start = start;
  // The work hangs on this hook, so the element depends on the base class calling it in
  // passthrough mode too.
  trans_class->transform_ip = transform_ip;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "TagInject", "Generic",
                                       "inject metadata tags", "Plumora developers");
}

static void pmf_tag_inject_init(PmfTagInject *inject) {
  inject->tags_text = nullptr;
  inject->tags = nullptr;
  inject->tags_sent = FALSE;
  // Passthrough tells the base class that buffers go on unchanged, so it need not make them
  // writable or allocate new ones.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(inject), TRUE);
}
