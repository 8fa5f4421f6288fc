/* A program outside the tree, built against the installed tree through pkg-config alone: it
 * starts the framework with no registry, loads the installed core elements and videotestsrc
 * from the installed plug-in directory, runs a few frames of raw video into a fakesink, and
 * checks that the libraries it links and the modules it ran came from the installed tree.
 *
 * Usage: installed_program LIBDIR PLUGINSDIR (both as the installed pkg-config files say);
 * exit status 0 when every check holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(gboolean holds, const char *what) {
  if (!holds) {
    fprintf(stderr, "installed_program: %s\n", what);
    ++failures;
  }
}

/* Whether the file |path| lies in the directory |dir| (both resolved). */
static gboolean is_below(const char *path, const char *dir) {
  char real_path[PATH_MAX];
  char real_dir[PATH_MAX];
  if (!path || !realpath(path, real_path) || !realpath(dir, real_dir))
    return FALSE;
  size_t length = strlen(real_dir);
  return strncmp(real_path, real_dir, length) == 0 && real_path[length] == '/';
}

/* Whether the function |function| is defined by a library in |dir|. */
static gboolean comes_from(void *function, const char *dir) {
  Dl_info info;
  return dladdr(function, &info) != 0 && is_below(info.dli_fname, dir);
}

static void load_module(const char *pluginsdir, const char *name) {
  char *path = g_build_filename(pluginsdir, name, NULL);
  GError *error = NULL;
  PmfPlugin *plugin = pmf_plugin_load_file(path, &error);
  if (plugin) {
    check(is_below(pmf_plugin_get_filename(plugin), pluginsdir), "module loaded from elsewhere");
    pmf_object_unref(plugin);
  } else {
    fprintf(stderr, "installed_program: %s: %s\n", path, error->message);
    ++failures;
    g_error_free(error);
  }
  g_free(path);
}

/* Runs "videotestsrc num-buffers=3 ! I420 64x48 ! fakesink" to its end. */
static void run_pipeline(void) {
  GError *error = NULL;
  PmfElement *pipeline = pmf_parse_launch(
      "videotestsrc num-buffers=3 ! "
      "video/x-raw-yuv,format=(fourcc)I420,width=64,height=48,framerate=25/1 ! fakesink",
      &error);
  if (!pipeline) {
    fprintf(stderr, "installed_program: pipeline: %s\n", error ? error->message : "none made");
    ++failures;
    g_clear_error(&error);
    return;
  }
  check(error == NULL, "the pipeline description had faults");
  g_clear_error(&error);
  check(pmf_element_set_state(pipeline, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE,
        "the pipeline did not start");
  PmfBus *bus = pmf_element_get_bus(pipeline);
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(bus, 20 * PMF_SECOND, PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR);
  check(message != NULL && PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_EOS,
        "the pipeline did not reach the end of the stream");
  if (message)
    pmf_message_unref(message);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: installed_program LIBDIR PLUGINSDIR\n");
    return 2;
  }
  const char *libdir = argv[1];
  const char *pluginsdir = argv[2];
  /* The registry holds only what the program loads itself. */
  char *init_args[] = {argv[0], "--pmf-disable-registry-update", NULL};
  int init_argc = 2;
  char **init_argv = init_args;
  pmf_init(&init_argc, &init_argv);

  check(comes_from((void *)pmf_init, libdir), "libplumora-0.10 is not the installed one");
  check(comes_from((void *)pmf_adapter_new, libdir), "libpmfbase-0.10 is not the installed one");
  check(comes_from((void *)pmf_video_format_get_size, libdir),
        "libpmfvideo-0.10 is not the installed one");
  check(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 64, 48) == 64 * 48 * 3 / 2,
        "the size of an I420 frame is wrong");
  PmfAdapter *adapter = pmf_adapter_new();
  pmf_adapter_push(adapter, pmf_buffer_new_and_alloc(16));
  check(pmf_adapter_available(adapter) == 16, "the adapter lost bytes");
  g_object_unref(adapter);

  load_module(pluginsdir, "libpmfcoreelements.so");
  load_module(pluginsdir, "libpmfvideotestsrc.so");
  if (failures == 0)
    run_pipeline();
  return failures == 0 ? 0 : 1;
}
