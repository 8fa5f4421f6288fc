/* Whole JPEG images through libjpeg, its long jumps kept inside this C file. */
#include "plugins-oskel/ext/jpeg/jpegcodec.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
/* After jpeglib.h, which it needs. */
#include <jerror.h>

struct ErrorManager {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
};

struct PmfJpegCodec {
  struct jpeg_decompress_struct dinfo;
  struct jpeg_compress_struct cinfo;
  struct ErrorManager derr, cerr;
};

static void error_exit(j_common_ptr info) {
  struct ErrorManager *err = (struct ErrorManager *)info->err;
  longjmp(err->jump, 1);
}

/* Warnings (level -1) about the data are errors here: a damaged image is reported, not shown
 * with grey blocks. Trace messages (level >= 0) are ignored. */
static void emit_message(j_common_ptr info, int level) {
  if (level < 0)
    error_exit(info);
}

static void output_message(j_common_ptr info) {
  (void)info;
}

static void init_errors(struct ErrorManager *err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = error_exit;
  err->pub.emit_message = emit_message;
  err->pub.output_message = output_message;
}

static void format_message(j_common_ptr info, char message[PMF_JPEG_MESSAGE_LENGTH]) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  snprintf(message, PMF_JPEG_MESSAGE_LENGTH, "%s", text);
}

PmfJpegCodec *pmf_jpeg_codec_new(void) {
  PmfJpegCodec *codec = calloc(1, sizeof *codec);
  if (!codec)
    return NULL;
  init_errors(&codec->derr);
  init_errors(&codec->cerr);
  codec->dinfo.err = &codec->derr.pub;
  codec->cinfo.err = &codec->cerr.pub;
  jpeg_create_decompress(&codec->dinfo);
  jpeg_create_compress(&codec->cinfo);
  return codec;
}

void pmf_jpeg_codec_free(PmfJpegCodec *codec) {
  if (!codec)
    return;
  jpeg_destroy_decompress(&codec->dinfo);
  jpeg_destroy_compress(&codec->cinfo);
  free(codec);
}

static void fill_info(const struct jpeg_decompress_struct *d, PmfJpegInfo *info) {
  memset(info, 0, sizeof *info);
  info->width = (int)d->image_width;
  info->height = (int)d->image_height;
  info->components = d->num_components;
  for (int c = 0; c < 3 && c < d->num_components; c++) {
    info->h_samp[c] = d->comp_info[c].h_samp_factor;
    info->v_samp[c] = d->comp_info[c].v_samp_factor;
  }
  info->ycbcr = d->num_components == 3 && d->jpeg_color_space == JCS_YCbCr;
}

int pmf_jpeg_read_info(PmfJpegCodec *codec, const unsigned char *data, size_t size,
                       PmfJpegInfo *info, char message[PMF_JPEG_MESSAGE_LENGTH]) {
  struct jpeg_decompress_struct *d = &codec->dinfo;
  if (setjmp(codec->derr.jump)) {
    format_message((j_common_ptr)d, message);
    jpeg_abort_decompress(d);
    return -1;
  }
  jpeg_mem_src(d, data, (unsigned long)size);
  jpeg_read_header(d, TRUE);
  fill_info(d, info);
  jpeg_abort_decompress(d);
  return 0;
}

static J_DCT_METHOD dct_of(int method) {
  switch (method) {
    case PMF_JPEG_DCT_IFAST:
      return JDCT_IFAST;
    case PMF_JPEG_DCT_FLOAT:
      return JDCT_FLOAT;
    default:
      return JDCT_ISLOW;
  }
}

/* The rows of the iMCU row that starts at component row |first| of component |c|: straight in
 * its plane where the plane has the row and room for the padded blocks, else in |scratch|
 * (one row of |padded| bytes for each row of the iMCU row). Returns whether any row went to the
 * scratch rows. */
static int point_rows(const jpeg_component_info *comp, unsigned char *plane, int stride,
                      JDIMENSION first, JSAMPLE *scratch, size_t padded, JSAMPROW *rows) {
  const int count = comp->v_samp_factor * DCTSIZE;
  const int fits = (size_t)stride >= padded;
  int scratched = 0;
  for (int r = 0; r < count; r++) {
    const JDIMENSION y = first + (JDIMENSION)r;
    if (fits && y < comp->downsampled_height) {
      rows[r] = plane + (ptrdiff_t)y * stride;
    } else {
      rows[r] = scratch + (size_t)r * padded;
      scratched = 1;
    }
  }
  return scratched;
}

/* The YCbCr planes straight from the inverse DCT (libjpeg's raw data output): no colour
 * conversion and no upsampling, so the samples are the coded ones and land in the planes
 * without a copy. libjpeg writes whole 8 x 8 blocks, so rows below a plane's last one and rows
 * of a plane whose stride is narrower than its blocks go to scratch rows first. */
