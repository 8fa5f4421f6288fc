/* Whole JPEG images decoded and encoded through libjpeg. libjpeg reports errors by a long jump
 * out of its error handler; these functions are C, catch that jump themselves and report the
 * error as a text, so that no jump ever crosses a C++ frame.
 *
 * Threads: a codec belongs to one thread at a time. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* libjpeg's message length. */
#define PMF_JPEG_MESSAGE_LENGTH 200

typedef struct PmfJpegCodec PmfJpegCodec;

/* How libjpeg computes its (inverse) DCT: the values of PmfIDCTMethod. */
enum { PMF_JPEG_DCT_ISLOW = 0, PMF_JPEG_DCT_IFAST = 1, PMF_JPEG_DCT_FLOAT = 2 };

/* What a decoded image comes out as. */
typedef enum {
  PMF_JPEG_OUT_YUV, /* the Y, Cb and Cr planes at the image's sampling */
  PMF_JPEG_OUT_GRAY,
  PMF_JPEG_OUT_RGB /* packed 24-bit RGB */
} PmfJpegOutput;

typedef struct {
  int width, height;
  int components; /* 1 (grey), 3 (YCbCr or RGB), 4 (CMYK) */
  int h_samp[3];  /* sampling factors of the first three components */
  int v_samp[3];
  int ycbcr; /* 1 when the three components are Y, Cb, Cr */
} PmfJpegInfo;

PmfJpegCodec *pmf_jpeg_codec_new(void);
void pmf_jpeg_codec_free(PmfJpegCodec *codec);

/* Reads the header of the image of |size| bytes at |data| into |info|; 0, or -1 with libjpeg's
 * message in |message|. */
int pmf_jpeg_read_info(PmfJpegCodec *codec, const unsigned char *data, size_t size,
                       PmfJpegInfo *info, char message[PMF_JPEG_MESSAGE_LENGTH]);

/* Decodes the image at |data| with the DCT |dct_method| as |output|: for YUV (a YCbCr image
 * only) into the planes |planes|[0..2] of rows |strides|[0..2] bytes apart, each at the
 * component's resolution (its samples as coded, without interpolation; a row's bytes between
 * its width and its stride may be written); for grey and RGB into |planes|[0]. 0, or -1 with
 * the message. A warning of libjpeg about damaged data (corrupt entropy data, premature end)
 * counts as an error. */
int pmf_jpeg_decode(PmfJpegCodec *codec, const unsigned char *data, size_t size, int dct_method,
                    PmfJpegOutput output, unsigned char *const planes[3], const int strides[3],
                    char message[PMF_JPEG_MESSAGE_LENGTH]);

/* What an image to encode is: full-resolution rows of Y, Cb, Cr (each pixel three bytes) that
 * the encoder samples at |h_samp| x |v_samp| for luma and 1 x 1 for chroma, or of R, G, B. */
typedef struct {
  int width, height;
  int rgb;            /* rows are RGB, sampled 2 x 2 by the encoder */
  int h_samp, v_samp; /* luma sampling of YCbCr rows */
  int quality;        /* 0 to 100 */
  int dct_method;
} PmfJpegEncodeParams;

/* Fills |row| (width x 3 bytes) with image row |y|. */
typedef void (*PmfJpegRowFunc)(void *user_data, int y, unsigned char *row);

/* Encodes an image whose rows |fill_row| gives; the JPEG bytes in |*out| (free()) and
 * |*out_size|. 0, or -1 with the message. */
int pmf_jpeg_encode(PmfJpegCodec *codec, const PmfJpegEncodeParams *params, PmfJpegRowFunc fill_row,
                    void *user_data, unsigned char **out, unsigned long *out_size,
                    char message[PMF_JPEG_MESSAGE_LENGTH]);

#ifdef __cplusplus
}
#endif
