// "testtee": copies what it receives to each of its request pads.

#include "tests/support/pmf_test_elements.h"

#include <pmf/cxx/ref.h>

#include <vector>

namespace {

// Passes each buffer from the sink pad on to all source pads, which exist only on request. chain()
// works on a snapshot from src_pads() that holds a reference to each pad, so pads can come and go
// while it pushes. request_new_pad() and release_pad() change the element's own pad list, which is
// the only state these functions share.
struct PmfTestTee {
  PmfElement element;
  PmfPad *sinkpad;
};

struct PmfTestTeeClass {
  PmfElementClass parent_class;
};

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));

GType pmf_test_tee_get_type();
G_DEFINE_TYPE(PmfTestTee, pmf_test_tee, PMF_TYPE_ELEMENT)

// The source pads as they are now, walked again from the start when they change meanwhile.
std::vector<pmf::ObjectRef<PmfPad>> src_pads(PmfElement *element) {
  std::vector<pmf::ObjectRef<PmfPad>> pads;
  PmfIterator *it = pmf_element_iterate_src_pads(element);
  for (;;) {
    gpointer item = nullptr;
    PmfIteratorResult result = pmf_iterator_next(it, &item);
    if (result == PMF_ITERATOR_OK) {
      // The iterator hands over a reference with each pad; the ObjectRef adopts it and drops it
      // later.
      pads.emplace_back(pmf::kAdopt, PMF_PAD_CAST(item));
    } else if (result == PMF_ITERATOR_RESYNC) {
      // The walk begins again, so pads kept from before the change would be listed twice and get
      // each buffer twice.
      pads.clear();
      pmf_iterator_resync(it);
    } else {
      // Any other result ends the walk with the pads gathered so far.
      break;
    }
  }
  pmf_iterator_free(it);
  return pads;
}

// Pushes to every source pad; unlinked ones do not count.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // Stays the result when there are no pads or none is linked, which tells upstream that the data
  // goes nowhere.
  PmfFlowReturn result = PMF_FLOW_NOT_LINKED;
  for (pmf::ObjectRef<PmfPad> &srcpad : src_pads(PMF_PAD_PARENT(pad))) {
    // Each push uses up one reference, hence the extra one; the reference chain() was given is
    // dropped after the loop.
    PmfFlowReturn ret = pmf_pad_push(srcpad.get(), pmf_buffer_ref(buffer));
    // An unlinked pad leaves the result alone: OK followed by NOT_LINKED stays OK.
    if (ret != PMF_FLOW_NOT_LINKED)
      result = ret;
  }
  pmf_buffer_unref(buffer);
  return result;
}

// The name of the first "src<n>" pad the element does not have.
gchar *free_pad_name(PmfElement *element) {
  // Fills gaps first: with src0 and src2 present the result is "src1". The caller frees the
  // string.
  for (guint n = 0;; ++n) {
    gchar *name = g_strdup_printf("src%u", n);
    pmf::ObjectRef<PmfPad> existing(pmf::kAdopt, pmf_element_get_static_pad(element, name));
    if (!existing)
      return name;
    g_free(name);
  }
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  gchar *pad_name = name ? g_strdup(name) : free_pad_name(element);
  PmfPad *pad = pmf_pad_new_from_template(templ, pad_name);
  g_free(pad_name);
  PmfState state;
  // The timeout of 0 reads the state without waiting for a change in progress.
  pmf_element_get_state(element, &state, nullptr, 0);
  // A pad added to an element that already runs missed the activation of the change to PAUSED, so
  // it is activated here, before it becomes visible to chain().
  if (state >= PMF_STATE_PAUSED)
    pmf_pad_set_active(pad, TRUE);
  if (!pmf_element_add_pad(element, pad))
    return nullptr;
  return pad;
}

// Deactivates the pad first, because a running chain() may still hold it in its snapshot and push
// to it.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
}

void pmf_test_tee_class_init(PmfTestTeeClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test tee", "Generic/Test",
                                       "Sends data to every requested pad", "Plumora developers");
}

void pmf_test_tee_init(PmfTestTee *tee) {
  tee->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(tee->sinkpad, chain);
  pmf_element_add_pad(PMF_ELEMENT(tee), tee->sinkpad);
}

}  // namespace

namespace pmf::test {

GType test_tee_get_type() {
  return pmf_test_tee_get_type();
}

}  // namespace pmf::test
