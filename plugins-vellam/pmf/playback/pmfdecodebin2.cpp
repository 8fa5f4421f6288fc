// "decodebin2" and "decodebin": a bin that plugs parsers, demuxers and decoders from the
// registry until its streams are raw, and exposes them.
//
// The streams form a tree. A chain is a line of elements plugged one behind the other from
// one pad; it ends in a pad to expose, in a demuxer, or nowhere (a dead end). A demuxer's
// group holds the multiqueue behind it and one chain per pad of the demuxer.
//
// Threads: plugging runs in whatever thread announces a pad or its caps: the type finder's
// (its activation in pull mode, its streaming thread in push mode), a demuxer's streaming
// thread (new pads, no-more-pads) or the thread that sets caps on a pad. The tree is changed
// under the bin's |lock|; signals are emitted, elements made and linked, states set and pads
// added without it. The application thread tears the tree down after the children stopped
// streaming (PAUSED to READY).

#include "plugins-vellam/pmf/playback/pmfdecodebin2.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugins-vellam/pmf/playback/autoplug.h"
#include "plugins-vellam/pmf/playback/heldevents.h"

PMF_DEBUG_CATEGORY_STATIC(decode_bin_debug);
#define PMF_CAT_DEFAULT decode_bin_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

enum {
  PROP_0,
  PROP_CAPS,
  PROP_SUBTITLE_ENCODING,
  PROP_SINK_CAPS,
  PROP_USE_BUFFERING,
  PROP_MAX_SIZE_BYTES,
  PROP_MAX_SIZE_BUFFERS,
  PROP_MAX_SIZE_TIME,
  PROP_EXPOSE_ALL_STREAMS,
};

enum {
  SIGNAL_NEW_DECODED_PAD,
  SIGNAL_UNKNOWN_TYPE,
  SIGNAL_AUTOPLUG_CONTINUE,
  SIGNAL_AUTOPLUG_FACTORIES,
  SIGNAL_AUTOPLUG_SORT,
  SIGNAL_AUTOPLUG_SELECT,
  SIGNAL_DRAINED,
  N_SIGNALS
};
guint signals[N_SIGNALS];

// What the multiqueue behind a demuxer holds when the properties leave it to the bin.
constexpr guint kAutoMaxSizeBytes = 2 * 1024 * 1024;
constexpr guint kAutoMaxSizeBuffers = 0;
constexpr guint64 kAutoMaxSizeTime = 0;

using PadRef = pmf::ObjectRef<PmfPad>;
using ElementRef = pmf::ObjectRef<PmfElement>;
using ObjRef = pmf::ObjectRef<GObject>;

struct Group;

// A line of elements plugged from one pad.
struct Chain {
  Group *parent = nullptr;           // the demuxer's group this chain belongs to, or none (the top)
  std::vector<ElementRef> elements;  // plugged, in order
  std::unique_ptr<Group> group;      // the demuxer the chain ends in
  PadRef waiting_pad;                // while waiting for caps: the pad to go on from
  PadRef watch;                      // while waiting: the pad whose caps are awaited
  PadRef endpad;                     // the pad to expose
  PadRef ghost;                      // the bin's pad exposing |endpad|
  PadRef demux_pad;      // for a demuxer's chain: the demuxer's pad in front of the multiqueue
  bool dead = false;     // nothing of this chain will be exposed
  bool exposed = false;  // |endpad| went out (or is going out) as |ghost|
  bool drained = false;  // end of stream passed |endpad|
  // Signal handlers and event probes to undo when the tree goes.
  std::vector<std::pair<ObjRef, gulong>> handlers;
  std::vector<std::pair<PadRef, gulong>> probes;
};

// A demuxer, the multiqueue behind it and a chain per pad.
struct Group {
  Chain *parent = nullptr;
  ElementRef demuxer;
  ElementRef multiqueue;
  std::vector<std::unique_ptr<Chain>> chains;
  bool no_more_pads = false;  // the demuxer makes no more pads
  bool overrun = false;       // the multiqueue filled up before that
};

}  // namespace

struct _PmfDecodeBin2Private {
  PmfElement *typefind = nullptr;  // owned by the bin
  PmfPad *sinkpad = nullptr;       // owned by the bin

  // Guards the tree and the fields below it.
  pmf::Mutex lock;
  std::unique_ptr<Chain> top PMF_GUARDED_BY(lock);
  bool shutdown PMF_GUARDED_BY(lock) = true;       // not between READY to PAUSED and back
  bool exposed_once PMF_GUARDED_BY(lock) = false;  // the first set of pads went out
  bool drained_sent PMF_GUARDED_BY(lock) = false;
  // An async-start was posted at READY to PAUSED; its async-done comes with the first pads.
  bool async_pending PMF_GUARDED_BY(lock) = false;
  guint next_pad PMF_GUARDED_BY(lock) = 0;  // the number of the next "src%d"
  // Candidates being tried: their errors stay inside the bin.
  std::set<PmfElement *> trying PMF_GUARDED_BY(lock);

  // The properties, under the object lock.
  struct Properties {
    pmf::CapsRef caps;
    pmf::CapsRef sink_caps;
    pmf::GCharPtr encoding;
    bool use_buffering = false;
    guint max_size_bytes = 0;
    guint max_size_buffers = 0;
    guint64 max_size_time = 0;
    bool expose_all = true;
  };
  pmf::ObjectLocked<Properties> properties;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfDecodeBin2, pmf_decode_bin2, PMF_TYPE_BIN)

