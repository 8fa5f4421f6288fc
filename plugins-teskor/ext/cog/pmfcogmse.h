/* "cogmse": compares a test video stream ("sink_test") against a reference stream ("sink_ref")
 * frame by frame, accumulating the mean squared error of luma and chroma (read as PSNR through
 * "luma-psnr" and "chroma-psnr"), and passes the test stream on unchanged from "src".
 *
 * Threads: the two upstream streaming threads meet in a one-buffer hand-over guarded by the
 * private lock; a flush or the PAUSED to READY change cancels a chain function waiting for its
 * partner. The comparison, the sums and the push run in the test pad's thread; the application
 * thread reads the properties without locking. */
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_MSE (pmf_mse_get_type())
#define PMF_MSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MSE, PmfMSE))

typedef struct _PmfMSE PmfMSE;
typedef struct _PmfMSEClass PmfMSEClass;
typedef struct _PmfMSEPrivate PmfMSEPrivate;

struct _PmfMSE {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  PmfPad *sinkpad_ref;
  PmfPad *sinkpad_test;
  PmfMSEPrivate *priv; /* the hand-over: reference slot, lock, condition, cancel */

  /* From the test pad's caps (streaming thread). */
  PmfVideoFormat format;
  int width;
  int height;

  /* Written by the test pad's thread, read by the application without locking. */
  double luma_mse_sum;
  double chroma_mse_sum;
  int n_frames;
};

struct _PmfMSEClass {
  PmfElementClass parent_class;
};

GType pmf_mse_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mse_debug);

G_END_DECLS
