// The Oskel set's device programs run as a user runs them, on the simulated devices of
// tests/support (preloaded), a real X server and a real sound server: probing, capturing
// pictures under a controller's timeline, capturing the screen and the shape wipe's window.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_sound_server.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

// The path is only joined, not checked for existence; tests that start a program find out from its
// exit status or from started().
std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

// A simulated camera, /dev/video0 (v4l2src's default device), preloaded into the programs run with
// env().
class SimulatedCamera {
 public:
  // The frames file has to be written before the configuration, which holds its path. A YUYV pixel
  // takes two bytes, so a frame is 640 * 480 * 2 = 614400 bytes and the file 1228800. With all
  // bytes equal to 'x' (120), brightness and both colour values sit just under the middle value
  // 128, which gives the grey.
  SimulatedCamera() {
    // Two grey 640x480 YUYV frames.
    const std::string frames = dir_.write_file("frames.yuv", std::string(2 * 640 * 480 * 2, 'x'));
    // The tests below depend on these values: two inputs make input 2 the first one out of range,
    // Brightness starts at 128, the single 640x480 size is what the pictures must have, and HFlip
    // stands without a vertical counterpart.
    config_ = dir_.write_file("sim.ini",
                              "[/dev/video0]\n"
                              "kind=capture\n"
                              "card=Scripted camera\n"
                              "minor=0\n"
                              "formats=YUYV 640x480@15/1,30/1\n"
                              "frames=" +
                                  frames +
                                  "\n"
                                  "inputs=Camera;Composite\n"
                                  "controls=0x980900 Brightness 0 255 128;"
                                  "0x980901 Contrast 0 255 128;0x980902 Saturation 0 255 128;"
                                  "0x980914 HFlip 0 1 0\n");
  }
  // PMF_V4L2SIM names a file in this object's directory, so the object has to outlive the program
  // run. AddressSanitizer normally refuses to start when another library is loaded before its
  // runtime, as a preloaded one is; the option turns that check off.
  pmf::test::EnvChanges env() const {
    return {{"LD_PRELOAD", PMF_V4L2SIM_LIBRARY},
            {"PMF_V4L2SIM", config_},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  }
  const pmf::test::TempDir &dir() const { return dir_; }

 private:
  // Holds both frames.yuv and sim.ini, the second of which refers to the first by path.
  pmf::test::TempDir dir_;
  std::string config_;
};

// The shell's printf turns the escapes into the lines a user would type and pipes them into the
// program. After "sh -c script", the next argument becomes $0, so the program's path reaches the
// script without being quoted into it.
TEST(DeviceExamples, CaptureConsoleCheckChangesTheCameraFromTheConsole) {
  pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no X server";
  const SimulatedCamera camera;
  pmf::test::EnvChanges env = camera.env();
  // LD_PRELOAD takes a colon-separated list. Appending keeps the camera simulator that env() put
  // there; a plain assignment would drop it and leave the program without its camera.
  env["LD_PRELOAD"] += std::string(":") + PMF_XVSTANDIN_LIBRARY;
  // YUY2 is the same byte layout as the camera's YUYV, so the window's image formats include the
  // one the camera delivers.
  env["PMF_XVSTANDIN_ADAPTORS"] = "Xvfb image:80:YUY2,I420";
  env["DISPLAY"] = xvfb.display();
  // Brightness to 200 and listed again; an input and a norm out of range; the flip toggled.
  const ProgramRun run = pmf::test::run_program(
      {"/bin/sh", "-c",
       "printf 'c\\n0\\n200\\nc\\n-1\\ni\\n2\\nn\\n0\\nv\\n1\\ne\\n' | exec \"$0\"",
       example("capture-console-check")},
      env);
  // A shell pipeline reports the status of its last command, so this is the exit status of the
  // program and not of printf.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Each text may stand anywhere in the output, as the order is not checked. The two Brightness
  // listings differ in their value, so the one with 200 can only come from a listing made after
  // the change.
  for (const char *text : {
           "tip: use -h to see help message.\n",
           "list of controls:\n   0 - Brightness (0 - 255) = 128\n",
           "   0 - Brightness (0 - 255) = 128, type the new value: ",
           "list of controls:\n   0 - Brightness (0 - 255) = 200\n",
           "list of inputs:\n * 0 - Camera\n   1 - Composite\n",
           "Input 2 not available\n",
           "Norm 0 not available\n",
           "Horizontal flip is off\n",
           "Now horizontal flip is on\n",
           "Vertical flip control not available\n",
           "Bye\n",
       })
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
  EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
}

// The help run needs neither camera nor display, so it gets no extra environment. In the expected
// help text the carriage return goes back to column 0 and four tabs then lead to column 32, which
// lines up the descriptions whatever the length of the option names.
TEST(DeviceExamples, CaptureConsoleCheckHelpsAndReportsAMissingDisplay) {
  const ProgramRun help = pmf::test::run_program({example("capture-console-check"), "-h"}, {});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out,
            "Usage: capture-console-check [OPTION]...\n"
            "-n, --numbuffers\r\t\t\t\tNumber of buffers to output before sending EOS\n"
            "-d, --device\r\t\t\t\tDevice location. Common in /dev/video0\n"
            "-i, --input\r\t\t\t\tinput/output (channel) to switch to\n"
            "-f, --frequency\r\t\t\t\tfrequency to tune to (in Hz)\n");