namespace {

using Priv = PmfDecodeBin2Private;

Priv *priv_of(gpointer dbin) {
  return PMF_DECODE_BIN2(dbin)->priv;
}

// --- the tree ---------------------------------------------------------------------------------

// Calls |fn| on |chain| and every chain below it, parents first.
template <typename Fn>
void for_each_chain(Chain *chain, Fn &&fn) {
  if (!chain)
    return;
  fn(chain);
  if (chain->group) {
    for (auto &child : chain->group->chains)
      for_each_chain(child.get(), fn);
  }
}

// Whether |chain| will expose nothing more than it has: it ends in a pad, is a dead end, or
// ends in a demuxer that has all its pads, each of whose chains is complete.
bool chain_complete(const Chain *chain);

bool group_complete(const Group *group) {
  if (!group->no_more_pads && !group->overrun)
    return false;
  for (const auto &child : group->chains) {
    // Once the multiqueue is full, streams still waiting for their caps do not hold the
    // others back.
    if (group->overrun && child->waiting_pad)
      continue;
    if (!chain_complete(child.get()))
      return false;
  }
  return true;
}

bool chain_complete(const Chain *chain) {
  if (chain->dead || chain->endpad)
    return true;
  if (chain->group)
    return group_complete(chain->group.get());
  return false;
}

Chain *find_chain(Priv *priv, bool (*match)(const Chain *, gpointer), gpointer data)
    PMF_REQUIRES(priv->lock) {
  Chain *found = nullptr;
  for_each_chain(priv->top.get(), [&](Chain *chain) {
    if (!found && match(chain, data))
      found = chain;
  });
  return found;
}

Group *find_group_by_element(Priv *priv, PmfElement *element) PMF_REQUIRES(priv->lock) {
  Group *found = nullptr;
  for_each_chain(priv->top.get(), [&](Chain *chain) {
    if (!found && chain->group &&
        (chain->group->demuxer.get() == element || chain->group->multiqueue.get() == element))
      found = chain->group.get();
  });
  return found;
}

bool element_has_property(gpointer element, const gchar *name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// --- exposing ---------------------------------------------------------------------------------

// The bin prerolls until its first pads are out: the state change to PAUSED completes only
// then, so that the sinks the application links to them preroll too.
void do_async_start(PmfDecodeBin2 *dbin) {
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    dbin->priv->async_pending = true;
  }
  PMF_BIN_CLASS(pmf_decode_bin2_parent_class)
      ->handle_message(PMF_BIN(dbin), pmf_message_new_async_start(PMF_OBJECT(dbin), FALSE));
}

void do_async_done(PmfDecodeBin2 *dbin) {
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    if (!std::exchange(dbin->priv->async_pending, false))
      return;
  }
  PMF_BIN_CLASS(pmf_decode_bin2_parent_class)
      ->handle_message(PMF_BIN(dbin), pmf_message_new_async_done(PMF_OBJECT(dbin)));
}

void block_callback(PmfPad *, gboolean, gpointer) noexcept {}

void set_blocked(PmfPad *pad, bool blocked) {
  pmf_pad_set_blocked_async(pad, blocked, block_callback, nullptr);
}

// Streaming or application thread: exposes the pads that are due. The first time, that is
// once the whole tree is complete, every pad found so far, then no-more-pads; afterwards
// each pad as it comes. Takes |lock|.
void try_expose(PmfDecodeBin2 *dbin) {
  Priv *priv = dbin->priv;
  struct Item {
    Chain *chain;
    PadRef endpad;
    std::string name;
  };
  std::vector<Item> items;
  bool first = false;
  bool nothing = false;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->shutdown || !priv->top)
      return;
    if (!priv->exposed_once) {
      if (!chain_complete(priv->top.get()))
        return;
      first = true;
      priv->exposed_once = true;
    }
    guint next_pad = priv->next_pad;
    for_each_chain(priv->top.get(), [&](Chain *chain) {
      if (chain->endpad && !chain->exposed) {
        chain->exposed = true;
        items.push_back({chain, chain->endpad, "src" + std::to_string(next_pad++)});
      }
    });
    priv->next_pad = next_pad;
    nothing = first && items.empty();
  }
  if (items.empty() && !first)
    return;

  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(dbin), "src%d");
  std::vector<PadRef> ghosts;
  for (Item &item : items) {
    PmfPad *ghost = pmf_ghost_pad_new_from_template(item.name.c_str(), item.endpad.get(), templ);
    PadRef ref(pmf::kNewRef, ghost);
    {
      pmf::MutexGuard guard(&priv->lock);
      item.chain->ghost = ref;
    }
    pmf_pad_set_active(ghost, TRUE);
    pmf_element_add_pad(PMF_ELEMENT(dbin), ghost);
    ghosts.push_back(std::move(ref));
  }
  for (size_t i = 0; i < ghosts.size(); ++i) {
    const gboolean last = first && i + 1 == ghosts.size();
    PMF_DEBUG_OBJECT(dbin, "exposing %" PMF_PTR_FORMAT " as %s (last %d)", items[i].endpad.get(),
                     PMF_OBJECT_NAME(ghosts[i].get()), last);
    g_signal_emit(dbin, signals[SIGNAL_NEW_DECODED_PAD], 0, ghosts[i].get(), last);
  }
  if (first) {
    if (nothing) {
      PMF_ELEMENT_ERROR(dbin, CORE, MISSING_PLUGIN, (nullptr),
                        ("no suitable plugins found: no stream could be decoded or exposed"));
    }
    pmf_element_no_more_pads(PMF_ELEMENT(dbin));
    do_async_done(dbin);
  }
  for (Item &item : items)
    set_blocked(item.endpad.get(), false);
}

// Streaming thread: end of stream passed an exposed pad; "drained" once all have it.
gboolean endpad_event_probe(PmfPad *pad, PmfEvent *event, gpointer data) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return TRUE;
  auto *dbin = PMF_DECODE_BIN2(data);
  Priv *priv = dbin->priv;
  bool drained = false;
  {
    pmf::MutexGuard guard(&priv->lock);
    Chain *chain = find_chain(
        priv, [](const Chain *c, gpointer p) { return c->endpad.get() == p; }, pad);
    if (!chain)
      return TRUE;
    chain->drained = true;
    if (priv->exposed_once && !priv->drained_sent) {
      drained = true;
      for_each_chain(priv->top.get(), [&](Chain *c) {
        if (c->endpad && !c->drained)
          drained = false;
      });
      priv->drained_sent = drained;
    }
  }
  if (drained) {
    PMF_DEBUG_OBJECT(dbin, "every stream is drained");
    g_signal_emit(dbin, signals[SIGNAL_DRAINED], 0);
  }
  return TRUE;
}

