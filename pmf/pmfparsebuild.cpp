// Building the graph a description names: elements by factory or URI, their properties,
// bins, and the links between them, resolved once every element exists so that a reference
// may name an element described later.

#include <pmf/pmfparsebuild_private.h>

#include <pmf/pmfelementfactory.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfparsedelayedlink_private.h>
#include <pmf/pmfpipeline.h>
#include <pmf/pmfpropertytext_private.h>
#include <pmf/pmfurihandler.h>

#include <algorithm>

// Turns a parsed description into live elements in two passes: elements are made, given their
// properties and added to their bins, then link_chains walks the same tree and joins neighbours.
// The passes share made_, keyed by the address of each tree item, so the tree must stay in place
// until linking ends, and scope_, which must be set before linking starts. A fault goes through
// report and building continues; an item that could not be added is absent from made_, and links
// to it are skipped.
PMF_DEBUG_CATEGORY_STATIC(parse_debug);
#define PMF_CAT_DEFAULT parse_debug

namespace pmf::detail::parse {

namespace {

using ElementRef = ObjectRef<PmfElement>;

// Takes over the floating reference of a new element (NULL stays NULL).
ElementRef sink_new(PmfElement *element) {
  if (element)
    pmf_object_ref_sink(element);
  return ElementRef(kAdopt, element);
}

// "name" or "name.pad" of an element in messages.
std::string label(PmfElement *element, const std::string &pad) {
  GCharPtr name(pmf_object_get_name(PMF_OBJECT(element)));
  std::string text = name ? name.get() : "(unnamed)";
  return pad.empty() ? text : text + "." + pad;
}

// Returns 0 on a match, which is what ends the search of pmf_iterator_find_custom.
gint compare_name(gconstpointer element, gconstpointer name) noexcept {
  GCharPtr element_name(pmf_object_get_name(PMF_OBJECT(element)));
  return g_strcmp0(element_name.get(), static_cast<const gchar *>(name));
}

// Whether a direct child of |bin| has the name of |element| (the bin refuses a second one).
bool name_taken(PmfBin *bin, PmfElement *element) {
  GCharPtr name(pmf_object_get_name(PMF_OBJECT(element)));
  PmfIterator *children = pmf_bin_iterate_elements(bin);
  ElementRef found(kAdopt, static_cast<PmfElement *>(
                               pmf_iterator_find_custom(children, compare_name, name.get())));
  pmf_iterator_free(children);
  return static_cast<bool>(found);
}

}  // namespace

struct GraphBuilder::Endpoint {
  ElementRef element;  // none: the item has no element (already reported)
  std::string pad;     // empty: any pad
};

ElementRef GraphBuilder::build(const Item &top) {
  // "fakesrc" alone comes back as that element, while "fakesrc ! fakesink" has two items and needs
  // a pipeline. A lone reference makes no element, so it takes the pipeline path too.
  const bool lone = top.chains.size() == 1 && top.chains[0].items.size() == 1 &&
                    top.chains[0].items[0].kind != Item::Kind::Reference;
  if (lone) {
    const Item &item = top.chains[0].items[0];
    ElementRef element = make_item(item, true);
    // make_bin has already filled the bin, so only the links remain. The bin itself is not in
    // made_, hence its chains are passed directly instead of the top item.
    if (element && item.kind == Item::Kind::Bin) {
      scope_ = PMF_BIN(element.get());
      link_chains(item.chains);
    }
    return element;
  }
  ElementRef pipeline = sink_new(pmf_pipeline_new(nullptr));
  build_into(PMF_BIN(pipeline.get()), top);
  return pipeline;
}

void GraphBuilder::build_into(PmfBin *bin, const Item &top) {
  // Filling the whole tree, nested bins included, before any link is tried is what lets "t."
  // precede the element named t.
  scope_ = bin;
  fill(bin, top.chains);
  link_chains(top.chains);
}

ElementRef GraphBuilder::make_item(const Item &item, bool first_in_chain) {
  switch (item.kind) {
    case Item::Kind::Element:
      return make_factory_element(item);
    case Item::Kind::Bin:
      return make_bin(item);
    case Item::Kind::Uri:
      return make_uri_element(item, first_in_chain);
    case Item::Kind::Reference:
      // A reference makes nothing and is no fault here; endpoint looks it up during linking.
      break;
  }
  return {};
}

ElementRef GraphBuilder::make_factory_element(const Item &item) {
  ElementRef element = sink_new(pmf_element_factory_make(item.name.c_str(), nullptr));
  if (!element) {
    note_missing(item.name);
    report(g_error_new(PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_ELEMENT, "no element \"%s\"",
                       item.name.c_str()));
    return {};
  }
  set_properties(element.get(), item);
  return element;
}

ElementRef GraphBuilder::make_bin(const Item &item) {
  ElementRef bin = sink_new(pmf_element_factory_make(item.name.c_str(), nullptr));
  // A factory that exists but does not make a bin is reported yet not noted as missing, since its
  // name is registered. The element it made is released on return.
  if (!bin || !PMF_IS_BIN(bin.get())) {
    if (!bin)
      note_missing(item.name);
    report(g_error_new(PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_ELEMENT, "no bin \"%s\"",
                       item.name.c_str()));
    return {};
  }
  set_properties(bin.get(), item);
  fill(PMF_BIN(bin.get()), item.chains);
  return bin;
}

ElementRef GraphBuilder::make_uri_element(const Item &item, bool first_in_chain) {
  // A URI that starts a chain is read from, any other is written to.
  const PmfURIType type = first_in_chain ? PMF_URI_SRC : PMF_URI_SINK;
  ElementRef element = sink_new(pmf_element_make_from_uri(type, item.name.c_str(), nullptr));
  if (!element) {
    // Not passed to note_missing, which collects factory names, and a URI is not one.
    report(g_error_new(
        PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_ELEMENT,
        first_in_chain ? "no source element for URI \"%s\"" : "no sink element for URI \"%s\"",
        item.name.c_str()));
    return {};
  }
  set_properties(element.get(), item);
  return element;
}

void GraphBuilder::set_properties(PmfElement *element, const Item &item) {
  for (const Property &property : item.properties) {
    // Starts out NULL for each property, so one bad value does not stop the later ones; report
    // takes ownership of the error.
    GError *error = nullptr;
    if (!set_property_from_text(G_OBJECT(element), property.name.c_str(), property.value.c_str(),
                                &error))
      report(error);
  }
}

void GraphBuilder::fill(PmfBin *bin, const std::vector<Chain> &chains) {
  for (const Chain &chain : chains) {
    for (std::size_t i = 0; i < chain.items.size(); i++) {
      const Item &item = chain.items[i];
      ElementRef element = make_item(item, i == 0);
      if (!element)
        continue;
      // Tested after make_item has applied the properties, so a "name=" in the description counts.
      // In "fakesrc name=a fakesink name=a" the second element is dropped and stays out of made_.
      if (name_taken(bin, element.get())) {
        report(g_error_new(PMF_PARSE_ERROR, PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
                           "could not add element \"%s\" to bin \"%s\": the bin already has an "
                           "element of that name",
                           label(element.get(), "").c_str(), label(PMF_ELEMENT(bin), "").c_str()));
        continue;
      }
      pmf_bin_add(bin, element.get());
      // The pointer is borrowed and outlives the local reference because the bin now holds the
      // element.
      made_[&item] = element.get();
    }
  }
}

void GraphBuilder::link_chains(const std::vector<Chain> &chains) {
  for (const Chain &chain : chains) {
    // Link i joins items i and i + 1, so a chain must hold one more item than links: "a ! b ! c"
    // has three items and two links.
    for (std::size_t i = 0; i < chain.links.size(); i++)
      link(chain.items[i], chain.links[i], chain.items[i + 1]);
    for (const Item &item : chain.items) {
      // The chains of a bin that was not made are passed over, since nothing in them exists to be
      // linked.
      if (item.kind == Item::Kind::Bin && made_.contains(&item))
        link_chains(item.chains);
    }
  }
}

GraphBuilder::Endpoint GraphBuilder::endpoint(const Item &item, bool src_side) {
  switch (item.kind) {
    case Item::Kind::Element:
    case Item::Kind::Uri: {
      auto found = made_.find(&item);
      // Nothing is reported here because the failure was reported when the item was made or added.
      if (found == made_.end())
        return {};
      return {ElementRef(kNewRef, found->second), {}};
    }
    case Item::Kind::Bin: {
      // A bin is linked through its children: the last one of its last chain sends, the
      // first one of its first chain receives.
      if (!made_.contains(&item))
        return {};
      // For "( a ! b c ! d )" the source side is d and the sink side is a. Both the chains and
      // their items must be non-empty for back() and front() to be valid.
      const Chain &chain = src_side ? item.chains.back() : item.chains.front();
      // Recurses, so a bin at the edge of a bin resolves to its own edge child, and a reference
      // there keeps its pad name.
      return endpoint(src_side ? chain.items.back() : chain.items.front(), src_side);
    }
    case Item::Kind::Reference: {
      // The search starts at the outermost bin, not at the bin the reference is written in, so a
      // nested chain can name an element outside its own bin.
      ElementRef element(kAdopt, pmf_bin_get_by_name(scope_, item.name.c_str()));
      if (!element)
        report(g_error_new(PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_ELEMENT,
                           "no element named \"%s\" to link to", item.name.c_str()));
      return {std::move(element), item.pad};
    }
  }
  return {};
}

void GraphBuilder::link(const Item &src_item, const Link &link, const Item &sink_item) {
  Endpoint src = endpoint(src_item, true);
  Endpoint sink = endpoint(sink_item, false);
  if (!src.element || !sink.element)
    return;
  const gchar *src_pad = src.pad.empty() ? nullptr : src.pad.c_str();
  const gchar *sink_pad = sink.pad.empty() ? nullptr : sink.pad.c_str();
  if (pmf_element_link_pads_filtered(src.element.get(), src_pad, sink.element.get(), sink_pad,
                                     link.caps.get()))
    return;
  // Reached only after the immediate attempt failed. An element with a sometimes source template
  // gets a waiting link instead of an error, so failed() stays unchanged even if no fitting pad
  // ever appears.
  if (adds_source_pads(src.element.get())) {
    PMF_DEBUG("linking %s to %s when a pad appears", label(src.element.get(), src.pad).c_str(),
              label(sink.element.get(), sink.pad).c_str());
    // The pad names point into the local endpoints; the waiting link copies them into its own
    // strings.
    link_when_pad_appears(src.element.get(), src_pad, sink.element.get(), sink_pad,
                          link.caps.get());
    return;
  }
  report(g_error_new(PMF_PARSE_ERROR, PMF_PARSE_ERROR_LINK, "could not link %s to %s",
                     label(src.element.get(), src.pad).c_str(),
                     label(sink.element.get(), sink.pad).c_str()));
}

void GraphBuilder::note_missing(const std::string &factory) {
  // The search keeps each name once, in order of first use.
  if (context_ &&
      std::ranges::find(context_->missing_elements, factory) == context_->missing_elements.end())
    context_->missing_elements.push_back(factory);
}

void GraphBuilder::report(GError *error) {
  // Set even when the caller passed no error location, so that PMF_PARSE_FLAG_FATAL_ERRORS still
  // works then.
  failed_ = true;
  // Ownership of the error passes on here or ends below. GLib forbids overwriting a set error, so
  // later faults are only logged, as are all faults when error_ is NULL.
  if (error_ && !*error_) {
    g_propagate_error(error_, error);
    return;
  }
  PMF_WARNING("%s", error->message);
  g_error_free(error);
}

}  // namespace pmf::detail::parse

// Must run before a description with a bin is built, because make_bin finds these types only by
// their registered names.
void pmf::detail::init_parse() {
  PMF_DEBUG_CATEGORY_INIT(parse_debug, "pmfparse", 0, "pipeline descriptions");
  // "( ... )" makes a "bin", "pipeline.( ... )" a "pipeline": both are made by factory name.
  pmf_element_register(nullptr, "bin", PMF_RANK_PRIMARY, PMF_TYPE_BIN);
  pmf_element_register(nullptr, "pipeline", PMF_RANK_PRIMARY, PMF_TYPE_PIPELINE);
}
