// The decoders over codec libraries beside the same libraries' own API on the same packets, in
// one process: vp8dec against vpx_codec_decode, jpegdec against libjpeg decompressing its
// YCbCr planes (raw data output), vorbisdec against libvorbis's synthesis, the FFmpeg wrapper's
// H.264 decoder against libavcodec's send/receive API, each library with the threads its element
// gives it. Each side decodes all the packets, from memory, with a decoder of its own per round:
// one warm-up round each, then rounds of the two in turn, timed in processor seconds of every
// thread of the process (the libraries' own threads included). Each line gives the median time
// per packet of both and, last, their ratio (library time / element time; 1 or more: the
// element costs nothing on top). The H.264 decoder runs twice: on pictures it copies out of
// libavcodec's frames and, last, on pictures it decodes in place. Where the element must copy a
// picture out of the library's frame into a buffer of its own (vp8dec always, the H.264 decoder
// on its copied run), the library's loop copies each picture once too, into one buffer laid out
// as the element's output is.
//
//   decoders_bench [DECODER...]   (vp8dec, jpegdec, vorbisdec, ffdec_h264; all by default)
#include <ogg/ogg.h>
#include <pmf/pmf.h>
#include <vorbis/codec.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
// After the standard headers, whose size_t and FILE it needs.
#include <jpeglib.h>

#include "plugins-oskel/ext/jpeg/pmfjpegdec.h"
#include "plugins-teskor/ext/vp8/pmfvp8dec.h"
#include "plugins-vellam/ext/vorbis/pmfvorbisdec.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegdec.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

using Bytes = std::vector<guint8>;
using Packets = std::vector<Bytes>;

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

PmfFlowReturn drop(PmfPad *, PmfBuffer *buffer) noexcept {
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// A picture buffer of I420 in the video library's layout, which the library loops copy each
// picture into, as the decoders must where they cannot decode into their output.
class I420Picture {
 public:
  I420Picture(int width, int height)
      : width_(width),
        height_(height),
        data_(std::size_t(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, width, height))) {}

  // Copies the visible rows of the three planes at |planes| with |strides| in.
  void copy(const guint8 *const planes[3], const int strides[3]) {
    constexpr PmfVideoFormat kFormat = PMF_VIDEO_FORMAT_I420;
    for (int c = 0; c < 3; c++)
      av_image_copy_plane(
          data_.data() + pmf_video_format_get_component_offset(kFormat, c, width_, height_),
          pmf_video_format_get_row_stride(kFormat, c, width_), planes[c], strides[c],
          pmf_video_format_get_component_width(kFormat, c, width_),
          pmf_video_format_get_component_height(kFormat, c, height_));
  }

 private:
  int width_, height_;
  Bytes data_;
};

// Processor seconds |element| (transfer full) takes for |packets| pushed with |caps|.
double element_run_seconds(PmfElement *element, const Packets &packets, const char *caps_text) {
  static PmfStaticPadTemplate src_template =
      PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
  static PmfStaticPadTemplate sink_template =
      PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
  pmf_object_ref_sink(element);
  PmfPad *src = pmf_pad_new_from_static_template(&src_template, "src");
  PmfPad *sink = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(sink, drop);
  PmfPad *element_sink = pmf_element_get_static_pad(element, "sink");
  PmfPad *element_src = pmf_element_get_static_pad(element, "src");
  pmf_pad_link(src, element_sink);
  pmf_pad_link(element_src, sink);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  pmf_element_set_state(element, PMF_STATE_PLAYING);
  PmfCaps *caps = pmf_caps_from_string(caps_text);
  std::vector<PmfBuffer *> buffers;
  for (const Bytes &p : packets) {
    PmfBuffer *b = pmf_buffer_new_and_alloc(guint(p.size()));
    memcpy(PMF_BUFFER_DATA(b), p.data(), p.size());
    pmf_buffer_set_caps(b, caps);
    buffers.push_back(b);
  }
  const double start = pmf::bench::process_cpu_seconds();
  for (PmfBuffer *b : buffers)
    pmf_pad_push(src, b);
  const double seconds = pmf::bench::process_cpu_seconds() - start;
  pmf_caps_unref(caps);
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_object_unref(element_sink);
  pmf_object_unref(element_src);
  pmf_object_unref(src);
  pmf_object_unref(sink);
  pmf_object_unref(element);
  return seconds;
}

