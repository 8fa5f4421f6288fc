// Running a decoding bin in a pipeline: each pad it exposes is linked to a capturing sink as
// it comes, and what the bin signals and posts is written down in order.
#pragma once

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_elements.h"

namespace pmf::playback::testing {

inline std::string caps_text(const PmfCaps *caps) {
  gchar *text = pmf_caps_to_string(caps);
  std::string out = text;
  g_free(text);
  return out;
}

// Loads the fake sources, demuxer and decoders once.
inline void load_fakes() {
  static bool loaded = [] {
    GError *error = nullptr;
    PmfPlugin *plugin = pmf_plugin_load_file(PMF_TEST_PLAYBACK_FAKES_MODULE, &error);
    EXPECT_NE(plugin, nullptr) << (error ? error->message : "");
    if (error)
      g_error_free(error);
    if (plugin)
      pmf_object_unref(plugin);
    return plugin != nullptr;
  }();
  ASSERT_TRUE(loaded);
}

// A temporary file holding |bytes|, removed with the holder.
class TempFile {
 public:
  TempFile(const std::vector<std::uint8_t> &bytes, const char *suffix = ".bin") {
    gchar *name = nullptr;
    const std::string pattern = std::string("pmf-playback-XXXXXX") + suffix;
    int fd = g_file_open_tmp(pattern.c_str(), &name, nullptr);
    path_ = name;
    g_free(name);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
      close(fd);
    }
  }
  ~TempFile() { g_unlink(path_.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const std::string &path() const { return path_; }
  std::string uri(const std::string &scheme = "file") const {
    return scheme == "file" ? "file://" + path_ : scheme + "://localhost" + path_;
  }

 private:
  std::string path_;
};

// A pipeline around |bin| (fed by |upstream| when given, linked to its "sink" pad).
class DecodeRun {
 public:
  explicit DecodeRun(PmfElement *bin, PmfElement *upstream = nullptr)
      : pipeline_(kAdopt, pmf_pipeline_new("pipeline")), bin_(bin) {
    pmf_object_ref_sink(pipeline_.get());
    pmf_bin_add(PMF_BIN(pipeline_.get()), bin);
    if (upstream) {
      pmf_bin_add(PMF_BIN(pipeline_.get()), upstream);
      EXPECT_TRUE(pmf_element_link(upstream, bin));
    }
    bus_ = ObjectRef<PmfBus>(kAdopt, pmf_element_get_bus(pipeline_.get()));
    g_signal_connect(bin, "pad-added", G_CALLBACK(on_pad_added), this);
    g_signal_connect(bin, "pad-removed", G_CALLBACK(on_pad_removed), this);
    g_signal_connect(bin, "no-more-pads", G_CALLBACK(on_no_more_pads), this);
    g_signal_connect(bin, "drained", G_CALLBACK(on_drained), this);
    g_signal_connect(bin, "unknown-type", G_CALLBACK(on_unknown_type), this);
    if (g_signal_lookup("new-decoded-pad", G_OBJECT_TYPE(bin)))
      g_signal_connect(bin, "new-decoded-pad", G_CALLBACK(on_new_decoded_pad), this);
  }
  ~DecodeRun() {
    pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL);
    g_signal_handlers_disconnect_by_data(bin_, this);
  }
  DecodeRun(const DecodeRun &) = delete;
  DecodeRun &operator=(const DecodeRun &) = delete;

  PmfElement *pipeline() const { return pipeline_.get(); }
  PmfElement *bin() const { return bin_; }
  PmfBus *bus() const { return bus_.get(); }

  // Plays until end of stream or an error; the messages of interest land in events().
  // Whether end of stream came.
  bool play_to_end(gint64 timeout_s = 20) {
    if (pmf_element_set_state(pipeline(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
      drain_bus();
      return false;
    }
    return wait_for(PMF_MESSAGE_EOS, timeout_s);
  }

  // Pops messages until one of |type| (or an error), noting them; whether |type| came.
  bool wait_for(PmfMessageType type, gint64 timeout_s = 20) {
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(timeout_s * G_USEC_PER_SEC);
    while (g_get_monotonic_time() < end) {
      PmfMessage *message = pmf_bus_timed_pop(bus(), 100 * PMF_MSECOND);
      if (!message)
        continue;
      MiniObjectRef<PmfMessage> owned(kAdopt, message);
      note(message);
      if (PMF_MESSAGE_TYPE(message) & type)
        return true;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
        return false;
    }
    return false;
  }

  // Notes what is on the bus now.
  void drain_bus() {
    while (PmfMessage *message = pmf_bus_pop(bus())) {
      note(message);
      pmf_message_unref(message);
    }
  }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // The events that start with |prefix|.
  std::vector<std::string> events_with(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &e : events()) {
      if (e.rfind(prefix, 0) == 0)
        out.push_back(e);
    }
    return out;
  }
  int count(const std::string &prefix) { return int(events_with(prefix).size()); }

  // Takes out the sinks whose pads went away (so that end of stream is not waited for from
  // them). Application thread, the pipeline not playing.
  void drop_unlinked_sinks() {
    std::vector<PmfElement *> gone;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (auto it = sinks_.begin(); it != sinks_.end();) {
        ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(it->second, "sink"));
        if (!pmf_pad_is_linked(pad.get())) {
          gone.push_back(it->second);
          it = sinks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (PmfElement *sink : gone) {
      pmf_element_set_state(sink, PMF_STATE_NULL);
      pmf_bin_remove(PMF_BIN(pipeline()), sink);
    }
  }

  // The buffers that reached the sink behind the bin's pad |name|.
  std::vector<MiniObjectRef<PmfBuffer>> buffers(const std::string &name) {
    PmfElement *sink;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = sinks_.find(name);
      if (it == sinks_.end())
        return {};
      sink = it->second;
    }
    return pmf::test::test_capture_sink_buffers(sink);
  }
  // The caps of the bin's pad |name| when it was exposed.
  std::string pad_caps(const std::string &name) {
    std::lock_guard<std::mutex> guard(mutex_);
    return pad_caps_[name];
  }

  void add_event(const std::string &event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }

 private:
  void note(PmfMessage *message) {
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_ERROR:
      case PMF_MESSAGE_WARNING: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        const bool is_error = PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR;
        if (is_error)
          pmf_message_parse_error(message, &error, &debug);
        else
          pmf_message_parse_warning(message, &error, &debug);
        add_event(std::string(is_error ? "error: " : "warning: ") + error->message +
                  (debug ? std::string(" | ") + debug : std::string()));
        g_error_free(error);
        g_free(debug);
        break;
      }
      case PMF_MESSAGE_ASYNC_DONE:
        if (PMF_MESSAGE_SRC(message) == PMF_OBJECT(pipeline()))
          add_event("async-done");
        break;
      case PMF_MESSAGE_ELEMENT: {
        const PmfStructure *s = pmf_message_get_structure(message);
        add_event(std::string("element: ") + pmf_structure_get_name(s));
        break;
      }
      case PMF_MESSAGE_BUFFERING:
        add_event("buffering");
        break;
      default:
        break;
    }
  }

