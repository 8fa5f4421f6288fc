// KrlDvdBin, "krldvdbin": the DVD chain built from its pieces.
#include "plugins-teskor/ext/korreldvd/korreldvdbin.h"

#include <pmf/cxx/lock.h>
#include <pmf/pbutils/missing-plugins.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"
#include "plugins-teskor/ext/korreldvd/krlaudiomunge.h"
#include "plugins-teskor/ext/korreldvd/krldec.h"
#include "plugins-teskor/ext/korreldvd/krldvdsrc.h"
#include "plugins-teskor/ext/korreldvd/krlparsetter.h"
#include "plugins-teskor/ext/korreldvd/krlstreamselector.h"

// Created by the module's init (or with the type, for code that makes the bin without it).
PMF_DEBUG_CATEGORY(krl_dvdbin_debug);
// Builds the playback chain from separate elements and shows its three outputs as ghost pads.
// create_elements makes and links the fixed parts on the way to ready, and demux_pad_added joins
// the demuxer's pads to them as they turn up. Video and audio pass through the multiqueue, while
// subpictures go straight to their selector. Each ghost pad stays off the bin until its blocked
// target sees data; pad_blocked_cb then adds it and signals no-more-pads once nothing is
// outstanding. dvd_lock guards the pieces and the device, preroll_lock the state of the pads, and
// remove_elements undoes the whole.
#define PMF_CAT_DEFAULT krl_dvdbin_debug

namespace {

PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("video/x-raw-yuv"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("audio/x-raw-int; audio/x-raw-float"));
PmfStaticPadTemplate subpicture_template = PMF_STATIC_PAD_TEMPLATE(
    "subpicture", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("video/x-dvd-subpicture"));

enum { PROP_0, PROP_DEVICE };

constexpr char kDefaultDevice[] = "/dev/dvd";

// Indices into the bin's pieces, which are read and written under dvd_lock. Slot 7 is not used.
// remove_elements takes the pieces down in this order, from the source onwards.
enum Slot {
  kSource = 0,
  kDemux = 1,
  kMultiqueue = 2,
  kSpuQueue = 3,
  kVideoDec = 4,
  kParSetter = 5,
  kAudioDec = 6,
  kSpuSelect = 8,
  kAudioSelect = 9,
  kAudioMunge = 10,
};

// Set in the class init; change_state, finalize and dispose chain up through it.
PmfBinClass *parent_class = nullptr;

// What a blocked pad's callback needs: the bin and the ghost pad, each referenced.
struct BlockContext {
  KrlDvdBin *bin;
  PmfPad *ghost;
};

// Handed over together with the context when the pad is blocked, and gives back the two references
// taken there.
void free_block_context(gpointer data) noexcept {
  auto *ctx = static_cast<BlockContext *>(data);
  pmf_object_unref(ctx->bin);
  pmf_object_unref(ctx->ghost);
  g_free(ctx);
}

}  // namespace

static void krl_dvdbin_uri_init(gpointer g_iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(KrlDvdBin, krl_dvdbin, PMF_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, krl_dvdbin_uri_init))