  // No display: the sink's error ends the loop; the console still ends at the end of input.
  const ProgramRun run = pmf::test::run_program(
      {"/bin/sh", "-c", "exec \"$0\" stray < /dev/null", example("capture-console-check")},
      {{"DISPLAY", ""}});
  // The missing display shows only in the printed text: the program still exits with 0, so the
  // checks on the output below are what prove that the error was reported.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("non-option ARGV-elements: stray \n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" error: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("presse <ENTER> key to exit\n"), std::string::npos) << run.out;
}

// The band whose white bar is the highest in a spectrum window on |xvfb|, and that bar's
// height in pixels (-1, -1 when the window cannot be read).
std::pair<int, int> highest_bar(const pmf::test::Xvfb &xvfb) {
  // The grab is raw grey bytes without a header: 256 * 200 = 51200 of them, one per pixel. The
  // script's reshape(200, 256) needs exactly that many, so the size given to ffmpeg and the shape
  // must change together.
  pmf::test::TempDir dir;
  const std::string shot = dir.path("shot.gray");
  const ProgramRun grab = pmf::test::run_program(
      {"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "256x200", "-i",
       xvfb.display() + "+0,0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", shot},
      {});
  // The checks here are EXPECT and not ASSERT because a fatal assertion can only be used in a
  // function that returns void.
  EXPECT_EQ(grab.exit_status, 0) << grab.err;
  // The drawing area is the black part of the window; in it each band is a column.
  const ProgramRun measured =
      pmf::test::run_program({"/usr/bin/python3", "-c",
                              "import numpy as np, sys\n"
                              "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(200, 256)\n"
                              "area = img[img[:, 250] == 0]\n"
                              "counts = (area > 200).sum(axis=0)\n"
                              "print(int(np.argmax(counts)), int(counts.max()))\n",
                              shot},
                             {});
  // The script keeps the rows that are black in column 250, then counts the pixels brighter than
  // 200 in each column. If column 5 has 40 of them and no other has more, it prints "5 40". Of
  // equal columns the leftmost wins, and with no black rows it prints "0 0".
  EXPECT_EQ(measured.exit_status, 0) << measured.err;
  // The values stay at -1 when the script fails and prints nothing, for instance on a short or
  // absent grab.
  int band = -1, height = -1;
  sscanf(measured.out.c_str(), "%d %d", &band, &height);
  return {band, height};
}

// Runs a spectrum window demo on |xvfb| until its drawing shows a bar at least half the
// area's height (for at most 30 s) and returns what highest_bar() read last.
std::pair<int, int> drawn_spectrum(const std::string &program, const pmf::test::Xvfb &xvfb,
                                   pmf::test::EnvChanges env) {
  // |env| is the function's own copy, so the caller's map stays as it was, and a DISPLAY already
  // in it is replaced.
  env["DISPLAY"] = xvfb.display();
  RunningProgram window({example(program)}, env);
  EXPECT_TRUE(window.started());
  std::pair<int, int> bar{-1, -1};
  // The deadline is fixed once, before the first round. It is tested only between rounds, so the
  // last round, with its grab and its measurement, may end somewhat later.
  for (const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(30 * G_USEC_PER_SEC);
       g_get_monotonic_time() < end;) {
    // Reading the program's output for half a second is also the pause between two grabs.
    window.read_for(G_USEC_PER_SEC / 2);
    bar = highest_bar(xvfb);
    // The callers test the height against the same 32, so leaving the loop here means that their
    // check holds: 33 rows are enough, 32 are not. On a timeout the last reading is returned and
    // that check fails.
    if (bar.second > 32)
      break;
  }
  window.send_signal(SIGINT);
  const ProgramRun run = window.finish(10 * G_USEC_PER_SEC);
  // Death by SIGINT shows that the demo was still running when it was signalled; an earlier exit
  // or a crash would leave another value here.
  EXPECT_EQ(run.term_signal, SIGINT) << run.err;
  return bar;
}