// The chain ends in |pad|, which is exposed with the others. Held back (blocked) until then.
void expose_pad(PmfDecodeBin2 *dbin, Chain *chain, PmfPad *pad) {
  Priv *priv = dbin->priv;
  {
    // Going down: a pad blocked now would stay blocked for the next stream.
    pmf::MutexGuard guard(&priv->lock);
    if (priv->shutdown)
      return;
  }
  set_blocked(pad, true);
  gulong probe = pmf_pad_add_event_probe(pad, G_CALLBACK(endpad_event_probe), dbin);
  {
    pmf::MutexGuard guard(&priv->lock);
    chain->endpad = PadRef(pmf::kNewRef, pad);
    chain->probes.emplace_back(PadRef(pmf::kNewRef, pad), probe);
  }
  try_expose(dbin);
}

void dead_end(PmfDecodeBin2 *dbin, Chain *chain) {
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    chain->dead = true;
  }
  try_expose(dbin);
}

// --- plugging ---------------------------------------------------------------------------------

void analyze_pad(PmfDecodeBin2 *dbin, Chain *chain, PmfPad *pad, PmfPad *watch);

// The element that feeds |pad|: its parent, or the demuxer in front of a multiqueue.
PmfElement *upstream_element(PmfDecodeBin2 *dbin, Chain *chain, PmfPad *pad) {
  PmfElement *parent = PMF_ELEMENT(PMF_OBJECT_PARENT(pad));
  pmf::MutexGuard guard(&dbin->priv->lock);
  if (chain->parent && chain->parent->multiqueue.get() == parent)
    return chain->parent->demuxer.get();
  return parent;
}

// Whether |element| makes its pads as it finds streams, or has several: such an element
// gets a multiqueue behind it and a chain per pad.
bool is_demuxer(PmfElement *element) {
  PmfElementFactory *factory = pmf_element_get_factory(element);
  if (factory && strstr(pmf_element_factory_get_klass(factory), "Demux"))
    return true;
  guint src_templates = 0;
  for (GList *l = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(element)); l;
       l = l->next) {
    auto *templ = PMF_PAD_TEMPLATE(l->data);
    if (PMF_PAD_TEMPLATE_DIRECTION(templ) != PMF_PAD_SRC)
      continue;
    if (PMF_PAD_TEMPLATE_PRESENCE(templ) == PMF_PAD_SOMETIMES)
      return true;
    if (PMF_PAD_TEMPLATE_PRESENCE(templ) == PMF_PAD_ALWAYS)
      ++src_templates;
  }
  return src_templates > 1;
}

std::vector<PadRef> pads_of(PmfIterator *it) {
  std::vector<PadRef> pads;
  for (bool done = false; !done;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        pads.emplace_back(pmf::kAdopt, PMF_PAD(item));
        break;
      case PMF_ITERATOR_RESYNC:
        pads.clear();
        pmf_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  return pads;
}

// Demuxer's streaming thread: end of stream on one of its pads; it makes no more. A stream
// still waiting for the caps of that pad gets none: its data has all passed the pad.
gboolean demux_pad_event_probe(PmfPad *pad, PmfEvent *event, gpointer data) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return TRUE;
  auto *dbin = PMF_DECODE_BIN2(data);
  Priv *priv = dbin->priv;
  {
    pmf::MutexGuard guard(&priv->lock);
    Chain *chain = find_chain(
        priv, [](const Chain *c, gpointer p) { return c->demux_pad.get() == p; }, pad);
    if (!chain || !chain->parent)
      return TRUE;
    const bool capless = chain->waiting_pad && chain->watch.get() == pad;
    if (capless) {
      PMF_DEBUG_OBJECT(dbin, "%" PMF_PTR_FORMAT " ended without caps", pad);
      chain->waiting_pad.reset();
      chain->watch.reset();
      chain->dead = true;
    }
    if (chain->parent->no_more_pads && !capless)
      return TRUE;
    PMF_DEBUG_OBJECT(dbin, "end of stream from %" PMF_PTR_FORMAT ": no more pads to come", pad);
    chain->parent->no_more_pads = true;
  }
  try_expose(dbin);
  return TRUE;
}

// A new pad of a demuxer: through the multiqueue into a chain of its own.
void group_new_pad(PmfDecodeBin2 *dbin, Group *group, PmfPad *pad) {
  Priv *priv = dbin->priv;
  if (PMF_PAD_DIRECTION(pad) != PMF_PAD_SRC)
    return;
  ElementRef multiqueue;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->shutdown)
      return;
    multiqueue = group->multiqueue;
  }
  auto owned = std::make_unique<Chain>();
  Chain *chain = owned.get();
  chain->parent = group;
  chain->demux_pad = PadRef(pmf::kNewRef, pad);
  PadRef sinkpad(pmf::kAdopt, pmf_element_get_request_pad(multiqueue.get(), "sink%d"));
  PadRef srcpad;
  if (sinkpad) {
    std::string src_name = std::string("src") + (PMF_OBJECT_NAME(sinkpad.get()) + 4);
    srcpad = PadRef(pmf::kAdopt, pmf_element_get_static_pad(multiqueue.get(), src_name.c_str()));
  }
  const bool linked = srcpad && PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(pad, sinkpad.get()));
  gulong probe = pmf_pad_add_event_probe(pad, G_CALLBACK(demux_pad_event_probe), dbin);
  {
    pmf::MutexGuard guard(&priv->lock);
    chain->probes.emplace_back(PadRef(pmf::kNewRef, pad), probe);
    chain->dead = !linked;
    group->chains.push_back(std::move(owned));
  }
  if (!linked) {
    PMF_WARNING_OBJECT(dbin, "could not link %" PMF_PTR_FORMAT " to the multiqueue", pad);
    try_expose(dbin);
    return;
  }
  analyze_pad(dbin, chain, srcpad.get(), pad);
}

