// Writes a bin's graph of elements, pads and links in the dot language of Graphviz.

#include <pmf/pmfdebugutils.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfbin_private.h>
#include <pmf/pmfelement_private.h>
#include <pmf/pmfinfo_private.h>

#include <array>
#include <string>

// Builds the dot text of a bin in memory and stores it in the directory that
// PMF_DEBUG_DUMP_DOT_DIR names; without that variable no graph is built. Both public dump calls
// end in write_graph, which picks the file name and lets a GraphWriter produce the text. The
// writer recurses: an element's pads come first, then its children as nested boxes, then the links
// between them. Nodes are named after object addresses, so a link written later finds the node
// written earlier. The details flags only change what labels contain.
#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

using pmf::ObjectRef;

// GLib ends a flags table with an all-zero entry, so a new flag goes before it and the array size
// grows with it.
constexpr std::array<GFlagsValue, 6> kDetailsValues{{
    {PMF_DEBUG_GRAPH_SHOW_MEDIA_TYPE, "PMF_DEBUG_GRAPH_SHOW_MEDIA_TYPE", "media-type"},
    {PMF_DEBUG_GRAPH_SHOW_CAPS_DETAILS, "PMF_DEBUG_GRAPH_SHOW_CAPS_DETAILS", "caps-details"},
    {PMF_DEBUG_GRAPH_SHOW_NON_DEFAULT_PARAMS, "PMF_DEBUG_GRAPH_SHOW_NON_DEFAULT_PARAMS",
     "non-default-params"},
    {PMF_DEBUG_GRAPH_SHOW_STATES, "PMF_DEBUG_GRAPH_SHOW_STATES", "states"},
    {PMF_DEBUG_GRAPH_SHOW_ALL, "PMF_DEBUG_GRAPH_SHOW_ALL", "all"},
    {0, nullptr, nullptr},
}};

// |text| as the inside of a dot string: quotes and backslashes escaped, line ends as "\n".
std::string quoted(const gchar *text) {
  std::string out;
  for (const gchar *p = text ? text : ""; *p; ++p) {
    // A backslash already in the text is doubled, so dot shows it instead of reading an escape;
    // a"b becomes a\"b.
    if (*p == '"' || *p == '\\')
      out += '\\';
    if (*p == '\n')
      out += "\\n";
    else
      out += *p;
  }
  return out;
}

// The address is printed in decimal, so an object at 0x1000 becomes node_4096. Such a name means
// something only within one graph.
std::string node_name(gconstpointer object) {
  // The temporary GCharPtr lives until the return value has been built, so the string is copied
  // before the buffer is freed.
  return pmf::GCharPtr(
             g_strdup_printf("node_%" G_GUINTPTR_FORMAT, reinterpret_cast<guintptr>(object)))
      .get();
}

// A pad inside a ghost pad is drawn as the ghost pad.
std::string pad_node_name(PmfPad *pad) {
  ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(pad)));
  // A pad whose parent is an element, or that has no parent, keeps its own node; only a parent
  // that is itself a pad takes its place.
  return node_name(parent && PMF_IS_PAD(parent.get()) ? parent.get() : PMF_OBJECT(pad));
}

std::string object_name(gpointer object) {
  return pmf::GCharPtr(pmf_object_get_name(PMF_OBJECT(object))).get();
}

class GraphWriter {
 public:
  explicit GraphWriter(PmfDebugGraphDetails details) : details_(details) {}

  std::string write(PmfBin *bin) {
    out_ =
        "digraph pipeline {\n"
        "  rankdir=LR;\n"
        "  fontname=\"sans\";\n"
        "  fontsize=\"10\";\n"
        "  labelloc=t;\n"
        "  nodesep=.1;\n"
        "  ranksep=.2;\n"
        "  node [style=filled, shape=box, fontsize=\"9\", fontname=\"sans\", "
        "margin=\"0.0,0.0\"];\n"
        "  edge [labelfontsize=\"6\", fontsize=\"9\", fontname=\"monospace\"];\n";
    // The outermost bin gets no box of its own: its label becomes the graph's. Its pads are drawn,
    // but write_links runs only for children, so links leaving this bin are not followed.
    out_ += "  label=\"" + quoted(element_label(PMF_ELEMENT_CAST(bin)).c_str()) + "\";\n";
    write_pads(PMF_ELEMENT_CAST(bin), "  ");
    write_children(bin, "  ");
    out_ += "}\n";
    return std::move(out_);
  }

 private:
  bool show(PmfDebugGraphDetails detail) const { return (details_ & detail) != 0; }