// A band is 22050 / 256, about 86.13 Hz wide, so 440 Hz falls at 5.11. The tolerance of 1.0 then
// accepts bands 5 and 6.
TEST(DeviceExamples, SpectrumWindowToneDrawsTheToneAsItsHighestBar) {
  pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no X server";
  const pmf::test::TestSoundCard card;
  const auto [band, height] = drawn_spectrum("spectrum-window-tone", xvfb, card.env());
  // 440 Hz in 256 bands of 22050 / 256 Hz.
  EXPECT_NEAR(band, 440.0 / (22050.0 / 256), 1.0);
  // Needed besides the band: after a timeout drawn_spectrum() returns its last reading, which may
  // come from a window with hardly any bar.
  EXPECT_GT(height, 32);
}

// The sine is written as 441000 little-endian 16-bit samples, 882000 bytes, with a peak of 16000,
// about half of full scale.
TEST(DeviceExamples, SpectrumWindowCaptureDrawsWhatTheCardRecords) {
  pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no X server";
  pmf::test::TempDir home;
  // Ten seconds of a 3 kHz sine for the card to record.
  const std::string recorded = home.path("in.raw");
  const ProgramRun made = pmf::test::run_program(
      {"/usr/bin/python3", "-c",
       "import numpy as np, sys\n"
       "t = np.arange(441000) / 44100\n"
       "(np.sin(2 * np.pi * 3000 * t) * 16000).astype('<i2').tofile(sys.argv[1])\n",
       recorded},
      {});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  // ALSA reads .asoundrc from the home directory, which is why HOME is set for the program below.
  // The first entry tells ALSA where the plugin type lives, and the "!" replaces the default
  // device instead of merging with it. The input file has no header, so format, channels and rate
  // must repeat what the script wrote.
  home.write_file(".asoundrc", std::string("pcm_type.pmfpaced { lib \"") + PMF_ALSA_TEST_PLUGINS +
                                   "\" }\npcm.!default { type pmfpaced infile \"" + recorded +
                                   "\" format \"S16_LE\" channels 1 rate 44100 }\n");
  const auto [band, height] =
      drawn_spectrum("spectrum-window-capture", xvfb, {{"HOME", home.path()}});
  // 3000 / 86.13 is 34.83, so bands 34 and 35 pass.
  EXPECT_NEAR(band, 3000.0 / (22050.0 / 256), 1.0);
  EXPECT_GT(height, 32);
}

// The first run has no simulator preloaded and sees the devices of the machine itself, so it
// passes only where there is no real camera.
TEST(DeviceExamples, ProbeListsTheSimulatedCameraAndSaysSoWithoutOne) {
  const ProgramRun none = pmf::test::run_program({example("probe")}, {});
  EXPECT_EQ(none.exit_status, 1) << none.err;
  EXPECT_EQ(none.out, "Probing devices with propertyprobe...\nNo device found\n");

  const SimulatedCamera camera;
  const ProgramRun run = pmf::test::run_program({example("probe")}, camera.env());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  // Fatal, because the lines are indexed up to 4 below.
  ASSERT_EQ(lines.size(), 5u) << run.out << run.err;
  EXPECT_EQ(lines[0], "Probing devices with propertyprobe...");
  EXPECT_EQ(lines[1], "Device: /dev/video0");
  EXPECT_EQ(lines[2], "Name: Scripted camera");
  // regex_match has to cover the whole line: exactly eight hexadecimal digits, in capitals.
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("Flags: 0x[0-9A-F]{8}"))) << lines[3];
  EXPECT_NE(lines[3], "Flags: 0x00000000") << "a capture device says so";
  EXPECT_EQ(lines[4], "");
}

