/* Tag lists: metadata (title, artist, codec, bitrate, ...) as typed values under tag names. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfbuffer.h>
#include <pmf/pmfstructure.h>

#include <stdarg.h>

G_BEGIN_DECLS

/* A tag list is a structure named "taglist" whose fields are the tags. A tag holds one value
 * of its registered type, or a list (PMF_TYPE_LIST) of such values when it has several. Tag
 * lists are not locked: their owner serialises access. */
typedef struct _PmfStructure PmfTagList;

#define PMF_TYPE_TAG_LIST (pmf_tag_list_get_type())
#define PMF_TAG_LIST(x) ((PmfTagList *)(x))
#define PMF_IS_TAG_LIST(x) (pmf_is_tag_list(x))

/* How tags arriving in a list B are combined with the tags of a list A. */
typedef enum {
  PMF_TAG_MERGE_UNDEFINED = 0,
  PMF_TAG_MERGE_REPLACE_ALL = 1, /* A loses all its tags, then gets those of B */
  PMF_TAG_MERGE_REPLACE = 2,     /* a tag of B replaces all values of that tag in A */
  PMF_TAG_MERGE_APPEND = 3,      /* values of B go after those of A */
  PMF_TAG_MERGE_PREPEND = 4,     /* values of B go before those of A */
  PMF_TAG_MERGE_KEEP = 5,        /* tags A has stay; B adds only tags A lacks */
  PMF_TAG_MERGE_KEEP_ALL = 6,    /* A stays as it is */
  PMF_TAG_MERGE_COUNT = 7
} PmfTagMergeMode;

#define PMF_TAG_MODE_IS_VALID(mode) \
  (((mode) > PMF_TAG_MERGE_UNDEFINED) && ((mode) < PMF_TAG_MERGE_COUNT))

/* What a tag describes. */
typedef enum {
  PMF_TAG_FLAG_UNDEFINED = 0,
  PMF_TAG_FLAG_META = 1,    /* information about the content (title, artist) */
  PMF_TAG_FLAG_ENCODED = 2, /* information about the encoded stream (codec, bitrate) */
  PMF_TAG_FLAG_DECODED = 3, /* information about the decoded stream (duration) */
  PMF_TAG_FLAG_COUNT = 4
} PmfTagFlag;

#define PMF_TAG_FLAG_IS_VALID(flag) \
  (((flag) > PMF_TAG_FLAG_UNDEFINED) && ((flag) < PMF_TAG_FLAG_COUNT))

/* Turns the list of values in |src| (a PMF_TYPE_LIST of two or more values) into the one
 * value |dest| (uninitialised) that a reader asking for a single value gets. */
typedef void (*PmfTagMergeFunc)(GValue *dest, const GValue *src);

/* Called once per tag of a list, in the list's order; it must not change the list. */
typedef void (*PmfTagForeachFunc)(const PmfTagList *list, const gchar *tag, gpointer user_data);