// One round of a new element of |type| on |packets|.
std::function<double()> element_round(GType type, const Packets &packets, const char *caps_text) {
  return [type, &packets, caps_text] {
    return element_run_seconds(PMF_ELEMENT(g_object_new(type, nullptr)), packets, caps_text);
  };
}

// Timed rounds of each side after the warm-up: a round takes some 30 ms, and the median of a
// few of them moved by several percent between runs on a loaded machine.
constexpr int kRounds = 11;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a warm-up round of each side, then kRounds of the two in turn, and prints the medians.
void compare(const char *name, std::size_t packets, const std::function<double()> &element,
             const std::function<double()> &library) {
  element();
  library();
  std::vector<double> element_times, library_times;
  for (int i = 0; i < kRounds; i++) {
    element_times.push_back(element());
    library_times.push_back(library());
  }
  const double e = median(element_times), l = median(library_times);
  std::printf(
      "%-19s %5zu packets  library %8.2f us  element %8.2f us  "
      "ratio library/element (above 1: element faster) %.3f\n",
      name, packets, l / double(packets) * 1e6, e / double(packets) * 1e6, e > 0 ? l / e : 0);
}

// VP8: the frames of an IVF file.
void bench_vp8(const std::string &dir) {
  const std::string y4m = dir + "/in.y4m", ivf = dir + "/in.ivf";
  if (!pmf::bench::run_program("vp8", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=640x360:rate=30", "-frames:v", "150",
                                       "-pix_fmt", "yuv420p", y4m}) ||
      !pmf::bench::run_program("vp8",
                               {"vpxenc", "--quiet", "--codec=vp8", "--ivf", "-o", ivf, y4m}))
    return;
  const Bytes file = read_file(ivf);
  Packets frames;
  for (std::size_t at = 32; at + 12 <= file.size();) {
    const std::size_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    frames.emplace_back(file.begin() + std::ptrdiff_t(at + 12),
                        file.begin() + std::ptrdiff_t(at + 12 + size));
    at += 12 + size;
  }
  const auto library = [&frames] {
    // Timed from the decoder's opening, which the element does on its first frame.
    const double start = pmf::bench::process_cpu_seconds();
    vpx_codec_ctx_t codec;
    vpx_codec_dec_cfg_t cfg{};
    // The threads vp8dec asks for.
    cfg.threads = g_get_num_processors() > 1 ? 2u : 1u;
    vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &cfg, 0);
    std::optional<I420Picture> out;
    for (const Bytes &f : frames) {
      vpx_codec_decode(&codec, f.data(), unsigned(f.size()), nullptr, 0);
      vpx_codec_iter_t iter = nullptr;
      while (const vpx_image_t *image = vpx_codec_get_frame(&codec, &iter)) {
        if (!out)
          out.emplace(int(image->d_w), int(image->d_h));
        const guint8 *const planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
        const int strides[3] = {image->stride[0], image->stride[1], image->stride[2]};
        out->copy(planes, strides);
      }
    }
    const double seconds = pmf::bench::process_cpu_seconds() - start;
    vpx_codec_destroy(&codec);
    return seconds;
  };
  compare("vp8dec", frames.size(),
          element_round(PMF_TYPE_VP8_DEC, frames, "video/x-vp8, framerate=(fraction)30/1"),
          library);
}