void demuxer_pad_added(PmfElement *element, PmfPad *pad, gpointer data) noexcept {
  auto *dbin = PMF_DECODE_BIN2(data);
  Group *group;
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    group = find_group_by_element(dbin->priv, element);
  }
  if (group)
    group_new_pad(dbin, group, pad);
}

void demuxer_no_more_pads(PmfElement *element, gpointer data) noexcept {
  auto *dbin = PMF_DECODE_BIN2(data);
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    Group *group = find_group_by_element(dbin->priv, element);
    if (!group)
      return;
    group->no_more_pads = true;
  }
  try_expose(dbin);
}

// A demuxer took a pad away: so goes the bin's pad that exposed what came of it.
void demuxer_pad_removed(PmfElement *, PmfPad *pad, gpointer data) noexcept {
  auto *dbin = PMF_DECODE_BIN2(data);
  PadRef ghost;
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    Chain *chain = find_chain(
        dbin->priv, [](const Chain *c, gpointer p) { return c->demux_pad.get() == p; }, pad);
    if (!chain)
      return;
    chain->dead = true;
    for_each_chain(chain, [&](Chain *c) {
      if (c->ghost && !ghost)
        ghost = std::move(c->ghost);
    });
  }
  if (ghost) {
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(ghost.get()), nullptr);
    pmf_element_remove_pad(PMF_ELEMENT(dbin), ghost.get());
  }
}

void multiqueue_overrun(PmfElement *multiqueue, gpointer data) noexcept {
  auto *dbin = PMF_DECODE_BIN2(data);
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    Group *group = find_group_by_element(dbin->priv, multiqueue);
    if (!group || group->overrun || group->no_more_pads)
      return;
    PMF_DEBUG_OBJECT(dbin, "multiqueue full before the demuxer had all its pads");
    group->overrun = true;
  }
  try_expose(dbin);
}

void post_missing_element(PmfDecodeBin2 *dbin, const gchar *name) {
  pmf_element_post_message(PMF_ELEMENT(dbin),
                           pmf_missing_element_message_new(PMF_ELEMENT(dbin), name));
  PMF_ELEMENT_ERROR(dbin, CORE, MISSING_PLUGIN,
                    ("Missing element '%s' - check your Plumora installation.", name), (nullptr));
}

// |chain| ends in the demuxer |element|: a multiqueue behind it, and a chain per pad.
void connect_demuxer(PmfDecodeBin2 *dbin, Chain *chain, PmfElement *element) {
  Priv *priv = dbin->priv;
  PmfElement *multiqueue = pmf_element_factory_make("multiqueue", nullptr);
  if (!multiqueue) {
    post_missing_element(dbin, "multiqueue");
    dead_end(dbin, chain);
    return;
  }
  guint bytes, buffers;
  guint64 time;
  gboolean buffering;
  {
    pmf::MutexGuard guard(pmf::object_lock(dbin));
    bytes = priv->properties.get(dbin).max_size_bytes ? priv->properties.get(dbin).max_size_bytes
                                                      : kAutoMaxSizeBytes;
    buffers = priv->properties.get(dbin).max_size_buffers
                  ? priv->properties.get(dbin).max_size_buffers
                  : kAutoMaxSizeBuffers;
    time = priv->properties.get(dbin).max_size_time ? priv->properties.get(dbin).max_size_time
                                                    : kAutoMaxSizeTime;
    buffering = priv->properties.get(dbin).use_buffering;
  }
  g_object_set(multiqueue, "max-size-bytes", bytes, "max-size-buffers", buffers, "max-size-time",
               time, "use-buffering", buffering, NULL);
  pmf_bin_add(PMF_BIN(dbin), multiqueue);
  pmf_element_sync_state_with_parent(multiqueue);

  auto group = std::make_unique<Group>();
  group->parent = chain;
  group->demuxer = ElementRef(pmf::kNewRef, element);
  group->multiqueue = ElementRef(pmf::kNewRef, multiqueue);
  Group *raw = group.get();
  std::vector<std::pair<ObjRef, gulong>> handlers;
  {
    pmf::MutexGuard guard(&priv->lock);
    chain->group = std::move(group);
  }
  handlers.emplace_back(
      ObjRef(pmf::kNewRef, G_OBJECT(element)),
      g_signal_connect(element, "pad-added", G_CALLBACK(demuxer_pad_added), dbin));
  handlers.emplace_back(
      ObjRef(pmf::kNewRef, G_OBJECT(element)),
      g_signal_connect(element, "no-more-pads", G_CALLBACK(demuxer_no_more_pads), dbin));
  handlers.emplace_back(
      ObjRef(pmf::kNewRef, G_OBJECT(element)),
      g_signal_connect(element, "pad-removed", G_CALLBACK(demuxer_pad_removed), dbin));
  handlers.emplace_back(
      ObjRef(pmf::kNewRef, G_OBJECT(multiqueue)),
      g_signal_connect(multiqueue, "overrun", G_CALLBACK(multiqueue_overrun), dbin));
  {
    pmf::MutexGuard guard(&priv->lock);
    for (auto &h : handlers)
      chain->handlers.push_back(std::move(h));
  }
  for (PadRef &pad : pads_of(pmf_element_iterate_src_pads(element)))
    group_new_pad(dbin, raw, pad.get());
}

// The candidate |element| is in place: go on from its source pads.
void connect_element(PmfDecodeBin2 *dbin, Chain *chain, PmfElement *element) {
  if (is_demuxer(element)) {
    connect_demuxer(dbin, chain, element);
    return;
  }
  std::vector<PadRef> pads = pads_of(pmf_element_iterate_src_pads(element));
  if (pads.empty()) {
    dead_end(dbin, chain);
    return;
  }
  analyze_pad(dbin, chain, pads[0].get(), pads[0].get());
}

