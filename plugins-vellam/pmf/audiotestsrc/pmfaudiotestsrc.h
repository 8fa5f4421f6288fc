/* "audiotestsrc": a source of audio test signals (tones, noises, ticks, silence) as signed
 * integer or floating-point raw audio.
 *
 * Each buffer holds "samplesperbuffer" frames (every channel carries the same signal); the
 * buffer starting at frame n has timestamp "timestamp-offset" + n / rate, lasts until the
 * next one and has offsets n and n + frames. Without other constraints the source picks
 * 16-bit mono at 44100 Hz. Seeks in time start at the frame at the seek position and end
 * the stream at the segment's stop. With "can-activate-pull" the source also serves
 * downstream in pull mode, a byte offset choosing the frame. */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

/* The signals "wave" chooses. */
typedef enum {
  PMF_AUDIO_TEST_SRC_WAVE_SINE,
  PMF_AUDIO_TEST_SRC_WAVE_SQUARE,
  PMF_AUDIO_TEST_SRC_WAVE_SAW,
  PMF_AUDIO_TEST_SRC_WAVE_TRIANGLE,
  PMF_AUDIO_TEST_SRC_WAVE_SILENCE,
  PMF_AUDIO_TEST_SRC_WAVE_WHITE_NOISE,
  PMF_AUDIO_TEST_SRC_WAVE_PINK_NOISE,
  PMF_AUDIO_TEST_SRC_WAVE_SINE_TAB,
  PMF_AUDIO_TEST_SRC_WAVE_TICKS,
  PMF_AUDIO_TEST_SRC_WAVE_GAUSSIAN_WHITE_NOISE,
  PMF_AUDIO_TEST_SRC_WAVE_RED_NOISE,
  PMF_AUDIO_TEST_SRC_WAVE_BLUE_NOISE,
  PMF_AUDIO_TEST_SRC_WAVE_VIOLET_NOISE
} PmfAudioTestSrcWave;

#define PMF_TYPE_AUDIO_TEST_SRC_WAVE (pmf_audio_test_src_wave_get_type())
GType pmf_audio_test_src_wave_get_type(void);

#define PMF_TYPE_AUDIO_TEST_SRC (pmf_audio_test_src_get_type())
#define PMF_AUDIO_TEST_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_TEST_SRC, PmfAudioTestSrc))
#define PMF_IS_AUDIO_TEST_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_TEST_SRC))

typedef struct _PmfAudioTestSrc PmfAudioTestSrc;
typedef struct _PmfAudioTestSrcClass PmfAudioTestSrcClass;
typedef struct _PmfAudioTestSrcPrivate PmfAudioTestSrcPrivate;

struct _PmfAudioTestSrc {
  PmfBaseSrc element;

  /*< private >*/
  PmfAudioTestSrcPrivate *priv;
};

struct _PmfAudioTestSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_audio_test_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_audio_test_src_debug);

G_END_DECLS