static void decode_raw(struct jpeg_decompress_struct *d, unsigned char *const planes[3],
                       const int strides[3], JSAMPLE *volatile *scratch) {
  size_t padded[3], offsets[3], total = 0;
  for (int c = 0; c < 3; c++) {
    padded[c] = (size_t)d->comp_info[c].width_in_blocks * DCTSIZE;
    offsets[c] = total;
    total += padded[c] * (size_t)(d->comp_info[c].v_samp_factor * DCTSIZE);
  }
  *scratch = malloc(total);
  if (!*scratch)
    ERREXIT(d, JERR_OUT_OF_MEMORY);
  JSAMPROW rows[3][MAX_SAMP_FACTOR * DCTSIZE];
  JSAMPARRAY image[3] = {rows[0], rows[1], rows[2]};
  const JDIMENSION lines = (JDIMENSION)(d->max_v_samp_factor * DCTSIZE);
  while (d->output_scanline < d->output_height) {
    const JDIMENSION imcu_row = d->output_scanline / lines;
    int scratched[3];
    for (int c = 0; c < 3; c++) {
      const jpeg_component_info *comp = &d->comp_info[c];
      scratched[c] = point_rows(comp, planes[c], strides[c],
                                imcu_row * (JDIMENSION)(comp->v_samp_factor * DCTSIZE),
                                *scratch + offsets[c], padded[c], rows[c]);
    }
    jpeg_read_raw_data(d, image, lines);
    for (int c = 0; c < 3; c++) {
      const jpeg_component_info *comp = &d->comp_info[c];
      if (!scratched[c])
        continue;
      const JDIMENSION first = imcu_row * (JDIMENSION)(comp->v_samp_factor * DCTSIZE);
      for (int r = 0; r < comp->v_samp_factor * DCTSIZE; r++) {
        const JDIMENSION y = first + (JDIMENSION)r;
        unsigned char *target = planes[c] + (ptrdiff_t)y * strides[c];
        if (y < comp->downsampled_height && rows[c][r] != target)
          memcpy(target, rows[c][r], comp->downsampled_width);
      }
    }
  }
}

int pmf_jpeg_decode(PmfJpegCodec *codec, const unsigned char *data, size_t size, int dct_method,
                    PmfJpegOutput output, unsigned char *const planes[3], const int strides[3],
                    char message[PMF_JPEG_MESSAGE_LENGTH]) {
  struct jpeg_decompress_struct *d = &codec->dinfo;
  /* volatile: read after the jump back. */
  JSAMPLE *volatile scratch = NULL;
  if (setjmp(codec->derr.jump)) {
    format_message((j_common_ptr)d, message);
    jpeg_abort_decompress(d);
    free(scratch);
    return -1;
  }
  jpeg_mem_src(d, data, (unsigned long)size);
  jpeg_read_header(d, TRUE);
  d->dct_method = dct_of(dct_method);
  switch (output) {
    case PMF_JPEG_OUT_YUV:
      if (d->num_components != 3 || d->jpeg_color_space != JCS_YCbCr)
        ERREXIT(d, JERR_CONVERSION_NOTIMPL);
      d->out_color_space = JCS_YCbCr;
      d->raw_data_out = TRUE;
      break;
    case PMF_JPEG_OUT_GRAY:
      d->out_color_space = JCS_GRAYSCALE;
      break;
    case PMF_JPEG_OUT_RGB:
      d->out_color_space = JCS_RGB;
      break;
  }
  jpeg_start_decompress(d);
  if (output == PMF_JPEG_OUT_YUV) {
    decode_raw(d, planes, strides, &scratch);
  } else {
    while (d->output_scanline < d->output_height) {
      JSAMPROW rows[1] = {planes[0] + (ptrdiff_t)d->output_scanline * strides[0]};
      jpeg_read_scanlines(d, rows, 1);
    }
  }
  jpeg_finish_decompress(d);
  free(scratch);
  return 0;
}

int pmf_jpeg_encode(PmfJpegCodec *codec, const PmfJpegEncodeParams *params, PmfJpegRowFunc fill_row,
                    void *user_data, unsigned char **out, unsigned long *out_size,
                    char message[PMF_JPEG_MESSAGE_LENGTH]) {
  struct jpeg_compress_struct *c = &codec->cinfo;
  JSAMPLE *volatile row = NULL;
  *out = NULL;
  *out_size = 0;
  if (setjmp(codec->cerr.jump)) {
    format_message((j_common_ptr)c, message);
    jpeg_abort_compress(c);
    free(row);
    free(*out);
    *out = NULL;
    return -1;
  }
  jpeg_mem_dest(c, out, out_size);
  c->image_width = (JDIMENSION)params->width;
  c->image_height = (JDIMENSION)params->height;
  c->input_components = 3;
  c->in_color_space = params->rgb ? JCS_RGB : JCS_YCbCr;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, params->quality, TRUE);
  c->dct_method = dct_of(params->dct_method);
  if (!params->rgb) {
    c->comp_info[0].h_samp_factor = params->h_samp;
    c->comp_info[0].v_samp_factor = params->v_samp;
    c->comp_info[1].h_samp_factor = c->comp_info[1].v_samp_factor = 1;
    c->comp_info[2].h_samp_factor = c->comp_info[2].v_samp_factor = 1;
  }
  jpeg_start_compress(c, TRUE);
  row = malloc((size_t)params->width * 3);
  if (!row)
    ERREXIT(c, JERR_OUT_OF_MEMORY);
  while (c->next_scanline < c->image_height) {
    JSAMPROW rows[1] = {row};
    fill_row(user_data, (int)c->next_scanline, row);
    jpeg_write_scanlines(c, rows, 1);
  }
  jpeg_finish_compress(c);
  free(row);
  return 0;
}
