// PmfBaseParse in pull mode: the sink pad activates in pull mode when upstream allows it, and
// its task pulls the stream in blocks, handing each on as push mode's chain would; a seek
// moves the task to the bytes the time converts to.

#include <pmf/base/pmfbaseparse_private.h>

#include <pmf/base/pmfbaseclass_private.h>

namespace bp = pmf::base::parse;

namespace {

// Bytes pulled at a time.
constexpr guint kPullSize = 64 * 1024;

PmfBaseParse *of_pad(PmfPad *pad) {
  return PMF_BASE_PARSE_CAST(PMF_PAD_PARENT(pad));
}

// Ends the task's run: end of stream downstream after the last frames, an error first when
// the flow failed.
void pause(PmfBaseParse *parse, PmfFlowReturn ret) {
  PMF_DEBUG_OBJECT(parse, "pausing the task: %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(parse->sinkpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    bp::sink_event(parse->sinkpad, pmf_event_new_eos());
  } else if (pmf::detail::flow_is_fatal(ret)) {
    pmf::detail::post_flow_error(PMF_ELEMENT(parse), ret);
    pmf_pad_push_event(parse->srcpad, pmf_event_new_eos());
  }
}

// One step of the task: a block of the stream through the framing.
void loop(gpointer data) noexcept {
  PmfBaseParse *parse = PMF_BASE_PARSE_CAST(data);
  PmfBaseParsePrivate *priv = parse->priv;
  guint size = kPullSize;
  if (priv->pull_stop >= 0) {
    if (priv->pull_offset >= static_cast<guint64>(priv->pull_stop))
      return pause(parse, PMF_FLOW_UNEXPECTED);
    size = static_cast<guint>(MIN(guint64(size), priv->pull_stop - priv->pull_offset));
  }
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(parse->sinkpad, priv->pull_offset, size, &buffer);
  if (ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(buffer) == 0) {
    pmf_buffer_unref(buffer);
    ret = PMF_FLOW_UNEXPECTED;
  }
  if (ret != PMF_FLOW_OK)
    return pause(parse, ret);
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_OFFSET(buffer) = priv->pull_offset;
  PMF_BUFFER_TIMESTAMP(buffer) = PMF_CLOCK_TIME_NONE;
  priv->pull_offset += PMF_BUFFER_SIZE(buffer);
  ret = bp::sink_chain(parse->sinkpad, buffer);
  if (ret != PMF_FLOW_OK)
    pause(parse, ret);
}

}  // namespace

namespace pmf::base::parse {

gboolean sink_activate(PmfPad *pad) noexcept {
  if (pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  return pmf_pad_activate_push(pad, TRUE);
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  if (!active) {
    const gboolean stopped = pmf_pad_stop_task(pad);
    PMF_OBJECT_LOCK(parse);
    parse->priv->pull = false;
    PMF_OBJECT_UNLOCK(parse);
    return stopped;
  }
  PMF_OBJECT_LOCK(parse);
  parse->priv->pull = true;
  PMF_OBJECT_UNLOCK(parse);
  parse->priv->pull_offset = 0;
  parse->priv->pull_stop = -1;
  start_pull_task(parse);
  return TRUE;
}

bool in_pull_mode(PmfBaseParse *parse) {
  PMF_OBJECT_LOCK(parse);
  const bool pull = parse->priv->pull;
  PMF_OBJECT_UNLOCK(parse);
  return pull;
}

void start_pull_task(PmfBaseParse *parse) {
  pmf_pad_start_task(parse->sinkpad, loop, parse);
}

}  // namespace pmf::base::parse
