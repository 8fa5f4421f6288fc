/* The tag-setter interface: elements that write tags into their output (encoders, muxers,
 * retaggers) implement it so that applications can give them tags. */
#pragma once

#include <glib-object.h>
#include <pmf/pmftaglist.h>

G_BEGIN_DECLS

#define PMF_TYPE_TAG_SETTER (pmf_tag_setter_get_type())
#define PMF_TAG_SETTER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TAG_SETTER, PmfTagSetter))
#define PMF_IS_TAG_SETTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TAG_SETTER))
#define PMF_TAG_SETTER_GET_IFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_TAG_SETTER, PmfTagSetterIFace))

typedef struct _PmfTagSetter PmfTagSetter; /* the implementing instance */
typedef struct _PmfTagSetterIFace PmfTagSetterIFace;

/* The interface has no methods: the framework keeps the tags for the implementing object. */
struct _PmfTagSetterIFace {
  GTypeInterface g_iface;
};

GType pmf_tag_setter_get_type(void);

/* The setter holds one tag list, from the application and from tag events the element merges
 * in, and a merge mode (PMF_TAG_MERGE_KEEP at first) that tells the element how to combine
 * that list with the tags of its stream. Every function may be called from any thread. */

/* Drops all tags. */
void pmf_tag_setter_reset_tags(PmfTagSetter *setter);
/* Combines |list| into the setter's tags under |mode|. */
void pmf_tag_setter_merge_tags(PmfTagSetter *setter, const PmfTagList *list, PmfTagMergeMode mode);
/* Adds NULL-terminated "tag, value" pairs under |mode|, as pmf_tag_list_add does. */
void pmf_tag_setter_add_tags(PmfTagSetter *setter, PmfTagMergeMode mode, const gchar *tag,
                             ...) G_GNUC_NULL_TERMINATED;
void pmf_tag_setter_add_tag_valist(PmfTagSetter *setter, PmfTagMergeMode mode, const gchar *tag,
                                   va_list var_args);
/* The setter's tags, owned by the setter (NULL when none were set): valid until the tags are
 * next changed or reset, so callers serialise those calls with their reads. */
const PmfTagList *pmf_tag_setter_get_tag_list(PmfTagSetter *setter);
void pmf_tag_setter_set_tag_merge_mode(PmfTagSetter *setter, PmfTagMergeMode mode);
PmfTagMergeMode pmf_tag_setter_get_tag_merge_mode(PmfTagSetter *setter);

G_END_DECLS
