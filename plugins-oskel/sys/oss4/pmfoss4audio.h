/* The device layer of the oss4 elements: the formats the module handles, the caps an open OSS
 * version 4 audio device offers, configuring it for a negotiated format, the version check
 * that tells OSS 4 from older drivers, and the default device.
 *
 * Threads: every function runs in the thread that calls it on a descriptor that thread owns
 * for the call (the state-changing thread, or a caps query on an open sink); none takes a
 * lock but pmf_oss4_audio_find_device, whose probe takes the element's object lock. */
#pragma once

#include <pmf/audio/pmfringbuffer.h>
#include <pmf/pmf.h>

#include "plugins-oskel/sys/oss4/oss4-soundcard.h"

G_BEGIN_DECLS

/* One sample format of the module and its OSS format bit. */
typedef struct {
  PmfBufferFormat pmf_fmt;
  gint oss_fmt;
  gchar name[16];  /* the media type */
  gint depth;      /* 0 when not raw integer */
  gint width;      /* 0 when not raw integer */
  gint endianness; /* 1234, 4321, 0 for none */
  gboolean signedness;
} PmfOss4AudioFormat;

/* Caps of every format the module handles (transfer full): the pad templates' caps and those
 * of a closed device. */
PmfCaps *pmf_oss4_audio_get_template_caps(void);

/* The caps the device open as |fd| offers (transfer full), or NULL when it tells none: its
 * playback formats when |object| is an oss4sink, its capture formats otherwise. */
PmfCaps *pmf_oss4_audio_probe_caps(PmfObject *object, int fd);

/* Configures the device open as |fd| for the ring buffer layout |spec| and fills in its
 * segment size, segment count and bytes per sample; false after posting the error on
 * |object|. */
gboolean pmf_oss4_audio_set_format(PmfObject *object, int fd, PmfRingBufferSpec *spec);

/* OSS_GETVERSION of |fd|, -1 when the request fails. */
int pmf_oss4_audio_get_version(PmfObject *object, int fd);

/* Whether |fd| belongs to OSS version 4 (a version above 0x40002). */
gboolean pmf_oss4_audio_check_version(PmfObject *object, int fd);

/* The first "device" the element's device probe lists (transfer full), or NULL. */
gchar *pmf_oss4_audio_find_device(PmfObject *object);

/* Name |index| of an enumeration list (transfer full): the string its offset points to, kept
 * within the list's string area; NULL when the index or the offset lies outside. */
gchar *pmf_oss4_enum_string(const oss_mixer_enuminfo *list, int index);

PMF_DEBUG_CATEGORY_EXTERN(pmf_oss4_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_oss4sink_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_oss4src_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_oss4mixer_debug);

G_END_DECLS