/* Standard tags. */
#define PMF_TAG_TITLE "title"                                   /* string */
#define PMF_TAG_ARTIST "artist"                                 /* string */
#define PMF_TAG_ALBUM "album"                                   /* string */
#define PMF_TAG_DATE "date"                                     /* GDate (PMF_TYPE_DATE) */
#define PMF_TAG_GENRE "genre"                                   /* string */
#define PMF_TAG_COMMENT "comment"                               /* string */
#define PMF_TAG_DESCRIPTION "description"                       /* string */
#define PMF_TAG_COPYRIGHT "copyright"                           /* string */
#define PMF_TAG_CONTACT "contact"                               /* string */
#define PMF_TAG_TRACK_NUMBER "track-number"                     /* uint */
#define PMF_TAG_TRACK_COUNT "track-count"                       /* uint */
#define PMF_TAG_ALBUM_VOLUME_NUMBER "album-disc-number"         /* uint */
#define PMF_TAG_ALBUM_VOLUME_COUNT "album-disc-count"           /* uint */
#define PMF_TAG_DURATION "duration"                             /* uint64, nanoseconds */
#define PMF_TAG_CODEC "codec"                                   /* string */
#define PMF_TAG_VIDEO_CODEC "video-codec"                       /* string */
#define PMF_TAG_AUDIO_CODEC "audio-codec"                       /* string */
#define PMF_TAG_SUBTITLE_CODEC "subtitle-codec"                 /* string */
#define PMF_TAG_BITRATE "bitrate"                               /* uint, bits per second */
#define PMF_TAG_NOMINAL_BITRATE "nominal-bitrate"               /* uint, bits per second */
#define PMF_TAG_MINIMUM_BITRATE "minimum-bitrate"               /* uint, bits per second */
#define PMF_TAG_MAXIMUM_BITRATE "maximum-bitrate"               /* uint, bits per second */
#define PMF_TAG_ENCODER "encoder"                               /* string */
#define PMF_TAG_ENCODER_VERSION "encoder-version"               /* uint */
#define PMF_TAG_TRACK_GAIN "replaygain-track-gain"              /* double, dB */
#define PMF_TAG_TRACK_PEAK "replaygain-track-peak"              /* double */
#define PMF_TAG_ALBUM_GAIN "replaygain-album-gain"              /* double, dB */
#define PMF_TAG_ALBUM_PEAK "replaygain-album-peak"              /* double */
#define PMF_TAG_LANGUAGE_CODE "language-code"                   /* string */
#define PMF_TAG_IMAGE "image"                                   /* PmfBuffer */
#define PMF_TAG_PREVIEW_IMAGE "preview-image"                   /* PmfBuffer */
#define PMF_TAG_GEO_LOCATION_LATITUDE "geo-location-latitude"   /* double, degrees */
#define PMF_TAG_GEO_LOCATION_LONGITUDE "geo-location-longitude" /* double, degrees */
#define PMF_TAG_GEO_LOCATION_ELEVATION "geo-location-elevation" /* double, metres */
#define PMF_TAG_DEVICE_MANUFACTURER "device-manufacturer"       /* string */
#define PMF_TAG_DEVICE_MODEL "device-model"                     /* string */
#define PMF_TAG_DATE_TIME_ORIGINAL "date-time-original"         /* string, ISO 8601 */
#define PMF_TAG_DATE_TIME_MODIFIED "date-time-modified"         /* string, ISO 8601 */
#define PMF_TAG_CREATOR_TOOL "creator-tool"                     /* string */

/* The tag registry. A name is registered once; later registrations of it change nothing.
 * |func| NULL makes the tag fixed: it holds one value at most. Any thread. */
void pmf_tag_register(const gchar *name, PmfTagFlag flag, GType type, const gchar *nick,
                      const gchar *blurb, PmfTagMergeFunc func);

/* Merge functions for pmf_tag_register: the first value; all strings joined by ", ". */
void pmf_tag_merge_use_first(GValue *dest, const GValue *src);
void pmf_tag_merge_strings_with_comma(GValue *dest, const GValue *src);

/* Facts about a registered tag; for an unknown tag: FALSE, G_TYPE_INVALID, NULL or
 * PMF_TAG_FLAG_UNDEFINED. The strings live as long as the process. */
gboolean pmf_tag_exists(const gchar *tag);
GType pmf_tag_get_type(const gchar *tag);
const gchar *pmf_tag_get_nick(const gchar *tag);
const gchar *pmf_tag_get_description(const gchar *tag);
PmfTagFlag pmf_tag_get_flag(const gchar *tag);
gboolean pmf_tag_is_fixed(const gchar *tag);

/* Tag lists. */
GType pmf_tag_list_get_type(void);
gboolean pmf_is_tag_list(gconstpointer p);

/* New empty lists (transfer full). */
PmfTagList *pmf_tag_list_new(void);
PmfTagList *pmf_tag_list_new_empty(void);
/* A new list of the NULL-terminated "tag, value" pairs that follow, added in append mode. */
PmfTagList *pmf_tag_list_new_full(const gchar *tag, ...) G_GNUC_NULL_TERMINATED;
PmfTagList *pmf_tag_list_copy(const PmfTagList *list);
void pmf_tag_list_free(PmfTagList *list);
gboolean pmf_tag_list_is_empty(const PmfTagList *list);

/* The text form "taglist, title=(string)\"A\", ..." and back. from_string returns NULL when
 * the text is not a tag list. */
gchar *pmf_tag_list_to_string(const PmfTagList *list);
PmfTagList *pmf_tag_list_from_string(const gchar *str);

/* Adds tags under |mode|. Varargs are NULL-terminated pairs of a tag name and a value of the
 * tag's type (add, add_valist) or a const GValue * holding it (add_values). Values are copied.
 * An unknown tag or a value of the wrong type is refused with a critical. With
 * PMF_TAG_MERGE_REPLACE_ALL the list is emptied first. */
void pmf_tag_list_add(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag,
                      ...) G_GNUC_NULL_TERMINATED;
void pmf_tag_list_add_valist(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag,
                             va_list var_args);
