/* Vorbis comments: tag lists written as and read from the comment record of Vorbis, Theora,
 * Speex, FLAC, CELT and Kate streams.
 *
 * The record is an identification of the caller's choice (the seven bytes "\3vorbis" of a Vorbis
 * comment header, none in others), the vendor string and the "NAME=value" fields, each text
 * behind its little-endian 32-bit length, and a closing framing byte 1. Field names are matched
 * without regard to case; a field this library does not map to a tag is kept as an
 * "extended-comment" value "NAME=value", and written back as it stands.
 *
 * Mapped: TITLE, ARTIST, ALBUM, DATE (a date of year, month and day, or the year alone), GENRE,
 * COMMENT, DESCRIPTION, COPYRIGHT, CONTACT, TRACKNUMBER ("n" or "n/total") and TRACKTOTAL,
 * DISCNUMBER and DISCTOTAL, ENCODER, ENCODER_VERSION, LANGUAGE, the four REPLAYGAIN_ fields and
 * the MusicBrainz identifiers of <pmf/tag/musicbrainz.h>.
 *
 * Threads: plain functions over their arguments. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Comment fields that no other tag holds, as "NAME=value" strings. */
#define PMF_TAG_EXTENDED_COMMENT "extended-comment"

/* The record of |list| behind the |id_data_length| bytes at |id_data| (NULL when 0), with
 * |vendor_string|, or "Plumora encoded vorbiscomment" when it is NULL (transfer full). */
PmfBuffer *pmf_tag_list_to_vorbiscomment_buffer(const PmfTagList *list, const guint8 *id_data,
                                                guint id_data_length, const gchar *vendor_string);

/* The tags of the record in |buffer| behind the identification given (transfer full; empty
 * when it has no fields this library reads), and its vendor string in |vendor_string| when that
 * is not NULL (transfer full). NULL, with |vendor_string| untouched, when the buffer does not
 * begin with the identification or the record is cut short. Fields that are not UTF-8 or hold
 * no '=' are skipped. */
PmfTagList *pmf_tag_list_from_vorbiscomment_buffer(const PmfBuffer *buffer, const guint8 *id_data,
                                                   guint id_data_length, gchar **vendor_string);

/* The same over |size| bytes at |data|. */
PmfTagList *pmf_tag_list_from_vorbiscomment(const guint8 *data, gsize size, const guint8 *id_data,
                                            guint id_data_length, gchar **vendor_string);

/* What a decoder tells of its stream's comment header |buffer| (the record behind the
 * identification given): the record's tags, |codec| as the tag |codec_tag| (such as
 * "audio-codec" or "video-codec") and the vendor string as "encoder"; the codec alone when the
 * record does not read (transfer full). */
PmfTagList *pmf_tag_list_from_comment_header(const PmfBuffer *buffer, const guint8 *id_data,
                                             guint id_data_length, const gchar *codec_tag,
                                             const gchar *codec);

G_END_DECLS
