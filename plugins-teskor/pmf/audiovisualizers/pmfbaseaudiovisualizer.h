/* PmfBaseAudioVisualizer: the base of the audio scopes. It takes interleaved stereo 16-bit
 * audio, cuts it into one block per video frame, and pushes one 32-bit video frame per block;
 * the subclass draws the frame (render) and may react to new video caps (setup). After each
 * frame a shader writes a faded, maybe shifted copy of it into a trail picture that the next
 * frame starts from. "shader" and "shade-amount" follow a controller at each frame's time.
 *
 * Threads: the chain runs in the upstream streaming thread and holds config_lock while it
 * reads the configuration, draws and shades, releasing it around the downstream allocation
 * (which may renegotiate and take it in the video caps step) and around the push. Properties
 * are set under config_lock. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-teskor/pmf/audiovisualizers/shaders.h"

G_BEGIN_DECLS

typedef struct _PmfBaseAudioVisualizer PmfBaseAudioVisualizer;
typedef struct _PmfBaseAudioVisualizerClass PmfBaseAudioVisualizerClass;

#define PMF_TYPE_BASE_AUDIO_VISUALIZER (pmf_base_audio_visualizer_get_type())
#define PMF_BASE_AUDIO_VISUALIZER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_AUDIO_VISUALIZER, PmfBaseAudioVisualizer))
#define PMF_BASE_AUDIO_VISUALIZER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_AUDIO_VISUALIZER, PmfBaseAudioVisualizerClass))
#define PMF_BASE_AUDIO_VISUALIZER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_AUDIO_VISUALIZER, PmfBaseAudioVisualizerClass))

typedef enum {
  PMF_BASE_AUDIO_VISUALIZER_SHADER_NONE,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_UP,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_DOWN,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_LEFT,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_RIGHT,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_HORIZ_OUT,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_HORIZ_IN,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_VERT_OUT,
  PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_VERT_IN
} PmfBaseAudioVisualizerShader;

struct _PmfBaseAudioVisualizer {
  PmfElement parent;

  /*< private >*/
  PmfPad *srcpad, *sinkpad;
  PmfAdapter *adapter; /* queued audio; streaming thread */
  PmfBuffer *inbuf;    /* presents one block to render; streaming thread */
  guint8 *pixelbuf;    /* the trail picture, bpf bytes */

  /* Guards the fields after it; made by instance set-up once |set_up| is reached. */
  pmf::Mutex config_lock;
  PmfBaseAudioVisualizerShader shader_type PMF_GUARDED_BY(config_lock);
  pmf::audiovisualizers::ShaderFunc shader PMF_GUARDED_BY(config_lock);
  guint32 shade_amount PMF_GUARDED_BY(config_lock);

  /* the next frame's timestamp, none when unknown */
  PmfClockTime next_ts PMF_GUARDED_BY(config_lock);
  PmfClockTime frame_duration PMF_GUARDED_BY(config_lock);
  guint bpf PMF_GUARDED_BY(config_lock); /* bytes per video frame */
  /* samples per channel per video frame */
  guint spf PMF_GUARDED_BY(config_lock), req_spf PMF_GUARDED_BY(config_lock);
  PmfVideoFormat video_format PMF_GUARDED_BY(config_lock);
  gint fps_n PMF_GUARDED_BY(config_lock), fps_d PMF_GUARDED_BY(config_lock);
  gint width PMF_GUARDED_BY(config_lock), height PMF_GUARDED_BY(config_lock);
  gint channels PMF_GUARDED_BY(config_lock), rate PMF_GUARDED_BY(config_lock);

  /* Whether instance set-up got as far as the adapter and config_lock (a subclass without
   * its templates stops it before). */
  gboolean set_up;
};

struct _PmfBaseAudioVisualizerClass {
  PmfElementClass parent_class;

  /* After every video caps change; its result is that of the change. With config_lock held,
   * as for render. */
  gboolean (*setup)(PmfBaseAudioVisualizer *scope);
  /* Draws one frame from |audio| (one block) into |video|; TRUE to shade it into the trail. */
  gboolean (*render)(PmfBaseAudioVisualizer *scope, PmfBuffer *audio, PmfBuffer *video);
};

GType pmf_base_audio_visualizer_get_type(void);
GType pmf_base_audio_visualizer_shader_get_type(void);

G_END_DECLS
