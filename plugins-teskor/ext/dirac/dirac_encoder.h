// The Dirac encoder interface the element codes against: an encoder context of source and
// encoding parameters, load a picture, take coded output, end the sequence, close. It runs on
// libavcodec's VC-2 encoder (intra-only Dirac): loading sends a frame, each packet is one
// coded picture, ending the sequence drains the codec and writes an end-of-sequence unit.
// Of the encoding parameters, "trate" sets the bit rate, "wlt_depth" the transform depth and
// "intra_wlt_filter" the wavelet (0, 1, 3 and 4; the others, and "lossless", cannot be coded
// and make dirac_encoder_init fail, as do pictures under 32 x 8, the codec's smallest slice);
// the rest are kept for the element's properties only.
#pragma once

#include <cstddef>
#include <cstdint>

enum dirac_chroma_t { format444 = 0, format422 = 1, format420 = 2 };

struct dirac_rational_t {
  int numerator, denominator;
};

struct dirac_clean_area_t {
  unsigned width, height, left_offset, top_offset;
};

struct dirac_signal_range_t {
  unsigned luma_offset, luma_excursion, chroma_offset, chroma_excursion;
};

struct dirac_col_matrix_t {
  float kr, kb;
};

struct dirac_col_spec_t {
  unsigned col_primary;
  dirac_col_matrix_t col_matrix;
  unsigned trans_func;
};

struct dirac_sourceparams_t {
  int width, height;
  dirac_chroma_t chroma;
  dirac_rational_t frame_rate, pix_asr;
  dirac_clean_area_t clean_area;
  dirac_signal_range_t signal_range;
  dirac_col_spec_t colour_spec;
  int source_sampling;
};

struct dirac_encparams_t {
  int lossless;
  float qf;
  int full_search, combined_me;
  int x_range_me, y_range_me;
  int L1_sep, num_L1;
  float cpd;
  int xblen, yblen, xbsep, ybsep;
  int video_format;
  int intra_wlt_filter, inter_wlt_filter;
  int wlt_depth;
  int multi_quants, spatial_partition;
  int prefilter, prefilter_strength;
  int using_ac;
  int mv_precision;
  int trate;
  int picture_coding_mode;
};

struct dirac_encoder_context_t {
  dirac_sourceparams_t src_params;
  dirac_encparams_t enc_params;
  int instr_flag, decode_flag;
};

enum dirac_encoder_state_t {
  ENC_STATE_INVALID = -1,
  ENC_STATE_BUFFER = 0,
  ENC_STATE_AVAIL = 1,
  ENC_STATE_EOS = 2,
};

struct dirac_enc_data_t {
  std::uint8_t *buffer;
  int size;
};

struct DiracCodec;

struct dirac_encoder_t {
  dirac_encoder_context_t enc_ctx;
  dirac_enc_data_t enc_buf;  // set by the caller before dirac_encoder_output
  int end_of_sequence;
  DiracCodec *codec;
};

// Library defaults of |video_format| (0, custom, is the only one kept here).
void dirac_encoder_context_init(dirac_encoder_context_t *ctx, int video_format);
// The lowest "trate" (kbit/s) at which the codec makes pictures that resemble their input for
// |src|: below about 1.7 bits a pixel (4:2:0) it codes every slice at its coarsest quantiser,
// flat grey at about that size anyway, so the floor is 1.5 bits for each sample.
int dirac_encoder_min_rate(const dirac_sourceparams_t &src);
// A new encoder from |ctx|; nullptr when the codec refuses the parameters.
dirac_encoder_t *dirac_encoder_init(const dirac_encoder_context_t *ctx, int verbose);
// Loads one picture of tightly packed planes (Y, then U, then V); returns the bytes taken,
// which is the picture's size, or -1 when |size| is short of it or the codec fails.
int dirac_encoder_load(dirac_encoder_t *encoder, const std::uint8_t *data, int size);
// Writes the next coded unit into enc_buf (its size becomes the bytes written).
dirac_encoder_state_t dirac_encoder_output(dirac_encoder_t *encoder);
int dirac_encoder_end_sequence(dirac_encoder_t *encoder);
void dirac_encoder_close(dirac_encoder_t *encoder);
// The size in bytes of one tightly packed picture of |chroma| at |width| x |height|.
int dirac_picture_size(dirac_chroma_t chroma, int width, int height);
