/* The decklink module's shared pieces: the display-mode table, the caps of its modes, the
 * three enumeration types of the elements' properties, and opening a card. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/sys/decklink/decklinkapi.h"

G_BEGIN_DECLS

typedef enum {
  PMF_DECKLINK_MODE_NTSC,
  PMF_DECKLINK_MODE_NTSC2398,
  PMF_DECKLINK_MODE_PAL,
  PMF_DECKLINK_MODE_NTSC_P,
  PMF_DECKLINK_MODE_PAL_P,
  PMF_DECKLINK_MODE_1080p2398,
  PMF_DECKLINK_MODE_1080p24,
  PMF_DECKLINK_MODE_1080p25,
  PMF_DECKLINK_MODE_1080p2997,
  PMF_DECKLINK_MODE_1080p30,
  PMF_DECKLINK_MODE_1080i50,
  PMF_DECKLINK_MODE_1080i5994,
  PMF_DECKLINK_MODE_1080i60,
  PMF_DECKLINK_MODE_1080p50,
  PMF_DECKLINK_MODE_1080p5994,
  PMF_DECKLINK_MODE_1080p60,
  PMF_DECKLINK_MODE_720p50,
  PMF_DECKLINK_MODE_720p5994,
  PMF_DECKLINK_MODE_720p60,
} PmfDecklinkModeEnum;

typedef enum {
  PMF_DECKLINK_CONNECTION_SDI,
  PMF_DECKLINK_CONNECTION_HDMI,
  PMF_DECKLINK_CONNECTION_OPTICAL_SDI,
  PMF_DECKLINK_CONNECTION_COMPONENT,
  PMF_DECKLINK_CONNECTION_COMPOSITE,
  PMF_DECKLINK_CONNECTION_SVIDEO,
} PmfDecklinkConnectionEnum;

typedef enum {
  PMF_DECKLINK_AUDIO_CONNECTION_AUTO,
  PMF_DECKLINK_AUDIO_CONNECTION_EMBEDDED,
  PMF_DECKLINK_AUDIO_CONNECTION_AES_EBU,
  PMF_DECKLINK_AUDIO_CONNECTION_ANALOG,
} PmfDecklinkAudioConnectionEnum;

typedef struct {
  guint32 mode; /* the SDK's display-mode code */
  int width;
  int height;
  int fps_n;
  int fps_d;
  gboolean interlaced;
  int par_n;
  int par_d;
  gboolean tff;
  gboolean is_hdtv;
} PmfDecklinkMode;

GType pmf_decklink_mode_get_type(void);
GType pmf_decklink_connection_get_type(void);
GType pmf_decklink_audio_connection_get_type(void);

/* The record of |mode| (the first mode's for a value outside the table). */
const PmfDecklinkMode *pmf_decklink_get_mode(PmfDecklinkModeEnum mode);
/* "video/x-raw-yuv" UYVY caps of one mode, or of every mode in table order. */
PmfCaps *pmf_decklink_mode_get_caps(PmfDecklinkModeEnum mode);
PmfCaps *pmf_decklink_mode_get_template_caps(void);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::decklink {

// The card of the driver at |index| (0 for the first), or null with |*failure| saying why ("no
// driver", "no card").
IDeckLink *open_card(int index, const char **failure);

// Posts the resource error of a card that |element| could not open or set up at NULL to READY
// (|failure| names the step, as open_card does), for reading (a source) or writing (a sink);
// returns false. State-change thread, no lock held.
bool post_start_failure(PmfElement *element, bool reading, int index, const char *failure);

// Releases the card or card interface in |*object|, if any, and clears it.
template <typename T>
void release(T **object) {
  if (*object != nullptr) {
    (*object)->Release();
    *object = nullptr;
  }
}

}  // namespace pmf::decklink
#endif
