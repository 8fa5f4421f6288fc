// playlist-stress: for two minutes, plays files chosen at random below the given directories,
// each for a random part of the maximum play time, with a new player for every file.

#include <pmf/pmf.h>

#include <sys/stat.h>

#include <cstdlib>

#include <set>
#include <utility>

namespace {

// Builds a list of file URIs from the command line, then starts and tears down players on random
// entries until two minutes have passed. main parses the options into the flag variables and has
// check_arg walk each absolute path. It hands the resulting list to play_files only if the list
// holds at least one entry. The list owns its URI strings, and play_files only borrows them, so
// the list is released after playback ends.
gchar *flag_bin = nullptr;
// An exclusive upper bound in milliseconds: 100 gives waits of 0 to 99 ms. Zero or a negative
// value makes each wait zero.
gint flag_runtime = 100;
// A null-terminated vector filled by the option parser and freed with g_strfreev at the end of
// main.
gchar **flag_files = nullptr;

using DirId = std::pair<dev_t, ino_t>;

// Adds the "file" URI of |path|, or of every file below it when it is a directory, to
// |files|. Symbolic links to directories and directories seen before are not followed, so
// that a link loop ends.
void check_arg(GPtrArray *files, const gchar *path, std::set<DirId> &visited) {
  struct stat st;
  // lstat describes the link itself, which is what lets links to directories be told apart from
  // real ones. A path that can't be examined is skipped without a message.
  if (lstat(path, &st) != 0)
    return;
  if (S_ISLNK(st.st_mode)) {
    // The second call follows the link. A dangling link fails here and is dropped, while a link to
    // a file goes on with its target's data.
    struct stat target;
    if (stat(path, &target) != 0 || S_ISDIR(target.st_mode))
      return;
    st = target;
  }
  if (S_ISDIR(st.st_mode)) {
    // Inode numbers are unique only within one device, so the key holds both. Given /m/a and then
    // /m, the walk of /m finds /m/a already in the set and doesn't list its files twice.
    if (!visited.insert({st.st_dev, st.st_ino}).second)
      return;
    GDir *dir = g_dir_open(path, 0, nullptr);
    if (!dir)
      return;
    // g_dir_read_name never gives "." and "..".
    while (const gchar *entry = g_dir_read_name(dir)) {
      gchar *child = g_strconcat(path, "/", entry, NULL);
      check_arg(files, child, visited);
      g_free(child);
    }
    g_dir_close(dir);
    return;
  }
  // Escaped, so that names with spaces, '#' or '%' stay the files they are.
  if (gchar *uri = pmf_filename_to_uri(path, nullptr))
    g_ptr_array_add(files, uri);
}

// Needs a non-empty |files|, since the random index is drawn from 0 up to but not including its
// length.
void play_files(GPtrArray *files, const gchar *factory, gint runtime) {
  GTimer *timer = g_timer_new();
  // The time is checked only between files, so the last one can run past 120 seconds by its own
  // wait.
  while (g_timer_elapsed(timer, nullptr) < 120.0) {
    // Drawn with replacement: the same file may come up several times in a row.
    const auto *uri = static_cast<const gchar *>(
        g_ptr_array_index(files, g_random_int_range(0, static_cast<gint32>(files->len))));
    PmfElement *playbin = pmf_element_factory_make(factory, "playbin");
    g_object_set(playbin, "uri", uri, NULL);
    g_printerr("Playing %s\n", uri);
    const PmfStateChangeReturn sret = pmf_element_set_state(playbin, PMF_STATE_PLAYING);
    // An asynchronous change counts as started, because it may still complete during the poll
    // below. Other results skip the wait and go straight to the teardown.
    if (sret != PMF_STATE_CHANGE_SUCCESS && sret != PMF_STATE_CHANGE_ASYNC) {
      g_printerr("ERROR: state change failed, sret=%d\n", sret);
    } else {
      // The test keeps g_random_int_range from getting an empty range. A draw of 40 becomes 40 *
      // PMF_MSECOND, the unit pmf_bus_poll takes.
      const PmfClockTime wait =
          runtime > 0 ? g_random_int_range(0, runtime) * PMF_MSECOND : PmfClockTime(0);
      PmfBus *bus = pmf_element_get_bus(playbin);
      PmfMessage *message =
          pmf_bus_poll(bus, static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), wait);
      // No message means that the time ran out first, the usual way for a file to end here; it is
      // shown as a dot.
      if (message) {
        if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_EOS) {
          g_printerr("Got EOS\n");
        } else if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
          GError *error = nullptr;
          gchar *debug = nullptr;
          pmf_message_parse_error(message, &error, &debug);
          pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
          g_error_free(error);
          g_free(debug);
        } else {
          g_printerr("Got unexpected %s messge\n",
                     pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)));
        }
        pmf_message_unref(message);
      } else {
        g_print(".");
      }
      pmf_object_unref(bus);
    }
    // Reached after a failed start too, so that the player is brought to NULL before its last
    // reference goes.
    pmf_element_set_state(playbin, PMF_STATE_NULL);
    pmf_object_unref(playbin);
  }
  g_timer_destroy(timer);
}

}  // namespace

int main(int argc, char *argv[]) {
  const GOptionEntry options[] = {
      {"bin", '\0', 0, G_OPTION_ARG_STRING, &flag_bin, "playbin factory name", nullptr},
      {"runtime", '\0', 0, G_OPTION_ARG_INT, &flag_runtime, "maximum play time (ms)", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &flag_files,
       "absolute paths of files or directories", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext *ctx = g_option_context_new("FILES OR DIRECTORIES WITH AUDIO FILES");
  g_option_context_add_main_entries(ctx, options, nullptr);
  // The library's options are parsed together with the program's own, in place of a separate
  // pmf_init call.
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err)) {
    g_print("Error initializing: %s\n", err ? err->message : "(NULL)");
    exit(1);
  }
  g_option_context_free(ctx);

  // Copied to the heap so that the g_free at the end of main fits the default as well as a parsed
  // value.
  if (!flag_bin)
    flag_bin = g_strdup("playbin");
  if (g_strcmp0(flag_bin, "playbin") != 0 && g_strcmp0(flag_bin, "playbin2") != 0) {
    g_print("Please provide a valid playbin argument; playbin | playbin2");
    return 1;
  }
  if (!flag_files || !flag_files[0]) {
    g_print("Please provide one or more directories with audio files\n\n");
    return 1;
  }
  GPtrArray *files = g_ptr_array_new_with_free_func(g_free);
  std::set<DirId> visited;
  for (gchar **arg = flag_files; *arg; ++arg) {
    // A relative path is reported and skipped, and the remaining arguments are still used.
    if (g_path_is_absolute(*arg))
      check_arg(files, *arg, visited);
    else
      g_warning("Argument '%s' is not an absolute file path", *arg);
  }
  if (files->len == 0) {
    g_print("Did not find any files\n\n");
    g_ptr_array_unref(files);
    return 1;
  }
  play_files(files, flag_bin, flag_runtime);

  g_ptr_array_unref(files);
  g_strfreev(flag_files);
  g_free(flag_bin);
  return 0;
}
