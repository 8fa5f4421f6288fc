// Speed of the opencv module's filters beside the library's own C++ calls, in one process on the
// same 640 x 480 frames: frames per second of each element (run between test pads, buffers in
// and out) and of the direct call (headers over the same memory), and their ratio (aim: at least
// 1). Last facedetect with opencv-data's frontal-face cascade on the astronaut portrait scaled
// to 640 x 480, on one thread and then on every core the process may use (taskset chooses):
// frames per second and their ratio to a 30 fps budget (aim: 2).
//
//   opencv_bench [SECONDS]   (time spent on each side, 1 by default)

#include "bench/bench_support.h"

#include <pmf/check/pmfcheck.h>
#include <pmf/pmf.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480;

PmfStaticPadTemplate any_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate any_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

struct Case {
  const char *name;
  const char *launch_props;  // "prop=value ..." set on the element
  const char *caps;
  int type;
  std::function<void(const cv::Mat &, cv::Mat &)> direct;
};

// Frames per second of |factory| with |props| on copies of |frame| under |caps|.
double element_fps(const char *factory, const char *props, const char *caps_string,
                   const cv::Mat &frame, double seconds) {
  PmfElement *element = pmf_check_setup_element(factory);
  if (!element)
    return 0;
  if (props && *props) {
    gchar **pairs = g_strsplit(props, " ", -1);
    for (gchar **p = pairs; *p; p++) {
      gchar **kv = g_strsplit(*p, "=", 2);
      pmf_util_set_object_arg(G_OBJECT(element), kv[0], kv[1]);
      g_strfreev(kv);
    }
    g_strfreev(pairs);
  }
  PmfCaps *caps = pmf_caps_from_string(caps_string);
  PmfPad *src = pmf_check_setup_src_pad(element, &any_src, nullptr);
  PmfPad *sink = pmf_check_setup_sink_pad(element, &any_sink, nullptr);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  pmf_element_set_state(element, PMF_STATE_PLAYING);
  const std::size_t size = frame.step * frame.rows;
  const double fps = pmf::bench::frames_per_second(
      [&] {
        PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
        std::memcpy(PMF_BUFFER_DATA(buffer), frame.data, size);
        pmf_buffer_set_caps(buffer, caps);
        const bool ok = pmf_pad_push(src, buffer) == PMF_FLOW_OK;
        pmf_check_drop_buffers();
        return ok;
      },
      seconds);
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_src_pad(element);
  pmf_check_teardown_sink_pad(element);
  pmf_check_teardown_element(element);
  pmf_caps_unref(caps);
  return fps;
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (argc > 2 || !(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  pmf_init(&argc, &argv);
  cv::setNumThreads(1);

  cv::Mat rgb(kHeight, kWidth, CV_8UC3), gray;
  cv::RNG rng(1);
  rng.fill(rgb, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(rgb, rgb, cv::Size(5, 5), 1.5);
  cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
  const char *kRgbCaps =
      "video/x-raw-rgb,bpp=24,depth=24,endianness=4321,red_mask=(int)0x00ff0000,"
      "green_mask=(int)0x0000ff00,blue_mask=(int)0x000000ff,width=640,height=480,"
      "framerate=30/1";
  const char *kGrayCaps = "video/x-raw-gray,bpp=8,depth=8,width=640,height=480,framerate=30/1";

  const Case cases[] = {
      {"cvsmooth", "", kRgbCaps, CV_8UC3,
       [](const cv::Mat &in, cv::Mat &out) {
         cv::GaussianBlur(in, out, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
       }},
      {"cvlaplace", "", kGrayCaps, CV_8UC1,
       [](const cv::Mat &in, cv::Mat &out) {
         cv::Mat s;
         cv::Laplacian(in, s, CV_16S, 3, 1, 0, cv::BORDER_REPLICATE);
         s.convertTo(out, CV_16U);
       }},
      {"cvsobel", "", kGrayCaps, CV_8UC1,
       [](const cv::Mat &in, cv::Mat &out) {
         cv::Mat s;
         cv::Sobel(in, s, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
         s.convertTo(out, CV_16U);
       }},
      {"cvequalizehist", "", kGrayCaps, CV_8UC1,
       [](const cv::Mat &in, cv::Mat &out) { cv::equalizeHist(in, out); }},
      {"cverode", "", kRgbCaps, CV_8UC3,
       [](const cv::Mat &in, cv::Mat &out) {
         cv::erode(in, out, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
       }},
  };
  std::printf("%-16s %12s %12s %8s\n", "filter", "ours fps", "opencv fps", "ratio");
  for (const Case &c : cases) {
    const cv::Mat &frame = c.type == CV_8UC3 ? rgb : gray;
    const double ours = element_fps(c.name, c.launch_props, c.caps, frame, seconds);
    cv::Mat out;
    const double theirs = pmf::bench::frames_per_second(
        [&] {
          c.direct(frame, out);
          return true;
        },
        seconds);
    std::printf("%-16s %12.1f %12.1f %8.2f\n", c.name, ours, theirs,
                theirs > 0 ? ours / theirs : 0);
  }

  cv::Mat portrait = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
  if (portrait.empty()) {
    std::fprintf(stderr, "no portrait to run facedetect on\n");
    return 1;
  }
  cv::Mat face_frame;
  cv::resize(portrait, face_frame, cv::Size(kWidth, kHeight));
  cv::cvtColor(face_frame, face_frame, cv::COLOR_BGR2RGB);
  // On one thread, then on the library's worker threads over every core the process may use.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int threads = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  for (const int n : {1, threads}) {
    cv::setNumThreads(n);
    const double fps =
        element_fps("facedetect", "display=false", kRgbCaps, face_frame, seconds * 2);
    const std::string name =
        "facedetect (" + std::to_string(n) + (n == 1 ? " thread)" : " threads)");
    std::printf("%-16s %12.1f %12s %8.2f (of a 30 fps budget)\n", name.c_str(), fps, "-", fps / 30);
    if (threads == 1)
      break;
  }
  return 0;
}