namespace {

// The pointer is borrowed from the bin and null when the slot is empty. The lock covers only the
// read, so callers can go on to call into the element without holding it.
PmfElement *piece(KrlDvdBin *bin, Slot slot) {
  pmf::MutexGuard guard(&bin->dvd_lock);
  return bin->pieces[slot];
}

// Makes the piece of |slot| by factory name or by type, adds it, and stores it.
bool try_create_piece(KrlDvdBin *bin, Slot slot, const char *factory, GType type, const char *name,
                      const char *description) {
  {
    pmf::MutexGuard guard(&bin->dvd_lock);
    // A filled slot counts as success, so an element is not made twice.
    if (bin->pieces[slot])
      return true;
  }
  // With a factory name the element may be missing from the system; the types passed instead
  // belong to this module.
  PmfElement *element = factory ? pmf_element_factory_make(factory, name)
                                : PMF_ELEMENT(g_object_new(type, "name", name, NULL));
  if (element == nullptr) {
    // The message lets an application offer to install the element; the error after it makes the
    // start fail.
    pmf_element_post_message(PMF_ELEMENT(bin),
                             pmf_missing_element_message_new(PMF_ELEMENT(bin), factory));
    PMF_ELEMENT_ERROR(bin, CORE, MISSING_PLUGIN, (nullptr),
                      ("Could not create %s element '%s'", description, factory ? factory : name));
    return false;
  }
  if (!pmf_bin_add(PMF_BIN(bin), element)) {
    PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr),
                      ("Could not add %s element to bin", description));
    return false;
  }
  PMF_DEBUG_OBJECT(bin, "Added %s element: %" PMF_PTR_FORMAT, description, element);
  pmf::MutexGuard guard(&bin->dvd_lock);
  // Stored only once the element is in the bin, so a filled slot means an element remove_elements
  // can take out of it. The lock was not held while the element was made and added.
  bin->pieces[slot] = element;
  return true;
}

void signal_no_more_pads(KrlDvdBin *bin) {
  pmf_element_no_more_pads(PMF_ELEMENT(bin));
}

// Whether every pad the bin will have is on it: no-more-pads is due.
bool all_pads_locked(KrlDvdBin *bin) PMF_REQUIRES(bin->preroll_lock) {
  // Audio may be given up through audio_broken, but video has no such way out. The counter covers
  // the time between marking a pad and adding it: if video is marked but still being added when
  // audio finishes, audio sees 1 and stays quiet, and video fires when it brings the count to 0.
  return bin->video_added && bin->subpicture_added && (bin->audio_added || bin->audio_broken) &&
         bin->pads_being_added == 0;
}

// The blocked pad's streaming thread.
void pad_blocked_cb(PmfPad *pad, gboolean blocked, gpointer user_data) noexcept {
  auto *ctx = static_cast<BlockContext *>(user_data);
  // The callback also hears of the pad being unblocked, which needs no work.
  if (!blocked) {
    PMF_DEBUG_OBJECT(pad, "Pad unblocked");
    return;
  }
  KrlDvdBin *bin = ctx->bin;
  gboolean *added;
  // The ghost pad in the context tells which output this is and so which flag to set. A ghost that
  // is none of the bin's three, as after remove_elements has cleared them, is left alone.
  if (ctx->ghost == bin->subpicture_pad) {
    PMF_DEBUG_OBJECT(bin, "Pad block -> subpicture pad");
    added = &bin->subpicture_added;
  } else if (ctx->ghost == bin->audio_pad) {
    PMF_DEBUG_OBJECT(bin, "Pad block -> audio pad");
    added = &bin->audio_added;
  } else if (ctx->ghost == bin->video_pad) {
    PMF_DEBUG_OBJECT(bin, "Pad block -> video pad");
    added = &bin->video_added;
  } else {
    return;
  }
  // The pad is marked under the lock and added after letting go of it: adding it emits
  // "pad-added", whose handlers may wait for the other pads' streaming threads.
  bool add = false;
  {
    pmf::MutexGuard guard(&bin->preroll_lock);
    // Only the first block of a pad adds it; a later one just unblocks it again.
    if (!*added) {
      *added = TRUE;
      bin->pads_being_added++;
      add = true;
    }
  }
  bool fire = false;
  if (add) {
    pmf_element_add_pad(PMF_ELEMENT(bin), ctx->ghost);
    // The count goes down only after the pad is on the bin, and the check happens under the same
    // lock, so no thread can announce no-more-pads ahead of a pad still on its way.
    pmf::MutexGuard guard(&bin->preroll_lock);
    bin->pads_being_added--;
    fire = all_pads_locked(bin);
  }
  // Data may flow only now that the ghost pad is on the bin and handlers of "pad-added" have had
  // the chance to link it.
  pmf_pad_set_blocked_async(pad, FALSE, nullptr, nullptr);
  if (fire) {
    PMF_DEBUG_OBJECT(bin, "Firing no more pads from pad-blocked cb");
    signal_no_more_pads(bin);
  }
}

