// "testfilter": passes buffers and events through and counts the buffers.

#include "tests/support/pmf_test_elements.h"

#include <atomic>

namespace {

// Defines an element with one sink pad and one source pad that pushes on each buffer it receives
// and keeps a running count of them. Instance init allocates the counter and adds both pads, the
// chain function increments it for each buffer, and the getter at the end reads it. The counter is
// atomic, so a test may read it while another thread is pushing.
struct PmfTestFilter {
  PmfElement element;
  PmfPad *sinkpad;
  PmfPad *srcpad;
  // Held by pointer because GObject allocates the instance as zeroed memory and runs no C++
  // constructors; init creates the counter and finalize deletes it.
  std::atomic<guint> *buffers;
};

struct PmfTestFilterClass {
  PmfElementClass parent_class;
};

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

GType pmf_test_filter_get_type();
G_DEFINE_TYPE(PmfTestFilter, pmf_test_filter, PMF_TYPE_ELEMENT)

PmfTestFilter *as_filter(gpointer element) {
  return G_TYPE_CHECK_INSTANCE_CAST(element, pmf_test_filter_get_type(), PmfTestFilter);
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTestFilter *filter = as_filter(PMF_PAD_PARENT(pad));
  // Counting comes before the push, so a buffer that downstream refuses still counts, and a test
  // downstream that reads the counter on arrival already sees it included.
  ++*filter->buffers;
  return pmf_pad_push(filter->srcpad, buffer);
}

void finalize(GObject *object) noexcept {
  delete as_filter(object)->buffers;
  // Chaining up comes last, since the counter pointer must be read while the instance is still
  // intact.
  G_OBJECT_CLASS(pmf_test_filter_parent_class)->finalize(object);
}

void pmf_test_filter_class_init(PmfTestFilterClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test filter", "Filter/Test",
                                       "Passes data through", "Plumora developers");
}

PmfPad *make_proxy_pad(PmfStaticPadTemplate *templ, const gchar *name) {
  PmfPad *pad = pmf_pad_new_from_static_template(templ, name);
  pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(pad, pmf_pad_proxy_setcaps);
  return pad;
}

void pmf_test_filter_init(PmfTestFilter *filter) {
  // The counter must exist before the pads are added, because chain dereferences it without a
  // check.
  filter->buffers = new std::atomic<guint>(0);
  filter->sinkpad = make_proxy_pad(&sink_template, "sink");
  pmf_pad_set_chain_function(filter->sinkpad, chain);
  filter->srcpad = make_proxy_pad(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(filter), filter->sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(filter), filter->srcpad);
}

}  // namespace

namespace pmf::test {

GType test_filter_get_type() {
  return pmf_test_filter_get_type();
}

guint test_filter_get_buffer_count(PmfElement *filter) {
  return as_filter(filter)->buffers->load();
}

}  // namespace pmf::test
