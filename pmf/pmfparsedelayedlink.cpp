// Delayed links: a demuxer's pads appear only once it has seen its input, so a description
// that links from it waits for "pad-added".

#include <pmf/pmfparsedelayedlink_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <string>

namespace pmf::detail::parse {

namespace {

// One waiting link; owned by the "pad-added" handler and freed with it.
struct DelayedLink {
  DelayedLink(PmfElement *sink_element, const gchar *src, const gchar *sink, PmfCaps *filter)
      : src_pad(src ? src : ""), sink_pad(sink ? sink : ""), caps(kNewRef, filter) {
    g_weak_ref_init(&sink_ref, sink_element);
  }
  ~DelayedLink() { g_weak_ref_clear(&sink_ref); }
  DelayedLink(const DelayedLink &) = delete;
  DelayedLink &operator=(const DelayedLink &) = delete;

  const std::string src_pad;   // empty: any source pad
  const std::string sink_pad;  // empty: any sink pad
  const CapsRef caps;          // the filter, or none
  GWeakRef sink_ref;
  // Serialises attempts from the streaming threads that add pads; guards |handler|.
  pmf::Mutex lock;
  gulong handler PMF_GUARDED_BY(lock) = 0;  // 0 once linked
};

const gchar *or_null(const std::string &name) {
  return name.empty() ? nullptr : name.c_str();
}

void on_pad_added(PmfElement *src, PmfPad *pad, gpointer data) noexcept {
  auto *delayed = static_cast<DelayedLink *>(data);
  if (PMF_PAD_DIRECTION(pad) != PMF_PAD_SRC)
    return;
  GCharPtr pad_name(pmf_object_get_name(PMF_OBJECT(pad)));
  if (!delayed->src_pad.empty() && delayed->src_pad != pad_name.get())
    return;
  ObjectRef<PmfElement> sink(kAdopt, static_cast<PmfElement *>(g_weak_ref_get(&delayed->sink_ref)));
  if (!sink)
    return;

  MutexGuard guard(&delayed->lock);
  if (delayed->handler == 0)
    return;
  if (pmf_element_link_pads_filtered(src, pad_name.get(), sink.get(), or_null(delayed->sink_pad),
                                     delayed->caps.get())) {
    g_signal_handler_disconnect(src, delayed->handler);
    delayed->handler = 0;
  }
}

void free_delayed_link(gpointer data, GClosure *) noexcept {
  delete static_cast<DelayedLink *>(data);
}

}  // namespace

bool adds_source_pads(PmfElement *element) {
  GList *templates = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(element));
  for (GList *l = templates; l; l = l->next) {
    auto *templ = static_cast<PmfPadTemplate *>(l->data);
    if (templ->direction == PMF_PAD_SRC && templ->presence == PMF_PAD_SOMETIMES)
      return true;
  }
  return false;
}

void link_when_pad_appears(PmfElement *src, const gchar *src_pad, PmfElement *sink,
                           const gchar *sink_pad, PmfCaps *caps) {
  auto *delayed = new DelayedLink(sink, src_pad, sink_pad, caps);
  MutexGuard guard(&delayed->lock);
  delayed->handler = g_signal_connect_data(src, "pad-added", G_CALLBACK(on_pad_added), delayed,
                                           free_delayed_link, static_cast<GConnectFlags>(0));
}

}  // namespace pmf::detail::parse