// JPEG: the images of a motion JPEG stream.
void bench_jpeg(const std::string &dir) {
  const std::string mjpeg = dir + "/in.mjpeg";
  if (!pmf::bench::run_program("jpeg", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc=size=640x360:rate=30", "-frames:v", "100", "-c:v",
                                        "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg", mjpeg}))
    return;
  const Bytes file = read_file(mjpeg);
  Packets images;
  std::size_t begin = 0;
  for (std::size_t i = 2; i + 1 < file.size(); i++) {
    if (file[i] == 0xFF && file[i + 1] == 0xD8) {
      images.emplace_back(file.begin() + std::ptrdiff_t(begin), file.begin() + std::ptrdiff_t(i));
      begin = i;
    }
  }
  images.emplace_back(file.begin() + std::ptrdiff_t(begin), file.end());
  // libjpeg's raw data output: the same planes jpegdec writes, straight from the inverse DCT.
  const auto library = [&images] {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    constexpr int kWidth = 640, kHeight = 368;  // whole 16 x 16 blocks
    std::vector<JSAMPLE> planes(kWidth * kHeight * 3 / 2);
    JSAMPLE *plane[3] = {planes.data(), planes.data() + kWidth * kHeight,
                         planes.data() + kWidth * kHeight * 5 / 4};
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    const double start = pmf::bench::process_cpu_seconds();
    for (const Bytes &image : images) {
      jpeg_mem_src(&info, image.data(), image.size());
      jpeg_read_header(&info, TRUE);
      info.raw_data_out = TRUE;
      jpeg_start_decompress(&info);
      JSAMPROW rows[3][16];
      JSAMPARRAY image_rows[3] = {rows[0], rows[1], rows[2]};
      while (info.output_scanline < info.output_height) {
        for (int c = 0; c < 3; c++) {
          const int count = c == 0 ? 16 : 8;
          const int first = int(info.output_scanline) / 16 * count;
          for (int r = 0; r < count; r++)
            rows[c][r] = plane[c] + (first + r) * strides[c];
        }
        jpeg_read_raw_data(&info, image_rows, 16);
      }
      jpeg_finish_decompress(&info);
    }
    const double seconds = pmf::bench::process_cpu_seconds() - start;
    jpeg_destroy_decompress(&info);
    return seconds;
  };
  compare("jpegdec", images.size(),
          element_round(PMF_TYPE_JPEG_DEC, images, "image/jpeg, framerate=(fraction)30/1"),
          library);
}

// Vorbis: the packets of an Ogg Vorbis file.
void bench_vorbis(const std::string &dir) {
  const std::string wav = dir + "/in.wav", ogg = dir + "/in.ogg";
  if (!pmf::bench::run_program("vorbis", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*523*t)"
                                          ":s=44100:d=20",
                                          "-c:a", "pcm_s16le", wav}) ||
      !pmf::bench::run_program("vorbis", {"oggenc", "-Q", "-o", ogg, wav}))
    return;
  const Bytes file = read_file(ogg);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char *space = ogg_sync_buffer(&sync, long(file.size()));
  memcpy(space, file.data(), file.size());
  ogg_sync_wrote(&sync, long(file.size()));
  ogg_stream_state stream;
  ogg_page page;
  bool started = false;
  Packets packets;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      started = true;
    }
    ogg_stream_pagein(&stream, &page);
    ogg_packet op;
    while (ogg_stream_packetout(&stream, &op) == 1)
      packets.emplace_back(op.packet, op.packet + op.bytes);
  }
  if (started)
    ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);

  const auto library = [&packets] {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    std::vector<float> out;
    const double start = pmf::bench::process_cpu_seconds();
    vorbis_dsp_state vd;
    vorbis_block vb;
    for (std::size_t i = 0; i < packets.size(); i++) {
      ogg_packet op{};
      op.packet = packets[i].data();
      op.bytes = long(packets[i].size());
      op.b_o_s = i == 0;
      op.granulepos = -1;
      if (i < 3) {
        vorbis_synthesis_headerin(&vi, &vc, &op);
        if (i == 2) {
          vorbis_synthesis_init(&vd, &vi);
          vorbis_block_init(&vd, &vb);
        }
        continue;
      }
      if (vorbis_synthesis(&vb, &op) == 0)
        vorbis_synthesis_blockin(&vd, &vb);
      float **pcm;
      const int n = vorbis_synthesis_pcmout(&vd, &pcm);
      out.resize(std::size_t(n) * std::size_t(vi.channels));
      for (int s = 0; s < n; s++)
        for (int c = 0; c < vi.channels; c++)
          out[std::size_t(s * vi.channels + c)] = pcm[c][s];
      vorbis_synthesis_read(&vd, n);
    }
    const double seconds = pmf::bench::process_cpu_seconds() - start;
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return seconds;
  };
  compare("vorbisdec", packets.size(),
          element_round(PMF_TYPE_VORBIS_DEC, packets, "audio/x-vorbis"), library);
}