// Ghosts |target| as |name| from its template and blocks |target| until data reaches it.
bool ghost_and_block(KrlDvdBin *bin, PmfPad **ghost, PmfElement *element, const char *name) {
  // The reference to the target is given back on the two paths that go on from here; the block
  // itself is set on this inner pad, not on the ghost.
  PmfPad *target = pmf_element_get_static_pad(element, "src");
  if (target == nullptr)
    return false;
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(bin), name);
  *ghost = pmf_ghost_pad_new_from_template(name, target, templ);
  if (*ghost == nullptr) {
    pmf_object_unref(target);
    return false;
  }
  // The bin keeps a reference of its own, because the ghost isn't added to it yet and may never
  // be. remove_elements gives it back.
  pmf_object_ref_sink(*ghost);
  // Activated by hand, since a pad that isn't on the bin doesn't follow its state changes.
  pmf_pad_set_active(*ghost, TRUE);
  auto *ctx = static_cast<BlockContext *>(g_malloc(sizeof(BlockContext)));
  // The callback runs later and on another thread, so the context holds the bin and the ghost by
  // reference.
  ctx->bin = KRL_DVD_BIN(pmf_object_ref(bin));
  ctx->ghost = PMF_PAD(pmf_object_ref(*ghost));
  pmf_pad_set_blocked_async_full(target, TRUE, pad_blocked_cb, ctx, free_block_context);
  pmf_object_unref(target);
  return true;
}