PmfPad *first_sink_pad(PmfElement *element) {
  std::vector<PadRef> pads = pads_of(pmf_element_iterate_sink_pads(element));
  return pads.empty() ? nullptr : pads[0].release();
}

// Takes the failed candidate |element| out of the bin again.
void drop_candidate(PmfDecodeBin2 *dbin, PmfElement *element) {
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_bin_remove(PMF_BIN(dbin), element);
  pmf::MutexGuard guard(&dbin->priv->lock);
  dbin->priv->trying.erase(element);
}

// Plugs an element of |factory| behind |pad|; whether it took.
bool try_factory(PmfDecodeBin2 *dbin, Chain *chain, PmfPad *pad, PmfElementFactory *factory) {
  Priv *priv = dbin->priv;
  PmfElement *element = pmf_element_factory_create(factory, nullptr);
  if (!element) {
    PMF_WARNING_OBJECT(dbin, "could not create an element of %s", PMF_PLUGIN_FEATURE_NAME(factory));
    return false;
  }
  ElementRef keep(pmf::kNewRef, element);
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->shutdown) {
      pmf_object_sink(element);
      return false;
    }
    priv->trying.insert(element);
  }
  if (!pmf_bin_add(PMF_BIN(dbin), element)) {
    pmf_object_sink(element);
    pmf::MutexGuard guard(&priv->lock);
    priv->trying.erase(element);
    return false;
  }
  if (pmf_element_set_state(element, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
    PMF_DEBUG_OBJECT(dbin, "%s does not reach READY", PMF_OBJECT_NAME(element));
    drop_candidate(dbin, element);
    return false;
  }
  PadRef sinkpad(pmf::kAdopt, first_sink_pad(element));
  if (!sinkpad || !PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(pad, sinkpad.get()))) {
    PMF_DEBUG_OBJECT(dbin, "%s does not link", PMF_OBJECT_NAME(element));
    drop_candidate(dbin, element);
    return false;
  }
  gchar *encoding;
  {
    pmf::MutexGuard guard(pmf::object_lock(dbin));
    encoding = g_strdup(priv->properties.get(dbin).encoding.get());
  }
  if (element_has_property(element, "subtitle-encoding"))
    g_object_set(element, "subtitle-encoding", encoding, NULL);
  g_free(encoding);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->trying.erase(element);
    chain->elements.push_back(keep);
  }
  connect_element(dbin, chain, element);
  if (pmf_element_sync_state_with_parent(element) == FALSE)
    PMF_WARNING_OBJECT(dbin, "%s could not follow the bin's state", PMF_OBJECT_NAME(element));
  return true;
}

bool same_factory(PmfElement *element, PmfElementFactory *factory) {
  return element && pmf_element_get_factory(element) == factory;
}

// |pad| has the fixed |caps|: stop here, or plug what the signals offer.
void analyze_caps(PmfDecodeBin2 *dbin, Chain *chain, PmfPad *pad, PmfCaps *caps) {
  Priv *priv = dbin->priv;
  PMF_DEBUG_OBJECT(dbin, "pad %" PMF_PTR_FORMAT " with caps %" PMF_PTR_FORMAT, pad, caps);
  gboolean go_on = TRUE;
  g_signal_emit(dbin, signals[SIGNAL_AUTOPLUG_CONTINUE], 0, pad, caps, &go_on);
  pmf::CapsRef stop;
  bool expose_all;
  {
    pmf::MutexGuard guard(pmf::object_lock(dbin));
    stop = priv->properties.get(dbin).caps;
    expose_all = priv->properties.get(dbin).expose_all;
  }
  if (!go_on || (stop && pmf_caps_can_intersect(caps, stop.get()))) {
    expose_pad(dbin, chain, pad);
    return;
  }

  GValueArray *factories = nullptr;
  g_signal_emit(dbin, signals[SIGNAL_AUTOPLUG_FACTORIES], 0, pad, caps, &factories);
  GValueArray *sorted = nullptr;
  if (factories)
    g_signal_emit(dbin, signals[SIGNAL_AUTOPLUG_SORT], 0, pad, caps, factories, &sorted);
  std::vector<PmfElementFactory *> candidates =
      pmf::playback::factories_of(sorted ? sorted : factories);
  pmf::playback::value_array_free(sorted);
  pmf::playback::value_array_free(factories);

  PmfElement *upstream = upstream_element(dbin, chain, pad);
  bool plugged = false;
  bool exposed = false;
  for (PmfElementFactory *factory : candidates) {
    if (plugged || exposed)
      break;
    PmfAutoplugSelectResult result = PMF_AUTOPLUG_SELECT_TRY;
    g_signal_emit(dbin, signals[SIGNAL_AUTOPLUG_SELECT], 0, pad, caps, factory, &result);
    if (result == PMF_AUTOPLUG_SELECT_EXPOSE) {
      exposed = true;
    } else if (result == PMF_AUTOPLUG_SELECT_TRY && !same_factory(upstream, factory)) {
      plugged = try_factory(dbin, chain, pad, factory);
    }
  }
  for (PmfElementFactory *factory : candidates)
    pmf_object_unref(factory);
  if (plugged)
    return;
  if (exposed) {
    expose_pad(dbin, chain, pad);
    return;
  }

  PMF_INFO_OBJECT(dbin, "nothing decodes %" PMF_PTR_FORMAT, caps);
  g_signal_emit(dbin, signals[SIGNAL_UNKNOWN_TYPE], 0, pad, caps);
  pmf_element_post_message(PMF_ELEMENT(dbin),
                           pmf_missing_decoder_message_new(PMF_ELEMENT(dbin), caps));
  if (expose_all)
    expose_pad(dbin, chain, pad);
  else
    dead_end(dbin, chain);
}

