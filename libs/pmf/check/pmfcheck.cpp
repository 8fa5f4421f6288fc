// The element test harness: test pads around an element and the list of received buffers.

#include <pmf/check/pmfcheck.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

PMF_DEBUG_CATEGORY(check_debug);
#define PMF_CAT_DEFAULT check_debug

// Guarded by check_mutex while a streaming thread may add to it, but not named to the
// analysis: tests read it without the lock once no streaming thread adds to it any more (the
// push that made the buffers returned, the element stopped, or check_cond told them enough
// came).
GList *buffers = nullptr;
GMutex check_mutex;
GCond check_cond;

namespace {

using PadRef = pmf::ObjectRef<PmfPad>;

void ensure_debug_category() {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_INIT(check_debug, "check", 0, "check regression tests");
    g_once_init_leave(&done, 1);
  }
}

// Test sink pad: keeps every buffer.
PmfFlowReturn collect_buffer(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PMF_CAT_LOG_OBJECT(check_debug, pad, "received buffer %p of %u bytes", buffer,
                     PMF_BUFFER_SIZE(buffer));
  pmf::MutexGuard guard(&check_mutex);
  buffers = g_list_append(buffers, buffer);
  g_cond_broadcast(&check_cond);
  return PMF_FLOW_OK;
}

// Test pads take every event that reaches them; the test sees the element's behaviour through
// the buffers and its own pushes.
gboolean accept_event(PmfPad *pad, PmfEvent *event) noexcept {
  PMF_CAT_LOG_OBJECT(check_debug, pad, "received event %s", PMF_EVENT_TYPE_NAME(event));
  pmf_event_unref(event);
  return TRUE;
}

// Makes the test pad of |direction| from |tmpl| and links it with the element's pad |name|.
PmfPad *setup_test_pad(PmfElement *element, PmfStaticPadTemplate *tmpl, const gchar *name,
                       PmfPadDirection direction) {
  ensure_debug_category();
  const gchar *test_name = direction == PMF_PAD_SRC ? "src" : "sink";
  PadRef test_pad(pmf::kAdopt,
                  PMF_PAD(pmf_object_ref_sink(pmf_pad_new_from_static_template(tmpl, test_name))));
  if (!test_pad) {
    g_critical("could not make a test %s pad from the template \"%s\"", test_name,
               tmpl->name_template);
    return nullptr;
  }
  if (direction == PMF_PAD_SINK)
    pmf_pad_set_chain_function(test_pad.get(), collect_buffer);
  pmf_pad_set_event_function(test_pad.get(), accept_event);

  PadRef element_pad(pmf::kAdopt, pmf_element_get_static_pad(element, name));
  if (!element_pad) {
    g_critical("element %s has no pad \"%s\" to link a test pad to", PMF_ELEMENT_NAME(element),
               name);
    return nullptr;
  }
  PmfPadLinkReturn ret = direction == PMF_PAD_SRC ? pmf_pad_link(test_pad.get(), element_pad.get())
                                                  : pmf_pad_link(element_pad.get(), test_pad.get());
  if (ret != PMF_PAD_LINK_OK) {
    g_critical("could not link the test %s pad with pad \"%s\" of element %s (%d)", test_name, name,
               PMF_ELEMENT_NAME(element), ret);
    return nullptr;
  }
  PMF_CAT_DEBUG_OBJECT(check_debug, element, "test %s pad linked with pad \"%s\"", test_name, name);
  // The harness keeps the reference until the pad's teardown.
  return test_pad.release();
}

}  // namespace

PmfElement *pmf_check_setup_element(const gchar *factory) {
  g_return_val_if_fail(factory != NULL, NULL);
  ensure_debug_category();
  PMF_CAT_DEBUG(check_debug, "setting up element made by \"%s\"", factory);
  PmfElement *element = pmf_element_factory_make(factory, factory);
  if (!element) {
    g_critical("could not make an element of the factory \"%s\"", factory);
    return nullptr;
  }
  return PMF_ELEMENT(pmf_object_ref_sink(element));
}

PmfPad *pmf_check_setup_src_pad(PmfElement *element, PmfStaticPadTemplate *tmpl, PmfCaps *caps) {
  PmfPad *pad = pmf_check_setup_src_pad_by_name(element, tmpl, "sink");
  if (pad && caps && !pmf_pad_set_caps(pad, caps))
    g_critical("could not set the caps of the test source pad");
  return pad;
}

PmfPad *pmf_check_setup_sink_pad(PmfElement *element, PmfStaticPadTemplate *tmpl, PmfCaps *caps) {
  PmfPad *pad = pmf_check_setup_sink_pad_by_name(element, tmpl, "src");
  if (pad && caps && !pmf_pad_set_caps(pad, caps))
    g_critical("could not set the caps of the test sink pad");
  return pad;
}

PmfPad *pmf_check_setup_src_pad_by_name(PmfElement *element, PmfStaticPadTemplate *tmpl,
                                        const gchar *name) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), NULL);
  g_return_val_if_fail(tmpl != NULL && tmpl->direction == PMF_PAD_SRC, NULL);
  g_return_val_if_fail(name != NULL, NULL);
  return setup_test_pad(element, tmpl, name, PMF_PAD_SRC);
}

PmfPad *pmf_check_setup_sink_pad_by_name(PmfElement *element, PmfStaticPadTemplate *tmpl,
                                         const gchar *name) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), NULL);
  g_return_val_if_fail(tmpl != NULL && tmpl->direction == PMF_PAD_SINK, NULL);
  g_return_val_if_fail(name != NULL, NULL);
  return setup_test_pad(element, tmpl, name, PMF_PAD_SINK);
}

void pmf_check_teardown_pad_by_name(PmfElement *element, const gchar *name) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(name != NULL);
  PadRef element_pad(pmf::kAdopt, pmf_element_get_static_pad(element, name));
  if (!element_pad)
    return;
  PadRef test_pad(pmf::kAdopt, pmf_pad_get_peer(element_pad.get()));
  if (!test_pad)
    return;
  if (pmf_pad_get_direction(element_pad.get()) == PMF_PAD_SINK)
    pmf_pad_unlink(test_pad.get(), element_pad.get());
  else
    pmf_pad_unlink(element_pad.get(), test_pad.get());
  // The reference the harness kept since the set-up.
  pmf_object_unref(test_pad.get());
  PMF_CAT_DEBUG_OBJECT(check_debug, element, "test pad of pad \"%s\" torn down", name);
}

void pmf_check_teardown_src_pad(PmfElement *element) {
  pmf_check_teardown_pad_by_name(element, "sink");
}

void pmf_check_teardown_sink_pad(PmfElement *element) {
  pmf_check_teardown_pad_by_name(element, "src");
}

void pmf_check_teardown_element(PmfElement *element) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  if (pmf_element_set_state(element, PMF_STATE_NULL) == PMF_STATE_CHANGE_FAILURE)
    g_critical("could not set element %s to NULL", PMF_ELEMENT_NAME(element));
  gint refs = PMF_OBJECT_REFCOUNT_VALUE(element);
  if (refs != 1)
    g_critical("element %s still has %d references at teardown", PMF_ELEMENT_NAME(element), refs);
  pmf_object_unref(element);
}

void pmf_check_drop_buffers(void) {
  GList *dropped;
  {
    pmf::MutexGuard guard(&check_mutex);
    dropped = std::exchange(buffers, nullptr);
  }
  g_list_free_full(dropped, [](gpointer buffer) { pmf_buffer_unref(PMF_BUFFER(buffer)); });
}
