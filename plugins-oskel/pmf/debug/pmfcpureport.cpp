// "cpureport": posts the processor and wall-clock time spent on every buffer.

#include "plugins-oskel/pmf/debug/pmfcpureport.h"

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

G_DEFINE_TYPE(PmfCpuReport, pmf_cpu_report, PMF_TYPE_BASE_TRANSFORM)

namespace {

// State change (application thread).
gboolean start(PmfBaseTransform *trans) noexcept {
  PmfCpuReport *report = PMF_CPU_REPORT(trans);
  // The first buffer is measured from here, so its report covers the time between start and its
  // arrival.
  report->start_time = g_get_real_time();
  report->last_time = report->start_time;
  report->last_cpu_time = clock();
  return TRUE;
}

// Nothing to release: the times are plain numbers that the next start overwrites.
gboolean stop(PmfBaseTransform *) noexcept {
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buf) noexcept {
  PmfCpuReport *report = PMF_CPU_REPORT(trans);
  // Both clocks are read once, up front, and the same readings are stored at the end. The
  // intervals therefore join without gaps, and the cost of posting this message counts towards the
  // next buffer.
  const gint64 now = g_get_real_time();
  const clock_t cpu_now = clock();

  // The casts matter because the values travel as variable arguments and must have exactly the
  // type named before them; nullptr ends the list. "cpu-time" stays in clock() ticks and covers
  // the whole process, not just this thread, while "actual-time" is scaled from microseconds by
  // PMF_USECOND.
  PmfStructure *structure = pmf_structure_new(
      "cpu-report", "cpu-time", G_TYPE_DOUBLE,
      static_cast<gdouble>(cpu_now - report->last_cpu_time), "actual-time", G_TYPE_INT64,
      (now - report->last_time) * static_cast<gint64>(PMF_USECOND), "buffer-time", G_TYPE_INT64,
      static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buf)), nullptr);
  pmf_element_post_message(PMF_ELEMENT(report),
                           pmf_message_new_element(PMF_OBJECT(report), structure));

  report->last_time = now;
  report->last_cpu_time = cpu_now;
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_cpu_report_class_init(PmfCpuReportClass *klass) {
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->start = start;
  trans_class->stop = stop;
  trans_class->transform_ip = transform_ip;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "CPU report", "Testing",
                                       "Post cpu usage information every buffer",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_cpu_report_init(PmfCpuReport *report) {
  // Fits transform_ip, which reads the buffer's timestamp but never writes to the buffer.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(report), TRUE);
}