// The caps of |pad| for plugging: those set on it (linked or not: a decoder sets them on its
// source pad before the bin goes on from it), else those it can have.
pmf::CapsRef caps_of(PmfPad *pad) {
  {
    pmf::MutexGuard guard(pmf::object_lock(pad));
    if (PMF_PAD_CAPS(pad))
      return pmf::CapsRef(pmf::kNewRef, PMF_PAD_CAPS(pad));
  }
  return pmf::CapsRef(pmf::kAdopt, pmf_pad_get_caps_reffed(pad));
}

bool usable(const pmf::CapsRef &caps) {
  return caps && !pmf_caps_is_any(caps.get()) &&
         (pmf_caps_is_empty(caps.get()) || pmf_caps_is_fixed(caps.get()));
}

// Streaming thread: the caps of a waiting chain's watched pad changed.
void watch_caps_notify(GObject *object, GParamSpec *, gpointer data) noexcept;

// End of stream on a pad still waiting for its caps: nothing will come of it.
gboolean waiting_pad_event_probe(PmfPad *pad, PmfEvent *event, gpointer data) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return TRUE;
  auto *dbin = PMF_DECODE_BIN2(data);
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    Chain *chain = find_chain(
        dbin->priv, [](const Chain *c, gpointer p) { return c->waiting_pad.get() == p; }, pad);
    if (!chain)
      return TRUE;
    PMF_DEBUG_OBJECT(dbin, "%" PMF_PTR_FORMAT " ended before it had caps", pad);
    chain->waiting_pad.reset();
    chain->watch.reset();
    chain->dead = true;
  }
  try_expose(dbin);
  return TRUE;
}

// Goes on from |pad| once |watch| (|pad| itself, or the demuxer pad in front of it) has
// fixed caps.
void analyze_pad(PmfDecodeBin2 *dbin, Chain *chain, PmfPad *pad, PmfPad *watch) {
  Priv *priv = dbin->priv;
  pmf::CapsRef caps = caps_of(watch);
  if (usable(caps)) {
    if (pmf_caps_is_empty(caps.get())) {
      dead_end(dbin, chain);
      return;
    }
    analyze_caps(dbin, chain, pad, caps.get());
    return;
  }
  PMF_DEBUG_OBJECT(dbin, "%" PMF_PTR_FORMAT " has no fixed caps yet", watch);
  // Its segment comes before its caps, while nothing is linked to it.
  pmf::playback::hold_unlinked_events(pad);
  gulong handler = g_signal_connect(watch, "notify::caps", G_CALLBACK(watch_caps_notify), dbin);
  gulong probe = pmf_pad_add_event_probe(pad, G_CALLBACK(waiting_pad_event_probe), dbin);
  {
    pmf::MutexGuard guard(&priv->lock);
    chain->waiting_pad = PadRef(pmf::kNewRef, pad);
    chain->watch = PadRef(pmf::kNewRef, watch);
    chain->handlers.emplace_back(ObjRef(pmf::kNewRef, G_OBJECT(watch)), handler);
    chain->probes.emplace_back(PadRef(pmf::kNewRef, pad), probe);
  }
  // The caps may have come meanwhile.
  if (usable(caps_of(watch)))
    watch_caps_notify(G_OBJECT(watch), nullptr, dbin);
}

void watch_caps_notify(GObject *object, GParamSpec *, gpointer data) noexcept {
  auto *dbin = PMF_DECODE_BIN2(data);
  auto *watch = PMF_PAD(object);
  pmf::CapsRef caps = caps_of(watch);
  if (!usable(caps))
    return;
  Chain *chain;
  PadRef pad;
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    if (dbin->priv->shutdown)
      return;
    chain = find_chain(
        dbin->priv,
        [](const Chain *c, gpointer p) { return c->watch.get() == p && c->waiting_pad; }, watch);
    if (!chain)
      return;
    pad = std::move(chain->waiting_pad);
    chain->watch.reset();
  }
  if (pmf_caps_is_empty(caps.get()))
    dead_end(dbin, chain);
  else
    analyze_caps(dbin, chain, pad.get(), caps.get());
}

// The type finder's thread: the stream's type is known.
void type_found(PmfElement *typefind, guint, PmfCaps *caps, gpointer data) noexcept {
  auto *dbin = PMF_DECODE_BIN2(data);
  Chain *top;
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    if (dbin->priv->shutdown || !dbin->priv->top)
      return;
    top = dbin->priv->top.get();
  }
  PMF_DEBUG_OBJECT(dbin, "type found: %" PMF_PTR_FORMAT, caps);
  PadRef src(pmf::kAdopt, pmf_element_get_static_pad(typefind, "src"));
  analyze_caps(dbin, top, src.get(), caps);
}

// --- teardown ---------------------------------------------------------------------------------

void destroy_chain(PmfDecodeBin2 *dbin, Chain *chain) {
  for (auto &[object, id] : chain->handlers) {
    if (g_signal_handler_is_connected(object.get(), id))
      g_signal_handler_disconnect(object.get(), id);
  }
  for (auto &[pad, id] : chain->probes)
    pmf_pad_remove_event_probe(pad.get(), static_cast<guint>(id));
  if (chain->endpad && !chain->exposed)
    set_blocked(chain->endpad.get(), false);
  if (chain->ghost) {
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(chain->ghost.get()), nullptr);
    pmf_pad_set_active(chain->ghost.get(), FALSE);
    pmf_element_remove_pad(PMF_ELEMENT(dbin), chain->ghost.get());
  }
  if (chain->group) {
    for (auto &child : chain->group->chains)
      destroy_chain(dbin, child.get());
    PmfElement *multiqueue = chain->group->multiqueue.get();
    pmf_element_set_state(multiqueue, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(dbin), multiqueue);
  }
  for (ElementRef &element : chain->elements) {
    pmf_element_set_state(element.get(), PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(dbin), element.get());
  }
}

// Application thread, streaming stopped: takes out everything plugged.
void teardown(PmfDecodeBin2 *dbin) {
  std::unique_ptr<Chain> top;
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    dbin->priv->shutdown = true;
    top = std::move(dbin->priv->top);
  }
  if (top)
    destroy_chain(dbin, top.get());
}