  // Returns raw text with real line ends. Callers must pass it through quoted() before it goes
  // into out_.
  std::string element_label(PmfElement *element) {
    std::string label = G_OBJECT_TYPE_NAME(element);
    label += "\n" + object_name(element);
    if (show(PMF_DEBUG_GRAPH_SHOW_STATES)) {
      PmfState state, pending;
      pmf_element_get_state(element, &state, &pending, 0);
      label += "\n[";
      label += pmf_element_state_get_name(state);
      // A pending state is shown only while a change is under way, as "[current -> pending]".
      if (pending != PMF_STATE_VOID_PENDING) {
        label += " -> ";
        label += pmf_element_state_get_name(pending);
      }
      label += "]";
    }
    if (show(PMF_DEBUG_GRAPH_SHOW_NON_DEFAULT_PARAMS))
      label += changed_properties(element);
    return label;
  }

  // "\nname=value" for each readable property whose value is not its default.
  static std::string changed_properties(PmfElement *element) {
    std::string text;
    guint n_specs = 0;
    // The array is ours to free, but the specs in it belong to the class, hence the single g_free
    // below.
    GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &n_specs);
    for (guint i = 0; i < n_specs; ++i) {
      GParamSpec *spec = specs[i];
      // The name is skipped because element_label already prints it.
      if (!(spec->flags & G_PARAM_READABLE) || g_str_equal(spec->name, "name"))
        continue;
      pmf::ScopedValue value(spec->value_type);
      g_object_get_property(G_OBJECT(element), spec->name, value.get());
      if (g_param_value_defaults(spec, value.get()))
        continue;
      // GLib puts string values in quotes and escapes them here; quoted() later escapes those
      // quotes once more for dot.
      pmf::GCharPtr contents(g_strdup_value_contents(value.get()));
      text += "\n";
      text += spec->name;
      text += "=";
      text += contents.get();
    }
    g_free(specs);
    return text;
  }

  std::string pad_label(PmfPad *pad) {
    std::string label = object_name(pad);
    if (show(PMF_DEBUG_GRAPH_SHOW_STATES)) {
      // The pad's lock is held while its activation mode is read.
      pmf::MutexGuard guard(pmf::object_lock(pad));
      switch (PMF_PAD_ACTIVATE_MODE(pad)) {
        case PMF_ACTIVATE_PUSH:
          label += "\n[push]";
          break;
        case PMF_ACTIVATE_PULL:
          label += "\n[pull]";
          break;
        default:
          label += "\n[inactive]";
          break;
      }
    }
    return label;
  }

  void write_pads(PmfElement *element, const std::string &indent) {
    for (ObjectRef<PmfPad> &pad : pmf::detail::element_pads(element, PMF_PAD_UNKNOWN)) {
      // Light red marks source pads, light blue all others.
      const char *color = PMF_PAD_IS_SRC(pad.get()) ? "#ffaaaa" : "#aaaaff";
      out_ += indent + node_name(pad.get()) + " [color=black, fillcolor=\"" + color +
              "\", label=\"" + quoted(pad_label(pad.get()).c_str()) + "\", height=\"0.2\"];\n";
    }
  }

  // The links of |element|'s pads: from each source pad to its peer, and into each sink pad
  // from the inside of a ghost pad (the outside of a ghost pad is a pad of a bin, so its
  // links are written with that bin's).
  void write_links(PmfElement *element, const std::string &indent) {
    for (ObjectRef<PmfPad> &pad : pmf::detail::element_pads(element, PMF_PAD_UNKNOWN)) {
      ObjectRef<PmfPad> peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
      if (!peer)
        continue;
      // A link between two children is seen from both ends. Writing it from the source side only
      // keeps it from appearing twice.
      if (PMF_PAD_IS_SRC(pad.get())) {
        write_link(pad.get(), peer.get(), indent);
        continue;
      }
      // For a child's sink pad fed through ghost pad G of the enclosing bin, the peer is the pad
      // inside G, so its parent is a pad and the edge G -> sink is written here. An ordinary
      // source pad has an element as parent and writes the link itself.
      ObjectRef<PmfObject> peer_parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(peer.get())));
      if (peer_parent && PMF_IS_PAD(peer_parent.get()))
        write_link(peer.get(), pad.get(), indent);
    }
  }

  void write_link(PmfPad *src, PmfPad *sink, const std::string &indent) {
    out_ += indent + pad_node_name(src) + " -> " + pad_node_name(sink);
    // caps_label returns text already escaped for dot, so it must not go through quoted() again.
    // An empty result leaves the edge without a label.
    std::string caps = caps_label(src);
    if (!caps.empty())
      out_ += " [label=\"" + caps + "\"]";
    out_ += ";\n";
  }

  std::string caps_label(PmfPad *pad) {
    if (!show(PMF_DEBUG_GRAPH_SHOW_MEDIA_TYPE) && !show(PMF_DEBUG_GRAPH_SHOW_CAPS_DETAILS))
      return {};
    pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(pad));
    if (!caps)
      return "ANY";
    // Full details win when both caps flags are set.
    if (show(PMF_DEBUG_GRAPH_SHOW_CAPS_DETAILS)) {
      pmf::GCharPtr text(pmf_caps_to_string(caps.get()));
      // One field a line, left-aligned.
      pmf::StrvPtr fields(g_strsplit(text.get(), ", ", -1));
      // The text "audio/x-raw, rate=44100" gives two lines, each ended by "\l", dot's left-aligned
      // line break. That mark is added after quoted(), which would double its backslash. A ", "
      // inside a value splits the line too.
      std::string label;
      for (gchar **field = fields.get(); *field; ++field)
        label += quoted(*field) + "\\l";
      return label;
    }
    std::string types;
    // Several structures are joined by "; ", and only their names are shown.
    for (guint i = 0; i < pmf_caps_get_size(caps.get()); ++i) {
      if (!types.empty())
        types += "; ";
      types += pmf_structure_get_name(pmf_caps_get_structure(caps.get(), i));
    }
    return quoted(types.c_str());
  }

  void write_children(PmfBin *bin, const std::string &indent) {
    // One list serves both loops, so links are written for the same children that got boxes.
    std::vector<ObjectRef<PmfElement>> children = pmf::detail::bin_children(bin, nullptr);
    for (ObjectRef<PmfElement> &child : children) {
      PmfElement *element = child.get();
      const bool is_bin = PMF_IS_BIN(element);
      // Graphviz draws a box around a subgraph only when its name starts with "cluster".
      out_ += indent + "subgraph cluster_" + node_name(element) + " {\n";
      const std::string inner = indent + "  ";
      out_ += inner + "fontname=\"Bitstream Vera Sans\";\n";
      out_ += inner + "fontsize=\"8\";\n";
      out_ += inner + "style=filled;\n";
      out_ += inner + "color=black;\n";
      out_ += inner + "fillcolor=\"" + (is_bin ? "#ffffff" : "#aaffaa") + "\";\n";
      out_ += inner + "label=\"" + quoted(element_label(element).c_str()) + "\";\n";
      // The pads come before the children, whose links may refer to this bin's ghost pads.
      write_pads(element, inner);
      if (is_bin)
        write_children(PMF_BIN_CAST(element), inner);
      out_ += indent + "}\n";
    }
    // Links wait until every child's box is closed: dot places a node in the cluster that mentions
    // it, so an edge inside one child's box would pull the other child's pad into it.
    for (ObjectRef<PmfElement> &child : children)
      write_links(child.get(), indent);
  }

  PmfDebugGraphDetails details_;
  std::string out_;
};