void pmf_tag_list_add_values(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag,
                             ...) G_GNUC_NULL_TERMINATED;
void pmf_tag_list_add_value(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag,
                            const GValue *value);
void pmf_tag_list_remove_tag(PmfTagList *list, const gchar *tag);

/* Combines the tags of |from| into |into| under |mode|. */
void pmf_tag_list_insert(PmfTagList *into, const PmfTagList *from, PmfTagMergeMode mode);
/* A new list: |list1| combined with |list2| under |mode| (either may be NULL); NULL when both
 * are NULL. */
PmfTagList *pmf_tag_list_merge(const PmfTagList *list1, const PmfTagList *list2,
                               PmfTagMergeMode mode);

/* Number of values |tag| holds (0 when absent). */
guint pmf_tag_list_get_tag_size(const PmfTagList *list, const gchar *tag);
void pmf_tag_list_foreach(const PmfTagList *list, PmfTagForeachFunc func, gpointer user_data);
/* The value number |index| of |tag|, owned by the list, or NULL. */
const GValue *pmf_tag_list_get_value_index(const PmfTagList *list, const gchar *tag, guint index);
/* Copies into |dest| (uninitialised) the value of |tag|: its only value, or its values merged
 * by the tag's merge function. FALSE when the list lacks the tag. */
gboolean pmf_tag_list_copy_value(GValue *dest, const PmfTagList *list, const gchar *tag);

/* Typed getters. The plain form reads the tag's values merged into one, the _index form one
 * value. They return FALSE when the value is absent or not of the asked type; asking a
 * registered tag for another type than its own is a critical. Strings, dates and buffers are
 * returned as new copies or references (transfer full). */
gboolean pmf_tag_list_get_char(const PmfTagList *list, const gchar *tag, gchar *value);
gboolean pmf_tag_list_get_char_index(const PmfTagList *list, const gchar *tag, guint index,
                                     gchar *value);
gboolean pmf_tag_list_get_boolean(const PmfTagList *list, const gchar *tag, gboolean *value);
gboolean pmf_tag_list_get_boolean_index(const PmfTagList *list, const gchar *tag, guint index,
                                        gboolean *value);
gboolean pmf_tag_list_get_int(const PmfTagList *list, const gchar *tag, gint *value);
gboolean pmf_tag_list_get_int_index(const PmfTagList *list, const gchar *tag, guint index,
                                    gint *value);
gboolean pmf_tag_list_get_uint(const PmfTagList *list, const gchar *tag, guint *value);
gboolean pmf_tag_list_get_uint_index(const PmfTagList *list, const gchar *tag, guint index,
                                     guint *value);
gboolean pmf_tag_list_get_int64(const PmfTagList *list, const gchar *tag, gint64 *value);
gboolean pmf_tag_list_get_int64_index(const PmfTagList *list, const gchar *tag, guint index,
                                      gint64 *value);
gboolean pmf_tag_list_get_uint64(const PmfTagList *list, const gchar *tag, guint64 *value);
gboolean pmf_tag_list_get_uint64_index(const PmfTagList *list, const gchar *tag, guint index,
                                       guint64 *value);
gboolean pmf_tag_list_get_double(const PmfTagList *list, const gchar *tag, gdouble *value);
gboolean pmf_tag_list_get_double_index(const PmfTagList *list, const gchar *tag, guint index,
                                       gdouble *value);
gboolean pmf_tag_list_get_pointer(const PmfTagList *list, const gchar *tag, gpointer *value);
gboolean pmf_tag_list_get_pointer_index(const PmfTagList *list, const gchar *tag, guint index,
                                        gpointer *value);
gboolean pmf_tag_list_get_string(const PmfTagList *list, const gchar *tag, gchar **value);
gboolean pmf_tag_list_get_string_index(const PmfTagList *list, const gchar *tag, guint index,
                                       gchar **value);
/* Like get_string_index, without a copy: |value| is owned by the list. */
gboolean pmf_tag_list_peek_string_index(const PmfTagList *list, const gchar *tag, guint index,
                                        const gchar **value);
gboolean pmf_tag_list_get_date(const PmfTagList *list, const gchar *tag, GDate **value);
gboolean pmf_tag_list_get_date_index(const PmfTagList *list, const gchar *tag, guint index,
                                     GDate **value);
gboolean pmf_tag_list_get_buffer(const PmfTagList *list, const gchar *tag, PmfBuffer **value);
gboolean pmf_tag_list_get_buffer_index(const PmfTagList *list, const gchar *tag, guint index,
                                       PmfBuffer **value);

G_END_DECLS