// The pictures land in the program's working directory, so the shell first changes to the
// temporary one ($0) and then replaces itself with the program ($1), whose exit status is thus the
// one seen.
TEST(DeviceExamples, CameraControlTimelineTakesFourPicturesOfTheCamerasSize) {
  const SimulatedCamera camera;
  pmf::test::TempDir out;
  const ProgramRun run = pmf::test::run_program(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", out.path(), example("camera-control-timeline")},
      camera.env());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Numbers 0 to 3 must exist and be readable pictures; number 4 must not exist, which catches a
  // program that takes one too many.
  for (int i = 0; i < 5; ++i) {
    const std::string name = out.path("image0" + std::to_string(i) + ".jpg");
    SCOPED_TRACE(name);
    if (i == 4) {
      EXPECT_FALSE(g_file_test(name.c_str(), G_FILE_TEST_EXISTS)) << "four buffers only";
      break;
    }
    const ProgramRun probe = pmf::test::run_program(
        {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height", "-of", "csv=p=0", name},
        {});
    EXPECT_EQ(probe.exit_status, 0) << probe.err;
    // The size is the only one sim.ini offers, so it shows that the camera's frames were encoded
    // unscaled.
    EXPECT_EQ(probe.out, "mjpeg,640,480\n");
  }
}

TEST(DeviceExamples, CameraControlTimelineWithoutACameraPrintsTheError) {
  pmf::test::TempDir out;
  const ProgramRun run = pmf::test::run_program(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", out.path(), example("camera-control-timeline")},
      {});
  // The program exits with 0 even after the error, so the message and the absent first picture are
  // the evidence.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.err.find("ERROR: from element"), std::string::npos) << run.err;
  EXPECT_FALSE(g_file_test(out.path("image00.jpg").c_str(), G_FILE_TEST_EXISTS));
}

TEST(DeviceExamples, ScreenCaptureCheckCapturesForFiveSeconds) {
  pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no X server";
  const gint64 start = g_get_monotonic_time();
  const ProgramRun run =
      pmf::test::run_program({example("screen-capture-check")}, {{"DISPLAY", xvfb.display()}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "Terminating playback\n");
  // The clock started before the program did, so its start-up counts too. This is a lower bound
  // only.
  EXPECT_GE(g_get_monotonic_time() - start, 5 * G_USEC_PER_SEC);

  // Without a display the source cannot start: the state check fails.
  const ProgramRun no_display =
      pmf::test::run_program({example("screen-capture-check")}, {{"DISPLAY", ":99"}});
  // Relies on no X server answering on display :99.
  EXPECT_NE(no_display.exit_status, 0);
  EXPECT_EQ(no_display.out.find("Terminating playback"), std::string::npos);
  EXPECT_NE((no_display.out + no_display.err).find("!= PMF_STATE_CHANGE_FAILURE"),
            std::string::npos)
      << no_display.out << no_display.err;
}

// The usage run comes before the X server check because it needs no display. An exit status keeps
// only eight bits, so a program that returns -1 is seen to return 255.
TEST(DeviceExamples, ShapeWipeLfoPlaysAMaskOfAnyNameAndStopsWhenItCannotStart) {
  const ProgramRun usage = pmf::test::run_program({example("shape-wipe-lfo")}, {});
  EXPECT_EQ(usage.exit_status, 255);
  EXPECT_EQ(usage.out, "Usage: shapewipe mask.png <border>\n");

  pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no X server";
  // In a pipeline description spaces and "!" separate, quotes group and a backslash escapes; the
  // name holds all of them. On disk it has a single backslash.
  pmf::test::TempDir dir;
  // A name that a description would otherwise cut or misread.
  const std::string mask = dir.path("a \"mask\" ! \\1.png");
  const ProgramRun made = pmf::test::run_program(
      {"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "gradients=s=160x120:d=1",
       "-frames:v", "1", "-f", "image2", "-c:v", "png", mask},
      {});
  ASSERT_EQ(made.exit_status, 0) << made.err;

  RunningProgram program({example("shape-wipe-lfo"), mask, "0.1"}, {{"DISPLAY", xvfb.display()}});
  ASSERT_TRUE(program.started());
  // Still playing after two seconds: no error quit the loop.
  EXPECT_TRUE(program.read_for(2 * G_USEC_PER_SEC)) << "the program ended";
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  EXPECT_EQ(run.term_signal, SIGINT) << run.err;
  EXPECT_EQ(run.err.find("Got ERROR"), std::string::npos) << run.err;

  // A mask that cannot be opened stops the pipeline on its way to PLAYING: a fatal error.
  const ProgramRun missing = pmf::test::run_program(
      {example("shape-wipe-lfo"), dir.path("missing.png")}, {{"DISPLAY", xvfb.display()}});
  // A fatal GLib error ends the process by a signal, but which one can differ (SIGTRAP or
  // SIGABRT), so any signal is accepted.
  EXPECT_NE(missing.term_signal, 0);
  EXPECT_NE(missing.err.find("Failed to go into PLAYING state"), std::string::npos) << missing.err;
}

TEST(DeviceExamples, PulseListsTheSoundServersSinksAndSources) {
  pmf::test::SoundServer &server = pmf::test::sound_server();
  if (!server.running())
    GTEST_SKIP() << server.skip_reason();
  // The result is the module's number, needed to unload it again; a negative one means that the
  // sink was not added.
  const int module = server.add_null_sink("demo_sink", "DemoSink");
  ASSERT_GE(module, 0);
  const ProgramRun run =
      pmf::test::run_program({example("pulse")}, {{"PULSE_SERVER", server.server()}});
  // Unloaded before the checks, because a failed ASSERT returns at once and would leave the sink
  // on the server that sound_server() hands out.
  server.unload_module(module);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  const auto sink = std::find(lines.begin(), lines.end(), "testing element pulsesink");
  const auto src = std::find(lines.begin(), lines.end(), "testing element pulsesrc");
  ASSERT_NE(sink, lines.end()) << run.out;
  ASSERT_NE(src, lines.end()) << run.out;
  // Searching from |sink| to |src| looks only at the sink part of the output, with |src| as the
  // "not found" result. This needs the pulsesink heading to come before the pulsesrc one.
  EXPECT_NE(std::find(sink, src, "device: demo_sink (DemoSink)"), src) << run.out;
  // PulseAudio gives a sink a monitor source, named and described after it, so the one added sink
  // must show up in both parts.
  EXPECT_NE(std::find(src, lines.end(), "device: demo_sink.monitor (Monitor of DemoSink)"),
            lines.end())
      << run.out;
}

// Runs without the simulator, so it expects a machine that has no OSS 4 devices. The option error
// is looked for in standard output, where the program prints it.
TEST(DeviceExamples, Oss4DeviceWalkWithoutDevicesPrintsNothing) {
  const ProgramRun run = pmf::test::run_program({example("oss4-device-walk")}, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");

  const ProgramRun bad = pmf::test::run_program({example("oss4-device-walk"), "--no-such"}, {});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.out, "Error initializing: Unknown option --no-such\n");
}

// The lines of |out| from the device line |heading| up to the next device's.
std::vector<std::string> device_section(const std::string &out, const std::string &heading) {
  // The heading must equal a line in full. The section includes it and stops before the next empty
  // line, or at the end of the output if there is none. An unknown heading gives an empty result,
  // which a found one cannot.
  const std::vector<std::string> lines = lines_of(out);
  auto from = std::find(lines.begin(), lines.end(), heading);
  if (from == lines.end())
    return {};
  auto to = std::find(from + 1, lines.end(), "");
  return std::vector<std::string>(from, to);
}

// Each line of |section| that starts with |prefix|.
std::vector<std::string> starting_with(const std::vector<std::string> &section,
                                       const std::string &prefix) {
  std::vector<std::string> found;
  // rfind() with position 0 can match only at the start of the line, so a prefix occurring later
  // does not count. The lines keep their order.
  for (const std::string &line : section)
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
  return found;
}

// A simulated OSS 4 system preloaded: a playback device, a capture device, one that does both
// (with two recording sources) and a mixer whose controls each case gives.
TEST(DeviceExamples, Oss4DeviceWalkListsTheSimulatedDevices) {
  struct Case {
    const char *controls;  // nullptr: the simulator's own tree
    // The complete expected mixer section; its first line doubles as the heading by which the
    // section is found.
    std::vector<std::string> mixer;
  };
  // The second case has one control of each kind and shows that labels may differ from the names
  // given: "front" is listed as "Front" and "mic" as "Microphone", while "line" stays.
  const Case cases[] = {
      {nullptr,
       {"oss4mixer  device[0] = /dev/oss/sim/mix0 (Simulated mixer)",
        "  3 mixer tracks:", "    [vol] flags=0x00000102, slider (2 channels)",
        "    [PCM] flags=0x00000112, slider (1 channels)",
        "    [rec src] flags=0x00000000, options: Microphone, line, Internal CD"}},
      {"stereo:line;onoff:front;enum:mode=line,mic",
       {"oss4mixer  device[0] = /dev/oss/sim/mix0 (Simulated mixer)", "  3 mixer tracks:",
        "    [line] flags=0x00000000, slider (2 channels)", "    [Front] flags=0x00000004, switch",
        "    [mode] flags=0x00000000, options: line, Microphone"}},
      // A mixer without tracks.
      {"none", {"oss4mixer  device[0] = /dev/oss/sim/mix0 (Simulated mixer)", "  0 mixer tracks."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.controls ? c.controls : "(default)");
    // Semicolons separate the devices, each given as path, direction and name. The "inout" one
    // must turn up in both lists.
    pmf::test::EnvChanges env{{"LD_PRELOAD", PMF_OSS4SIM_LIBRARY},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                              {"PMF_OSS4SIM_AUDIO",
                               "/dev/oss/sim/pcm0:out:Simulated playback;"
                               "/dev/oss/sim/pcmin0:in:Simulated capture;"
                               "/dev/oss/sim/pcm1:inout:Simulated duplex"},
                              {"PMF_OSS4SIM_INPUTS", "mic,line"},
                              {"PMF_OSS4SIM_MIXER", "/dev/oss/sim/mix0:Simulated mixer"}};
    // The variable is left unset for the default tree; "none" is a value of its own and asks for a
    // mixer without tracks.
    if (c.controls)
      env["PMF_OSS4SIM_CONTROLS"] = c.controls;
    const ProgramRun run = pmf::test::run_program({example("oss4-device-walk")}, env);
    ASSERT_EQ(run.exit_status, 0) << run.err;

    // The sink lists the playback devices, the source the capture devices, each with the caps
    // of its pad: the device's own format first. The source's recording sources are its tracks.
    struct Listed {
      // Both pad prefixes are seven characters wide, as the program aligns them to the right, so
      // the leading spaces matter.
      std::string heading, pad;
      bool tracks;
    };
    // The numbering is separate for sinks and sources: pcm1 is device 1 in both, after pcm0 in one
    // and pcmin0 in the other.
    const Listed listed[] = {
        {"oss4sink   device[0] = /dev/oss/sim/pcm0 (Simulated playback)", "  sink[", false},
        {"oss4sink   device[1] = /dev/oss/sim/pcm1 (Simulated duplex)", "  sink[", false},
        {"oss4src    device[0] = /dev/oss/sim/pcmin0 (Simulated capture)", "   src[", true},
        {"oss4src    device[1] = /dev/oss/sim/pcm1 (Simulated duplex)", "   src[", true},
    };
    for (const Listed &l : listed) {
      const std::vector<std::string> section = device_section(run.out, l.heading);
      ASSERT_FALSE(section.empty()) << l.heading << "\n" << run.out;
      const std::vector<std::string> caps = starting_with(section, l.pad);
      ASSERT_FALSE(caps.empty()) << run.out;
      // The "0]" ties the 16-bit format to the first entry; the same format further down the list
      // would not pass.
      EXPECT_EQ(caps[0].rfind(l.pad + "0]: audio/x-raw-int, width=(int)16, depth=(int)16, ", 0), 0u)
          << caps[0];
      EXPECT_NE(caps[0].find("rate=(int)[ 8000, 48000 ], channels=(int)[ 1, 2 ]"),
                std::string::npos)
          << caps[0];
      // Nothing else: the sink has no tracks, the source one for each recording source.
      std::vector<std::string> expected{l.heading};
      // The caps lines are taken from the output itself, so their number is free, but the
      // comparison below still requires them to follow the heading directly, with nothing in
      // between.
      expected.insert(expected.end(), caps.begin(), caps.end());
      if (l.tracks) {
        // The two tracks come from PMF_OSS4SIM_INPUTS, in its order, and stay the same in the
        // three cases because only the mixer's controls change.
        expected.insert(expected.end(),
                        {"  2 mixer tracks:", "    [mic] flags=0x00000009, slider (2 channels)",
                         "    [line] flags=0x00000001, slider (2 channels)"});
      }
      EXPECT_EQ(section, expected) << run.out;
    }
    // No other device: a capture device is no sink, a playback device no source.
    const std::vector<std::string> lines = lines_of(run.out);
    // Counts the headings in the whole output: pcm0 and pcm1 for the sink, pcmin0 and pcm1 for the
    // source.
    EXPECT_EQ(starting_with(lines, "oss4sink ").size(), 2u) << run.out;
    EXPECT_EQ(starting_with(lines, "oss4src ").size(), 2u) << run.out;
    EXPECT_EQ(device_section(run.out, c.mixer[0]), c.mixer) << run.out;
  }
}

}  // namespace