void write_graph(PmfBin *bin, PmfDebugGraphDetails details, const gchar *file_name,
                 bool with_time) {
  // Read on each call, so an unset or empty variable ends the dump before any graph work.
  const gchar *dir = g_getenv("PMF_DEBUG_DUMP_DOT_DIR");
  if (!dir || !*dir)
    return;
  pmf::GCharPtr name;
  if (with_time) {
    // An elapsed time of 3725.5 seconds gives the prefix "1.02.05.500000000-".
    const PmfClockTime elapsed = pmf::detail::debug_clock_elapsed();
    // The time with dots, not colons, which some file systems refuse.
    name.reset(g_strdup_printf("%u.%02u.%02u.%09u-%s.dot", PMF_TIME_ARGS(elapsed), file_name));
  } else {
    name.reset(g_strdup_printf("%s.dot", file_name));
  }
  pmf::GCharPtr path(g_build_filename(dir, name.get(), nullptr));
  const std::string graph = GraphWriter(details).write(bin);
  GError *error = nullptr;
  // A failure is only logged, since the public calls return nothing; the GError must be freed
  // here.
  if (!g_file_set_contents(path.get(), graph.data(), static_cast<gssize>(graph.size()), &error)) {
    PMF_WARNING_OBJECT(bin, "could not write the graph to %s: %s", path.get(), error->message);
    g_error_free(error);
    return;
  }
  PMF_INFO_OBJECT(bin, "wrote the graph to %s", path.get());
}

}  // namespace

GType pmf_debug_graph_details_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfDebugGraphDetails", kDetailsValues);
}

// The file name is the same for each call with the same |file_name|, so a later dump replaces the
// earlier one.
void _pmf_debug_bin_to_dot_file(PmfBin *bin, PmfDebugGraphDetails details, const gchar *file_name) {
  g_return_if_fail(PMF_IS_BIN(bin));
  g_return_if_fail(file_name != nullptr);
  write_graph(bin, details, file_name, false);
}

// The elapsed time in front of the name keeps successive dumps apart.
void _pmf_debug_bin_to_dot_file_with_ts(PmfBin *bin, PmfDebugGraphDetails details,
                                        const gchar *file_name) {
  g_return_if_fail(PMF_IS_BIN(bin));
  g_return_if_fail(file_name != nullptr);
  write_graph(bin, details, file_name, true);
}