  static void on_pad_added(PmfElement *, PmfPad *pad, gpointer data) noexcept {
    auto *self = static_cast<DecodeRun *>(data);
    const std::string name = PMF_OBJECT_NAME(pad);
    PmfElement *sink =
        pmf::test::make_test_element(pmf::test::test_capture_sink_get_type(), nullptr);
    pmf_bin_add(PMF_BIN(self->pipeline()), sink);
    pmf_object_unref(sink);
    PmfCaps *caps = pmf_pad_get_caps_reffed(pad);
    {
      std::lock_guard<std::mutex> guard(self->mutex_);
      self->events_.push_back("pad-added " + name);
      self->sinks_[name] = sink;
      self->pad_caps_[name] = caps ? caps_text(caps) : "";
    }
    if (caps)
      pmf_caps_unref(caps);
    ObjectRef<PmfPad> sinkpad(kAdopt, pmf_element_get_static_pad(sink, "sink"));
    EXPECT_TRUE(PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(pad, sinkpad.get()))) << name;
    // The state the pipeline is in, not the one it goes to: a sink that went ahead to PLAYING
    // could finish its stream before the pipeline prerolled.
    PmfState state = PMF_STATE(self->pipeline());
    pmf_element_set_state(sink, state == PMF_STATE_PLAYING ? PMF_STATE_PLAYING : PMF_STATE_PAUSED);
  }
  static void on_pad_removed(PmfElement *, PmfPad *pad, gpointer data) noexcept {
    static_cast<DecodeRun *>(data)->add_event(std::string("pad-removed ") + PMF_OBJECT_NAME(pad));
  }
  static void on_no_more_pads(PmfElement *, gpointer data) noexcept {
    static_cast<DecodeRun *>(data)->add_event("no-more-pads");
  }
  static void on_drained(PmfElement *, gpointer data) noexcept {
    static_cast<DecodeRun *>(data)->add_event("drained");
  }
  static void on_unknown_type(PmfElement *, PmfPad *, PmfCaps *caps, gpointer data) noexcept {
    static_cast<DecodeRun *>(data)->add_event("unknown-type " + caps_text(caps));
  }
  static void on_new_decoded_pad(PmfElement *, PmfPad *pad, gboolean last, gpointer data) noexcept {
    static_cast<DecodeRun *>(data)->add_event(std::string("new-decoded-pad ") +
                                              PMF_OBJECT_NAME(pad) + (last ? " last" : ""));
  }

  ObjectRef<PmfElement> pipeline_;
  PmfElement *bin_;  // owned by the pipeline
  ObjectRef<PmfBus> bus_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::map<std::string, PmfElement *> sinks_;  // owned by the pipeline
  std::map<std::string, std::string> pad_caps_;
};

// The names of the children of |bin| made by |factory|.
inline int count_children(PmfElement *bin, const char *factory) {
  int n = 0;
  PmfIterator *it = pmf_bin_iterate_recurse(PMF_BIN(bin));
  for (bool done = false; !done;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK: {
        PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(item));
        if (f && g_strcmp0(PMF_PLUGIN_FEATURE_NAME(f), factory) == 0)
          ++n;
        pmf_object_unref(item);
        break;
      }
      case PMF_ITERATOR_RESYNC:
        n = 0;
        pmf_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  return n;
}

}  // namespace pmf::playback::testing