// --- class ------------------------------------------------------------------------------------

GValueArray *default_autoplug_factories(PmfElement *, PmfPad *, PmfCaps *caps) noexcept {
  static pmf::playback::FactoryCache *cache = new pmf::playback::FactoryCache();
  return cache->filter(caps);
}

// Errors of candidates being tried stay inside; everything else goes on up.
void handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  Priv *priv = priv_of(bin);
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
    bool drop = false;
    {
      pmf::MutexGuard guard(&priv->lock);
      for (PmfObject *o = PMF_MESSAGE_SRC(message); o && !drop; o = PMF_OBJECT_PARENT(o))
        drop = priv->trying.count(reinterpret_cast<PmfElement *>(o)) != 0;
    }
    if (drop) {
      PMF_DEBUG_OBJECT(bin, "error of a candidate being tried: kept inside");
      pmf_message_unref(message);
      return;
    }
  }
  PMF_BIN_CLASS(pmf_decode_bin2_parent_class)->handle_message(bin, message);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *dbin = PMF_DECODE_BIN2(element);
  Priv *priv = dbin->priv;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      pmf::CapsRef sink_caps;
      {
        pmf::MutexGuard guard(pmf::object_lock(dbin));
        sink_caps = priv->properties.get(dbin).sink_caps;
      }
      g_object_set(priv->typefind, "force-caps", sink_caps.get(), NULL);
      {
        pmf::MutexGuard guard(&priv->lock);
        priv->top = std::make_unique<Chain>();
        priv->shutdown = false;
        priv->exposed_once = false;
        priv->drained_sent = false;
      }
      do_async_start(dbin);
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_READY: {
      pmf::MutexGuard guard(&priv->lock);
      priv->shutdown = true;
      break;
    }
    default:
      break;
  }
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_decode_bin2_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      if (ret == PMF_STATE_CHANGE_FAILURE) {
        teardown(dbin);
        do_async_done(dbin);
      }
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      teardown(dbin);
      do_async_done(dbin);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      teardown(dbin);
      break;
    default:
      break;
  }
  return ret;
}