// The thread that makes the pad: links a new demuxer pad to its decoder or selector.
void demux_pad_added(PmfElement *, PmfPad *pad, KrlDvdBin *bin) noexcept {
  PmfCaps *caps = pmf_pad_get_caps(pad);
  if (caps == nullptr) {
    PMF_WARNING_OBJECT(bin, "NULL caps from pad %" PMF_PTR_FORMAT, pad);
    return;
  }
  // The choice below needs one definite media type; a pad with open caps is left unlinked.
  if (!pmf_caps_is_fixed(caps)) {
    PMF_DEBUG_OBJECT(bin, "Unfixed caps %" PMF_PTR_FORMAT " on pad %" PMF_PTR_FORMAT, caps, pad);
    pmf_caps_unref(caps);
    return;
  }
  PmfPad *dest = nullptr;
  bool through_mq = true;
  PmfPad *viddec_sink = pmf_element_get_static_pad(piece(bin, kVideoDec), "sink");
  PmfPad *auddec_sink = pmf_element_get_static_pad(piece(bin, kAudioDec), "sink");
  PmfCaps *vcaps = pmf_pad_get_caps(viddec_sink);
  PmfCaps *acaps = pmf_pad_get_caps(auddec_sink);
  // The name belongs to |caps|, which is why the caps are released only after the error messages
  // below.
  const char *media = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  // The video decoder is asked first, then the media type is compared with subpictures, and the
  // audio decoder comes last. Video has one fixed input, while each subpicture or audio stream
  // gets a new input on its selector.
  if (pmf_caps_can_intersect(vcaps, caps)) {
    dest = PMF_PAD(pmf_object_ref(viddec_sink));
  } else if (strcmp(media, "video/x-dvd-subpicture") == 0) {
    dest = pmf_element_get_request_pad(piece(bin, kSpuSelect), "sink%d");
    through_mq = false;
  } else if (pmf_caps_can_intersect(acaps, caps)) {
    PMF_DEBUG_OBJECT(bin, "Found audio pad w/ caps %" PMF_PTR_FORMAT, caps);
    dest = pmf_element_get_request_pad(piece(bin, kAudioSelect), "sink%d");
  }
  pmf_caps_unref(vcaps);
  pmf_caps_unref(acaps);
  pmf_object_unref(viddec_sink);
  pmf_object_unref(auddec_sink);
  if (dest == nullptr) {
    PMF_DEBUG_OBJECT(bin, "Ignoring unusable pad w/ caps %" PMF_PTR_FORMAT, caps);
    pmf_element_post_message(PMF_ELEMENT(bin),
                             pmf_missing_decoder_message_new(PMF_ELEMENT(bin), caps));
    // A video type that finds no taker is an error; for other media a warning is enough and
    // playback goes on without the stream.
    if (g_str_has_prefix(media, "video/"))
      PMF_ELEMENT_ERROR(bin, STREAM, CODEC_NOT_FOUND, ("No MPEG video decoder found"), (nullptr));
    else
      PMF_ELEMENT_WARNING(bin, STREAM, CODEC_NOT_FOUND,
                          ("No decoder found for the DVD stream %s", media), (nullptr));
    PMF_DEBUG_OBJECT(bin, "Don't know how to handle pad. Ignoring");
    pmf_caps_unref(caps);
    return;
  }
  pmf_caps_unref(caps);
  // |src| holds a reference on either path, so the end of the function can release it without
  // knowing which pad it is.
  PmfPad *src = PMF_PAD(pmf_object_ref(pad));
  if (through_mq) {
    PmfElement *mq = piece(bin, kMultiqueue);
    PmfPad *mq_sink = pmf_element_get_request_pad(mq, "sink%d");
    PmfPad *mq_src = nullptr;
    if (mq_sink && pmf_pad_link(pad, mq_sink) == PMF_PAD_LINK_OK) {
      // The list keeps a reference of its own, so that remove_elements can hand the pad back to
      // the multiqueue.
      bin->mq_req_pads = g_list_prepend(bin->mq_req_pads, pmf_object_ref(mq_sink));
      // The multiqueue's output carries the number of its input: "sink3" leads to "src3".
      gchar *name = g_strdup_printf("src%s", PMF_OBJECT_NAME(mq_sink) + strlen("sink"));
      mq_src = pmf_element_get_static_pad(mq, name);
      g_free(name);
    }
    if (mq_sink)
      pmf_object_unref(mq_sink);
    pmf_object_unref(src);
    // Null here stands for a refused input, a failed link or a missing output alike.
    if (mq_src == nullptr) {
      PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr),
                        ("Failed to handle new demuxer pad %s", PMF_OBJECT_NAME(pad)));
      pmf_object_unref(dest);
      return;
    }
    PMF_DEBUG_OBJECT(bin,
                     "Linking new pad %" PMF_PTR_FORMAT " through multiqueue to %" PMF_PTR_FORMAT,
                     pad, dest);
    src = mq_src;
  }
  pmf_pad_link(src, dest);
  pmf_object_unref(src);
  pmf_object_unref(dest);
}

void demux_no_more_pads(PmfElement *, KrlDvdBin *bin) noexcept {
  guint n_pads = 0;
  // The selectors are asked before the lock is taken, so that it isn't held during calls into
  // other elements. Their inputs were requested in demux_pad_added, so a count of 0 means that no
  // such stream turned up.
  g_object_get(piece(bin, kAudioSelect), "n-pads", &n_pads, NULL);
  guint n_spu = 0;
  g_object_get(piece(bin, kSpuSelect), "n-pads", &n_spu, NULL);
  bool fire = false;
  {
    pmf::MutexGuard guard(&bin->preroll_lock);
    // Without an audio or a sub-picture stream its pad never comes: the bin goes on without.
    if (n_pads == 0) {
      bin->audio_broken = TRUE;
      fire = all_pads_locked(bin);
    }
    if (n_spu == 0 && !bin->subpicture_added) {
      // The flag is set although no pad was added, only to satisfy all_pads_locked.
      // remove_elements therefore also checks the pad's parent.
      bin->subpicture_added = TRUE;
      fire = all_pads_locked(bin);
    }
  }
  if (fire) {
    PMF_DEBUG_OBJECT(bin, "Firing no more pads from demuxer no-more-pads cb");
    signal_no_more_pads(bin);
  }
}