// H.264: the access units of a byte stream (each led by its delimiter), of pictures of |size|:
// 640x480 ones are decoded in place, 640x360 ones (whose last macroblock row runs past the
// picture) copied out.
void bench_h264(const std::string &dir, const char *size, const char *name, bool copied) {
  const std::string h264 = dir + "/in.h264";
  if (!pmf::bench::run_program(
          "h264", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                   std::string("testsrc=size=") + size + ":rate=30", "-frames:v", "150", "-pix_fmt",
                   "yuv420p", "-c:v", "libx264", "-x264-params", "aud=1", h264}))
    return;
  const Bytes file = read_file(h264);
  Packets units;
  std::size_t begin = 0;
  for (std::size_t i = 1; i + 4 < file.size(); i++) {
    if (file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 0 && file[i + 3] == 1 &&
        (file[i + 4] & 0x1f) == 9) {
      units.emplace_back(file.begin() + std::ptrdiff_t(begin), file.begin() + std::ptrdiff_t(i));
      begin = i;
    }
  }
  units.emplace_back(file.begin() + std::ptrdiff_t(begin), file.end());
  const auto library = [&units, copied] {
    // Timed from the decoder's opening (its threads' start), which the element does on the
    // caps of its first unit.
    const double start = pmf::bench::process_cpu_seconds();
    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = avcodec_alloc_context3(decoder);
    context->thread_count = pmf_ffmpeg_auto_max_threads();
    context->thread_type = FF_THREAD_SLICE;
    avcodec_open2(context, decoder, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::optional<I420Picture> out;
    for (const Bytes &unit : units) {
      av_new_packet(packet, int(unit.size()));
      memcpy(packet->data, unit.data(), unit.size());
      avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      while (avcodec_receive_frame(context, frame) == 0) {
        if (copied) {
          if (!out)
            out.emplace(frame->width, frame->height);
          const guint8 *const planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
          const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
          out->copy(planes, strides);
        }
        av_frame_unref(frame);
      }
    }
    const double seconds = pmf::bench::process_cpu_seconds() - start;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return seconds;
  };
  compare(
      name, units.size(),
      element_round(pmf_ffmpeg_dec_type(AV_CODEC_ID_H264), units,
                    "video/x-h264, stream-format=(string)byte-stream, framerate=(fraction)30/1"),
      library);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  // The decoders named on the command line (vp8dec, jpegdec, vorbisdec, ffdec_h264), else all.
  const auto wanted = [argc, argv](const char *name) {
    if (argc < 2)
      return true;
    for (int i = 1; i < argc; i++)
      if (std::strcmp(argv[i], name) == 0)
        return true;
    return false;
  };
  gchar *dir = g_dir_make_tmp("decoders-bench-XXXXXX", nullptr);
  if (!dir)
    return 1;
  if (wanted("vp8dec"))
    bench_vp8(dir);
  if (wanted("jpegdec"))
    bench_jpeg(dir);
  if (wanted("vorbisdec"))
    bench_vorbis(dir);
  if (wanted("ffdec_h264")) {
    pmf_ffmpeg_init_pix_fmt_info();
    bench_h264(dir, "640x360", "ffdec_h264 (copied)", true);
    bench_h264(dir, "640x480", "ffdec_h264", false);
  }
  pmf::bench::run_program("decoders", {"rm", "-rf", dir});
  g_free(dir);
  return 0;
}