// Sets the subtitle encoding on every plugged element that has one.
void update_encoding(PmfDecodeBin2 *dbin, const gchar *encoding) {
  std::vector<ElementRef> elements;
  {
    pmf::MutexGuard guard(&dbin->priv->lock);
    for_each_chain(dbin->priv->top.get(), [&](Chain *chain) {
      for (ElementRef &element : chain->elements)
        elements.push_back(element);
    });
  }
  for (ElementRef &element : elements) {
    if (element_has_property(element.get(), "subtitle-encoding"))
      g_object_set(element.get(), "subtitle-encoding", encoding, NULL);
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *dbin = PMF_DECODE_BIN2(object);
  Priv *priv = dbin->priv;
  switch (prop_id) {
    case PROP_CAPS: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).caps =
          pmf::CapsRef(pmf::kNewRef, static_cast<PmfCaps *>(g_value_get_boxed(value)));
      break;
    }
    case PROP_SINK_CAPS: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).sink_caps =
          pmf::CapsRef(pmf::kNewRef, static_cast<PmfCaps *>(g_value_get_boxed(value)));
      break;
    }
    case PROP_SUBTITLE_ENCODING: {
      {
        pmf::MutexGuard g(pmf::object_lock(dbin));
        priv->properties.get(dbin).encoding.reset(g_value_dup_string(value));
      }
      update_encoding(dbin, g_value_get_string(value));
      break;
    }
    case PROP_USE_BUFFERING: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).use_buffering = g_value_get_boolean(value);
      break;
    }
    case PROP_MAX_SIZE_BYTES: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).max_size_bytes = g_value_get_uint(value);
      break;
    }
    case PROP_MAX_SIZE_BUFFERS: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).max_size_buffers = g_value_get_uint(value);
      break;
    }
    case PROP_MAX_SIZE_TIME: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).max_size_time = g_value_get_uint64(value);
      break;
    }
    case PROP_EXPOSE_ALL_STREAMS: {
      pmf::MutexGuard g(pmf::object_lock(dbin));
      priv->properties.get(dbin).expose_all = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *dbin = PMF_DECODE_BIN2(object);
  Priv *priv = dbin->priv;
  pmf::MutexGuard g(pmf::object_lock(dbin));
  switch (prop_id) {
    case PROP_CAPS:
      g_value_set_boxed(value, priv->properties.get(dbin).caps.get());
      break;
    case PROP_SINK_CAPS:
      g_value_set_boxed(value, priv->properties.get(dbin).sink_caps.get());
      break;
    case PROP_SUBTITLE_ENCODING:
      g_value_set_string(value, priv->properties.get(dbin).encoding.get());
      break;
    case PROP_USE_BUFFERING:
      g_value_set_boolean(value, priv->properties.get(dbin).use_buffering);
      break;
    case PROP_MAX_SIZE_BYTES:
      g_value_set_uint(value, priv->properties.get(dbin).max_size_bytes);
      break;
    case PROP_MAX_SIZE_BUFFERS:
      g_value_set_uint(value, priv->properties.get(dbin).max_size_buffers);
      break;
    case PROP_MAX_SIZE_TIME:
      g_value_set_uint64(value, priv->properties.get(dbin).max_size_time);
      break;
    case PROP_EXPOSE_ALL_STREAMS:
      g_value_set_boolean(value, priv->properties.get(dbin).expose_all);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  teardown(PMF_DECODE_BIN2(object));
  G_OBJECT_CLASS(pmf_decode_bin2_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  Priv *priv = priv_of(object);
  priv->~Priv();
  G_OBJECT_CLASS(pmf_decode_bin2_parent_class)->finalize(object);
}

}  // namespace

static void pmf_decode_bin2_class_init(PmfDecodeBin2Class *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfBinClass *bin_class = PMF_BIN_CLASS(klass);

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  const GParamFlags rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Caps", "The caps on which to stop decoding.", PMF_TYPE_CAPS, rw));
  g_object_class_install_property(gobject_class, PROP_SUBTITLE_ENCODING,
                                  pmf::playback::subtitle_encoding_param_spec());
  g_object_class_install_property(
      gobject_class, PROP_SINK_CAPS,
      g_param_spec_boxed("sink-caps", "Sink Caps",
                         "The caps of the input data. (NULL = use typefind element)", PMF_TYPE_CAPS,
                         rw));
  g_object_class_install_property(
      gobject_class, PROP_USE_BUFFERING,
      g_param_spec_boolean("use-buffering", "Use Buffering",
                           "Emit buffering messages based on low-/high-percent thresholds", FALSE,
                           rw));
  g_object_class_install_property(
      gobject_class, PROP_MAX_SIZE_BYTES,
      g_param_spec_uint("max-size-bytes", "Max. size (bytes)",
                        "Max. amount of bytes in the queue (0=automatic)", 0, G_MAXUINT, 0, rw));
  g_object_class_install_property(
      gobject_class, PROP_MAX_SIZE_BUFFERS,
      g_param_spec_uint("max-size-buffers", "Max. size (buffers)",
                        "Max. number of buffers in the queue (0=automatic)", 0, G_MAXUINT, 0, rw));
  g_object_class_install_property(
      gobject_class, PROP_MAX_SIZE_TIME,
      g_param_spec_uint64("max-size-time", "Max. size (ns)",
                          "Max. amount of data in the queue (in ns, 0=automatic)", 0, G_MAXUINT64,
                          0, rw));
  g_object_class_install_property(gobject_class, PROP_EXPOSE_ALL_STREAMS,
                                  pmf::playback::expose_all_streams_param_spec());

  const GType type = G_TYPE_FROM_CLASS(klass);
  signals[SIGNAL_NEW_DECODED_PAD] =
      g_signal_new("new-decoded-pad", type, G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfDecodeBin2Class, new_decoded_pad), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 2, PMF_TYPE_PAD, G_TYPE_BOOLEAN);
  const pmf::playback::AutoplugSignals ids = pmf::playback::install_autoplug_signals(
      type, {G_STRUCT_OFFSET(PmfDecodeBin2Class, unknown_type),
             G_STRUCT_OFFSET(PmfDecodeBin2Class, autoplug_continue),
             G_STRUCT_OFFSET(PmfDecodeBin2Class, autoplug_factories),
             G_STRUCT_OFFSET(PmfDecodeBin2Class, autoplug_sort),
             G_STRUCT_OFFSET(PmfDecodeBin2Class, autoplug_select),
             G_STRUCT_OFFSET(PmfDecodeBin2Class, drained)});
  signals[SIGNAL_UNKNOWN_TYPE] = ids.unknown_type;
  signals[SIGNAL_AUTOPLUG_CONTINUE] = ids.autoplug_continue;
  signals[SIGNAL_AUTOPLUG_FACTORIES] = ids.autoplug_factories;
  signals[SIGNAL_AUTOPLUG_SORT] = ids.autoplug_sort;
  signals[SIGNAL_AUTOPLUG_SELECT] = ids.autoplug_select;
  signals[SIGNAL_DRAINED] = ids.drained;

  klass->autoplug_continue = pmf::playback::autoplug_continue_default;
  klass->autoplug_factories = default_autoplug_factories;
  klass->autoplug_sort = pmf::playback::autoplug_sort_default;
  klass->autoplug_select = pmf::playback::autoplug_select_default;

  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Decoder Bin", "Generic/Bin/Decoder",
                                       "Autoplug and decode to raw media", "Plumora developers");
  element_class->change_state = change_state;
  bin_class->handle_message = handle_message;
}

static void pmf_decode_bin2_init(PmfDecodeBin2 *dbin) {
  dbin->priv = static_cast<Priv *>(pmf_decode_bin2_get_instance_private(dbin));
  Priv *priv = new (dbin->priv) Priv();
  priv->properties.unshared().caps = pmf::CapsRef(pmf::kAdopt, pmf::playback::default_raw_caps());

  priv->typefind = pmf_element_factory_make("typefind", "typefind");
  if (!priv->typefind) {
    PMF_WARNING_OBJECT(dbin, "no typefind element: the bin has no sink pad");
    return;
  }
  pmf_bin_add(PMF_BIN(dbin), priv->typefind);
  g_signal_connect(priv->typefind, "have-type", G_CALLBACK(type_found), dbin);
  PadRef target(pmf::kAdopt, pmf_element_get_static_pad(priv->typefind, "sink"));
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(dbin), "sink");
  priv->sinkpad = pmf_ghost_pad_new_from_template("sink", target.get(), templ);
  pmf_pad_set_active(priv->sinkpad, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(dbin), priv->sinkpad);
}

// "decodebin": the same bin, its own class so that each factory has its element type.
typedef struct {
  PmfDecodeBin2 parent;
} PmfDecodeBin;
typedef struct {
  PmfDecodeBin2Class parent_class;
} PmfDecodeBinClass;

G_DEFINE_TYPE(PmfDecodeBin, pmf_decode_bin, PMF_TYPE_DECODE_BIN2)

static void pmf_decode_bin_class_init(PmfDecodeBinClass *) {}
static void pmf_decode_bin_init(PmfDecodeBin *) {}

gboolean pmf_decode_bin_plugin_init(PmfPlugin *plugin) {
  if (!decode_bin_debug)
    PMF_DEBUG_CATEGORY_INIT(decode_bin_debug, "decodebin2", 0, "decoder bin");
  return pmf_element_register(plugin, "decodebin2", PMF_RANK_NONE, PMF_TYPE_DECODE_BIN2) &&
         pmf_element_register(plugin, "decodebin", PMF_RANK_NONE, PMF_TYPE_DECODE_BIN);
}