// Runs after a failed start, on the way down and from dispose. Slots, list and ghost pads are
// emptied as it goes, so another run finds nothing left to do.
void remove_elements(KrlDvdBin *bin) {
  PmfElement *mq = piece(bin, kMultiqueue);
  // The inputs go back to the multiqueue while it still exists, and each list entry gives up its
  // reference.
  for (GList *l = bin->mq_req_pads; l; l = l->next) {
    if (mq)
      pmf_element_release_request_pad(mq, PMF_PAD(l->data));
    pmf_object_unref(l->data);
  }
  g_list_free(bin->mq_req_pads);
  bin->mq_req_pads = nullptr;
  for (int i = 0; i < KRL_DVD_BIN_PIECES; i++) {
    PmfElement *element;
    {
      // The slot is emptied before the element is stopped, so other threads get null from piece()
      // from then on. The lock isn't held while stopping, which may wait for streaming threads
      // that need it.
      pmf::MutexGuard guard(&bin->dvd_lock);
      element = bin->pieces[i];
      bin->pieces[i] = nullptr;
    }
    if (element == nullptr)
      continue;
    // An element has to be in the null state before the bin lets go of it for good.
    pmf_element_set_state(element, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(bin), element);
  }
  // The ghost pads are taken under the lock and removed after letting go of it (removing
  // emits "pad-removed").
  struct Ghost {
    PmfPad *pad;
    gboolean added;
  };
  std::vector<Ghost> ghosts;
  {
    pmf::MutexGuard guard(&bin->preroll_lock);
    // Pairs the address of each pad field with a copy of its flag, so that the field can be
    // cleared here and the flag still be used after the reset below.
    for (auto [pad, added] : {std::pair{&bin->video_pad, bin->video_added},
                              std::pair{&bin->audio_pad, bin->audio_added},
                              std::pair{&bin->subpicture_pad, bin->subpicture_added}}) {
      if (*pad == nullptr)
        continue;
      ghosts.push_back({*pad, added});
      *pad = nullptr;
    }
    bin->video_added = bin->audio_added = bin->subpicture_added = bin->audio_broken = FALSE;
  }
  for (const Ghost &g : ghosts) {
    // The flag alone doesn't prove that the pad is on the bin, as a missing subpicture stream sets
    // it too.
    if (g.added && PMF_OBJECT_PARENT(g.pad) == PMF_OBJECT(bin))
      pmf_element_remove_pad(PMF_ELEMENT(bin), g.pad);
    pmf_object_unref(g.pad);
  }
}

// |what| is the text of the error posted when the link fails.
bool link_or_fail(KrlDvdBin *bin, PmfElement *a, PmfElement *b, const char *what) {
  if (pmf_element_link(a, b))
    return true;
  PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr), ("%s", what));
  return false;
}

// Returns false at the first failure, with an error posted by then except where a piece merely
// reports it. change_state then clears away what was already made.
bool create_elements(KrlDvdBin *bin) {
  if (!try_create_piece(bin, kSource, nullptr, krl_dvdsrc_get_type(), "dvdsrc", "DVD source"))
    return false;
  {
    pmf::MutexGuard guard(&bin->dvd_lock);
    // Without a device of its own the bin leaves the source's default alone.
    if (bin->device)
      g_object_set(bin->pieces[kSource], "device", bin->device, NULL);
  }
  if (!try_create_piece(bin, kDemux, nullptr, pmf_qorps_demux_get_type(), "dvddemux",
                        "DVD demuxer"))
    return false;
  if (!link_or_fail(bin, piece(bin, kSource), piece(bin, kDemux),
                    "Could not connect DVD source and demuxer elements"))
    return false;
  // Connected while the demuxer has no data yet. The handlers look up the decoders and selectors
  // by slot, so those must be in place before data flows; they are made further down in this same
  // state change.
  g_signal_connect(piece(bin, kDemux), "pad-added", G_CALLBACK(demux_pad_added), bin);
  g_signal_connect(piece(bin, kDemux), "no-more-pads", G_CALLBACK(demux_no_more_pads), bin);

  if (!try_create_piece(bin, kMultiqueue, "multiqueue", G_TYPE_NONE, "mq", "multiqueue"))
    return false;
  // Time is the only limit, 700 ms; 0 turns the others off. The casts matter: g_object_set takes
  // variable arguments, so a 64-bit property needs a 64-bit value.
  g_object_set(piece(bin, kMultiqueue), "max-size-time", guint64(700000000), "max-size-bytes", 0u,
               "max-size-buffers", 0u, NULL);

  if (!try_create_piece(bin, kVideoDec, nullptr, krl_videodec_get_type(), "viddec",
                        "video decoder") ||
      !try_create_piece(bin, kParSetter, nullptr, krl_parsetter_get_type(), "krlparsetter",
                        "Aspect ratio adjustment"))
    return false;
  if (!link_or_fail(bin, piece(bin, kVideoDec), piece(bin, kParSetter),
                    "Could not connect DVD video decoder and aspect ratio adjuster"))
    return false;
  // The video output is taken behind the aspect ratio adjuster, so the application sees corrected
  // frames.
  if (!ghost_and_block(bin, &bin->video_pad, piece(bin, kParSetter), "video")) {
    PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr), ("Could not ghost video output pad"));
    return false;
  }

  if (!try_create_piece(bin, kSpuSelect, nullptr, krl_stream_selector_get_type(), "subpselect",
                        "Subpicture stream selector") ||
      !try_create_piece(bin, kSpuQueue, "queue", G_TYPE_NONE, "spu_q", "subpicture decoder buffer"))
    return false;
  // The buffer count is the only limit here: one subpicture buffer waits at a time.
  g_object_set(piece(bin, kSpuQueue), "max-size-time", guint64(0), "max-size-bytes", 0u,
               "max-size-buffers", 1u, NULL);
  if (!link_or_fail(bin, piece(bin, kSpuSelect), piece(bin, kSpuQueue),
                    "Could not connect DVD subpicture selector and buffer elements"))
    return false;
  if (!ghost_and_block(bin, &bin->subpicture_pad, piece(bin, kSpuQueue), "subpicture")) {
    PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr), ("Could not ghost SPU output pad"));
    return false;
  }

  if (!try_create_piece(bin, kAudioSelect, nullptr, krl_stream_selector_get_type(), "audioselect",
                        "Audio stream selector") ||
      !try_create_piece(bin, kAudioDec, nullptr, krl_audiodec_get_type(), "auddec",
                        "audio decoder") ||
      !try_create_piece(bin, kAudioMunge, nullptr, krl_audio_munge_get_type(), "audiomunge",
                        "Audio output filter"))
    return false;
  // Linked from the output side inwards; one message serves both failures.
  if (!pmf_element_link(piece(bin, kAudioDec), piece(bin, kAudioMunge)) ||
      !pmf_element_link(piece(bin, kAudioSelect), piece(bin, kAudioDec))) {
    PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr), ("Could not connect DVD audio decoder"));
    return false;
  }
  if (!ghost_and_block(bin, &bin->audio_pad, piece(bin, kAudioMunge), "audio")) {
    PMF_ELEMENT_ERROR(bin, CORE, FAILED, (nullptr), ("Could not ghost audio output pad"));
    return false;
  }

  bool fire;
  {
    pmf::MutexGuard guard(&bin->preroll_lock);
    fire = all_pads_locked(bin);
  }
  if (fire) {
    PMF_DEBUG_OBJECT(bin, "Firing no more pads");
    signal_no_more_pads(bin);
  }
  return true;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  KrlDvdBin *bin = KRL_DVD_BIN(element);
  // The pieces are made before the parent class runs, so that it brings them to ready along with
  // the bin. After a failure the parent isn't called at all.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !create_elements(bin)) {
    remove_elements(bin);
    return PMF_STATE_CHANGE_FAILURE;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  // The pieces go only after the parent class has brought them down. If that failed, they stay
  // where they are.
  if (ret != PMF_STATE_CHANGE_FAILURE && (transition == PMF_STATE_CHANGE_PAUSED_TO_READY ||
                                          transition == PMF_STATE_CHANGE_READY_TO_NULL))
    remove_elements(bin);
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  KrlDvdBin *bin = KRL_DVD_BIN(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      const gchar *device = g_value_get_string(value);
      pmf::MutexGuard guard(&bin->dvd_lock);
      g_free(bin->device);
      // A null device falls back to the default. The string is kept even without a source, for
      // create_elements to pass on, and a source that already exists is told at once.
      bin->device = g_strdup(device ? device : kDefaultDevice);
      if (bin->pieces[kSource])
        g_object_set(bin->pieces[kSource], "device", bin->device, NULL);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  KrlDvdBin *bin = KRL_DVD_BIN(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      pmf::MutexGuard guard(&bin->dvd_lock);
      // The bin's own setting comes first, then the source's, and the built-in default when there
      // is neither.
      if (bin->device)
        g_value_set_string(value, bin->device);
      else if (bin->pieces[kSource])
        g_object_get_property(G_OBJECT(bin->pieces[kSource]), "device", value);
      else
        g_value_set_string(value, kDefaultDevice);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// No other thread sees the instance any more: the strings are freed without the lock.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  KrlDvdBin *bin = KRL_DVD_BIN(object);
  g_free(bin->last_uri);
  g_free(bin->device);
  // The mutexes were built by placement new in krl_dvdbin_init, and GObject runs no C++
  // destructors, so they are ended by hand. dispose, which still locks them, has run by now.
  bin->dvd_lock.~Mutex();
  bin->preroll_lock.~Mutex();
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void dispose(GObject *object) noexcept {
  // GObject may run dispose more than once, which remove_elements copes with.
  remove_elements(KRL_DVD_BIN(object));
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

}  // namespace

static void krl_dvdbin_uri_init(gpointer g_iface, gpointer) {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PMF_URI_SRC; };
  iface->get_protocols = []() noexcept {
    // Static because the caller gets a pointer to it; the null marks the end of the list.
    static const gchar *protocols[] = {"dvd", nullptr};
    return const_cast<gchar **>(protocols);
  };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    KrlDvdBin *bin = KRL_DVD_BIN(handler);
    pmf::MutexGuard guard(&bin->dvd_lock);
    g_free(bin->last_uri);
    bin->last_uri = bin->device ? g_strdup_printf("dvd://%s", bin->device) : g_strdup("dvd://");
    return bin->last_uri;
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    KrlDvdBin *bin = KRL_DVD_BIN(handler);
    gchar *protocol = pmf_uri_get_protocol(uri);
    const bool dvd = protocol && strcmp(protocol, "dvd") == 0;
    g_free(protocol);
    if (!dvd)
      return FALSE;
    gchar *location = pmf_uri_get_location(uri);
    if (location && g_str_has_prefix(uri, "dvd://")) {
      const gchar *rest = uri + strlen("dvd://");
      g_object_set(bin, "device", *rest ? rest : kDefaultDevice, NULL);
    }
    g_free(location);
    return TRUE;
  };
}

static void krl_dvdbin_class_init(KrlDvdBinClass *klass) {
  parent_class = PMF_BIN_CLASS(krl_dvdbin_parent_class);
  if (krl_dvdbin_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_dvdbin_debug, "korreldvd elements", 0,
                            "DVD playback elements from korreldvd");
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  object_class->dispose = dispose;
  g_object_class_install_property(
      object_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "DVD device location", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_add_static_pad_template(element_class, &subpicture_template);
  pmf_element_class_set_details_simple(element_class, "krldvdbin", "Generic/Bin/Player",
                                       "DVD playback element",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void krl_dvdbin_init(KrlDvdBin *bin) {
  // GObject hands out zeroed memory without running constructors, so the mutexes are built in
  // place here; finalize destroys them.
  new (&bin->dvd_lock) pmf::Mutex();
  new (&bin->preroll_lock) pmf::Mutex();
}
