// Bins: adding and removing children, looking them up, walking them (sorted for state
// changes), passing their messages on, and what bins ask of their sinks and sources.

#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_probe.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using pmf::kAdopt;
using pmf::kNewRef;
using ElementRef = pmf::ObjectRef<PmfElement>;
using MessageRef = pmf::MiniObjectRef<PmfMessage>;

// Puts test elements and probes into bins, links them, and checks what the bin does when children
// change, post messages or receive events and queries. The make helpers return an owned reference,
// so a child outlives its removal from a bin as long as its ElementRef is kept. Tests about
// messages use BinWithBus, which gives the bin a bus; take_messages drains it between steps, so a
// check sees only what was posted since the last drain.
ElementRef make(GType type, const gchar *name) {
  return ElementRef(kAdopt, pmf::test::make_test_element(type, name));
}

ElementRef make_bin(const gchar *name) {
  // Sinking the floating reference first makes it the ElementRef's own. Otherwise the first bin to
  // take this one as a child would claim that same reference.
  return ElementRef(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new(name))));
}

// The name may be null, as in the query tests, when nobody needs to find the probe by name.
ElementRef make_probe(const gchar *name, const pmf::test::ProbeSettings &settings) {
  return ElementRef(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf::test::probe_new(name, settings))));
}

// Borrows the pointer without taking a reference, so the ElementRef has to outlive its use.
PmfBin *bin_of(const ElementRef &element) {
  return PMF_BIN(element.get());
}

std::string name_of(gpointer object) {
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(object)));
  return name.get();
}

// The names of what |it| hands out (transfer full of the iterator), resyncing as needed.
std::vector<std::string> names(PmfIterator *it) {
  std::vector<std::string> result;
  for (;;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        result.push_back(name_of(item));
        // Each item arrives with a reference for the caller, which is dropped once the name is
        // copied.
        g_object_unref(item);
        continue;
      case PMF_ITERATOR_RESYNC:
        // After a resync the walk starts over, so names kept from before would appear twice or
        // belong to children that have left.
        result.clear();
        pmf_iterator_resync(it);
        continue;
      default:
        // Whatever else the iterator answers, its end or an error, finishes the walk with the
        // names gathered so far. The iterator is freed here, so callers must not touch it after
        // names returns.
        pmf_iterator_free(it);
        return result;
    }
  }
}

// Links each element's "src" pad to the next one's "sink" pad.
void link_chain(std::initializer_list<PmfElement *> chain) {
  PmfElement *previous = nullptr;
  for (PmfElement *element : chain) {
    // The first element has nothing before it to link from. For src, filter and sink the links
    // made are src to filter and filter to sink.
    if (previous) {
      // ASSERT_TRUE works only in a function returning void and leaves just this function on
      // failure, so the calling test is marked as failed but runs on.
      ASSERT_TRUE(pmf_element_link_pads(previous, "src", element, "sink"));
    }
    previous = element;
  }
}

// A bus that the test posts on as the parent of a bin: what the bin passes up lands here.
struct BinWithBus {
  BinWithBus() : bin(make_bin("bin")), bus(kAdopt, pmf_bus_new()) {
    pmf_element_set_bus(bin.get(), bus.get());
  }
  // A state completion still running holds the bin: what it posts then goes to no bus, where
  // the message would hold the bin that holds the bus.
  ~BinWithBus() { pmf_element_set_bus(bin.get(), nullptr); }
  std::vector<MessageRef> take_messages() {
    std::vector<MessageRef> messages;
    // The vector takes over each popped message and the bus is left empty, so the next call
    // returns only what was posted in between.
    while (PmfMessage *message = pmf_bus_pop(bus.get()))
      messages.emplace_back(kAdopt, message);
    return messages;
  }

  // Declared before the bus, so it is built first and released last; by then the destructor has
  // already detached the bus from it.
  ElementRef bin;
  pmf::ObjectRef<PmfBus> bus;
};

TEST(BinChildrenTest, AddTakesTheFloatingReferenceAndRemoveDropsTheBinsOwn) {
  ElementRef bin = make_bin("bin");
  // Held as a plain pointer and not made with make_probe, because the child has to reach the bin
  // while it is still floating.
  PmfElement *child = pmf::test::probe_new("child", {});
  ASSERT_TRUE(g_object_is_floating(child));

  ASSERT_TRUE(pmf_bin_add(bin_of(bin), child));
  EXPECT_FALSE(g_object_is_floating(child));
  // The count is 1, not 2: the bin turned the floating reference into its own instead of adding
  // another.
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(child), 1);
  EXPECT_EQ(PMF_OBJECT_PARENT(child), PMF_OBJECT(bin.get()));
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(bin.get()), 1);

  // A second reference keeps the child alive past its removal. The count goes from 2 back to 1
  // when the bin drops its own, and the child can still be inspected.
  ElementRef keep(kNewRef, child);
  ASSERT_TRUE(pmf_bin_remove(bin_of(bin), child));
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(child), 1);
  EXPECT_EQ(PMF_OBJECT_PARENT(child), nullptr);
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(bin.get()), 0);
}

TEST(BinChildrenTest, RefusesWhatCannotBecomeAChild) {
  ElementRef bin = make_bin("bin");
  ElementRef other = make_bin("other");
  ElementRef child = make_probe("child", {});
  ElementRef twin = make_probe("child", {});
  ASSERT_TRUE(pmf_bin_add(bin_of(other), child.get()));

  // Already in another bin, a name the bin already has, the bin itself, a bin holding it.
  gboolean added = TRUE;
  // The refusal must both log a critical and return FALSE. Assigning inside the macro's argument
  // keeps the return value for the check after it.
  PMF_EXPECT_CRITICAL(added = pmf_bin_add(bin_of(bin), child.get()));
  EXPECT_FALSE(added);
  ASSERT_TRUE(pmf_bin_add(bin_of(bin), make_probe("twin", {}).get()));
  // Renamed while it is in no bin, so that it clashes with the "twin" the bin took one line above.
  pmf_object_set_name(PMF_OBJECT(twin.get()), "twin");
  PMF_EXPECT_CRITICAL(added = pmf_bin_add(bin_of(bin), twin.get()));
  EXPECT_FALSE(added);
  PMF_EXPECT_CRITICAL(added = pmf_bin_add(bin_of(bin), bin.get()));
  EXPECT_FALSE(added);
  ElementRef inner = make_bin("inner");
  ASSERT_TRUE(pmf_bin_add(bin_of(bin), inner.get()));
  // The bin already holds inner, so accepting this would close a circle of parents.
  PMF_EXPECT_CRITICAL(added = pmf_bin_add(bin_of(inner), bin.get()));
  EXPECT_FALSE(added);
  // The two are the probe named "twin" and inner; none of the four refused additions left anything
  // behind.
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(bin.get()), 2);
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(inner.get()), 0);
  EXPECT_EQ(PMF_OBJECT_PARENT(twin.get()), nullptr);

  // Removing what is not a child.
  gboolean removed = TRUE;
  PMF_EXPECT_CRITICAL(removed = pmf_bin_remove(bin_of(bin), child.get()));
  EXPECT_FALSE(removed);
  // The refused removal must also leave the child with the bin that really holds it.
  EXPECT_EQ(PMF_OBJECT_PARENT(child.get()), PMF_OBJECT(other.get()));
}

TEST(BinChildrenTest, AnnouncesAdditionsAndRemovals) {
  std::vector<std::string> events;  // outlives the bin, whose disposal removes children
  ElementRef bin = make_bin("bin");
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast; a
  // lambda object could not be cast that way.
  g_signal_connect(bin.get(), "element-added",
                   G_CALLBACK(+[](PmfBin *, PmfElement *element, gpointer data) {
                     static_cast<std::vector<std::string> *>(data)->push_back(name_of(element));
                   }),
                   &events);
  g_signal_connect(
      bin.get(), "element-removed", G_CALLBACK(+[](PmfBin *, PmfElement *element, gpointer data) {
        // The minus marks a removal, so a single list shows additions and removals in the order
        // they happened.
        static_cast<std::vector<std::string> *>(data)->push_back("-" + name_of(element));
      }),
      &events);

  ElementRef a = make_probe("a", {});
  ElementRef b = make_probe("b", {});
  pmf_bin_add_many(bin_of(bin), a.get(), b.get(), nullptr);
  pmf_bin_remove(bin_of(bin), a.get());
  // Child b is still inside at this point. Its removal is recorded only when the bin goes at the
  // end of the test, after this check.
  EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "-a"}));
}

TEST(BinChildrenTest, IsASinkWhileItHoldsOne) {
  ElementRef bin = make_bin("bin");
  ElementRef sink = make_probe("sink", {.sink = true});
  ElementRef other = make_probe("other", {});
  // Reads the flag anew at each call, since the bin sets and clears it as children come and go.
  auto is_sink = [&] { return PMF_OBJECT_FLAG_IS_SET(bin.get(), PMF_ELEMENT_IS_SINK); };

  pmf_bin_add(bin_of(bin), other.get());
  EXPECT_FALSE(is_sink());
  pmf_bin_add(bin_of(bin), sink.get());
  EXPECT_TRUE(is_sink());
  pmf_bin_remove(bin_of(bin), sink.get());
  EXPECT_FALSE(is_sink());
}

TEST(BinChildrenTest, RemovingAChildUnlinksItsPads) {
  ElementRef bin = make_bin("bin");
  ElementRef src = make(pmf::test::test_src_get_type(), "src");
  ElementRef sink = make(pmf::test::test_sink_get_type(), "sink");
  pmf_bin_add_many(bin_of(bin), src.get(), sink.get(), nullptr);
  link_chain({src.get(), sink.get()});

  pmf_bin_remove(bin_of(bin), sink.get());
  // Looked at from the side that stays in the bin: the source pad must have lost its peer although
  // only the sink was removed.
  pmf::ObjectRef<PmfPad> srcpad(kAdopt, pmf_element_get_static_pad(src.get(), "src"));
  EXPECT_FALSE(pmf_pad_is_linked(srcpad.get()));
}

TEST(BinLookupTest, FindsChildrenByNameInsideAndAbove) {
  ElementRef outer = make_bin("outer");
  ElementRef inner = make_bin("inner");
  ElementRef deep = make_probe("deep", {});
  ElementRef top = make_probe("top", {});
  pmf_bin_add(bin_of(inner), deep.get());
  pmf_bin_add_many(bin_of(outer), inner.get(), top.get(), nullptr);

  // recurse_up picks the lookup that goes on in the parent when the name is not found inside.
  // Asking inner for "top" gives null without it and the element with it.
  struct Case {
    PmfBin *bin;
    const gchar *name;
    bool recurse_up;
    PmfElement *expected;
  };
  const Case cases[] = {
      {bin_of(outer), "deep", false, deep.get()},  // inside a bin inside
      {bin_of(outer), "inner", false, inner.get()},
      {bin_of(inner), "top", false, nullptr},   // not inside
      {bin_of(inner), "top", true, top.get()},  // in the parent
      {bin_of(outer), "nowhere", true, nullptr},
  };
  for (const Case &c : cases) {
    ElementRef found(kAdopt, c.recurse_up ? pmf_bin_get_by_name_recurse_up(c.bin, c.name)
                                          : pmf_bin_get_by_name(c.bin, c.name));
    EXPECT_EQ(found.get(), c.expected) << c.name;
  }
}

// An interface for the look-up by interface, and an element type that implements it.
GType test_iface_get_type() {
  static gsize type = 0;
  // g_once_init_enter lets one caller register the type while others wait, and g_once_init_leave
  // publishes the id. Later calls just return the stored value, so the type is never registered
  // twice.
  if (g_once_init_enter(&type)) {
    GType id =
        g_type_register_static_simple(G_TYPE_INTERFACE, "PmfBinTestIface", sizeof(GTypeInterface),
                                      nullptr, 0, nullptr, GTypeFlags(0));
    g_once_init_leave(&type, id);
  }
  return type;
}

GType iface_element_get_type() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    GTypeQuery query;
    // The subtype adds no fields, so it takes its class and instance sizes from the bin type.
    // GObject refuses a type whose structures are smaller than its parent's.
    g_type_query(PMF_TYPE_BIN, &query);
    GType id = g_type_register_static_simple(PMF_TYPE_BIN, "PmfBinTestIfaceBin", query.class_size,
                                             nullptr, query.instance_size, nullptr, GTypeFlags(0));
    // No init, finalize or data is needed: the interface has no methods, and elements only have to
    // conform to it.
    const GInterfaceInfo info = {nullptr, nullptr, nullptr};
    g_type_add_interface_static(id, test_iface_get_type(), &info);
    g_once_init_leave(&type, id);
  }
  return type;
}

TEST(BinLookupTest, FindsElementsByInterface) {
  ElementRef outer = make_bin("outer");
  ElementRef inner = make_bin("inner");
  ElementRef first = make(iface_element_get_type(), "first");
  ElementRef second = make(iface_element_get_type(), "second");
  pmf_bin_add(bin_of(inner), second.get());
  pmf_bin_add_many(bin_of(outer), make_probe("plain", {}).get(), first.get(), inner.get(), nullptr);

  ElementRef found(kAdopt, pmf_bin_get_by_interface(bin_of(inner), test_iface_get_type()));
  EXPECT_EQ(found.get(), second.get());
  // This walk also goes into inner, since "second" is there and not among outer's own children;
  // "plain" does not implement the interface and is left out.
  std::vector<std::string> all =
      names(pmf_bin_iterate_all_by_interface(bin_of(outer), test_iface_get_type()));
  // The order of the walk does not matter here, so the names are sorted before the comparison.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"first", "second"}));
  // GTypePlugin is an interface that inner's only child does not implement, so the lookup has to
  // come back empty.
  ElementRef none(kAdopt, pmf_bin_get_by_interface(bin_of(inner), G_TYPE_TYPE_PLUGIN));
  EXPECT_EQ(none.get(), nullptr);
}

TEST(BinIterateTest, WalksChildrenSinksSourcesAndEverythingInside) {
  ElementRef bin = make_bin("bin");
  ElementRef inner = make_bin("inner");
  // The sink inside makes inner count as a sink as well, which is why it appears in the sinks walk
  // below.
  pmf_bin_add(bin_of(inner), make_probe("deep_sink", {.sink = true}).get());
  ElementRef src = make(pmf::test::test_src_get_type(), "src");
  ElementRef filter = make(pmf::test::test_filter_get_type(), "filter");
  ElementRef sink = make(pmf::test::test_sink_get_type(), "sink");
  // Added as src, filter, sink, inner; the plain walk below gives exactly the reverse.
  pmf_bin_add_many(bin_of(bin), src.get(), filter.get(), sink.get(), inner.get(), nullptr);

  // Newest first; a bin is followed by what is inside it.
  EXPECT_EQ(names(pmf_bin_iterate_elements(bin_of(bin))),
            (std::vector<std::string>{"inner", "sink", "filter", "src"}));
  EXPECT_EQ(names(pmf_bin_iterate_recurse(bin_of(bin))),
            (std::vector<std::string>{"inner", "deep_sink", "sink", "filter", "src"}));
  // deep_sink is missing on purpose: the walk over sinks stays with the bin's own children, and
  // inner stands for what it holds.
  EXPECT_EQ(names(pmf_bin_iterate_sinks(bin_of(bin))), (std::vector<std::string>{"inner", "sink"}));
  // Sources: flagged, or without sink pads (the inner bin has none).
  EXPECT_EQ(names(pmf_bin_iterate_sources(bin_of(bin))),
            (std::vector<std::string>{"inner", "src"}));
}

TEST(BinIterateTest, AnswersResyncWhenChildrenChangeDuringTheWalk) {
  for (auto iterate : {pmf_bin_iterate_elements, pmf_bin_iterate_sorted}) {
    ElementRef bin = make_bin("bin");
    pmf_bin_add(bin_of(bin), make_probe("a", {}).get());
    PmfIterator *it = iterate(bin_of(bin));
    // The children change after the iterator was made, so its very first step has to answer RESYNC
    // instead of handing out an item.
    pmf_bin_add(bin_of(bin), make_probe("b", {}).get());
    gpointer item = nullptr;
    EXPECT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_RESYNC);
    pmf_iterator_resync(it);
    // names takes the iterator over and frees it, so it is not freed again here.
    std::vector<std::string> seen = names(it);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  }
}

TEST(BinIterateTest, SortsSinksFirstThenUpstream) {
  struct Case {
    const gchar *name;
    std::vector<const gchar *> add_order;
  };
  // The same chain, added in different orders, always sorts the same.
  const Case cases[] = {
      {"in stream order", {"src", "filter1", "filter2", "sink"}},
      {"in reverse order", {"sink", "filter2", "filter1", "src"}},
      {"mixed", {"filter2", "src", "sink", "filter1"}},
  };
  for (const Case &c : cases) {
    ElementRef bin = make_bin("bin");
    for (const gchar *name : c.add_order) {
      // The name decides the type: "src" and "sink" get their own, and the two filter names fall
      // through to the filter.
      GType type = g_str_equal(name, "src")    ? pmf::test::test_src_get_type()
                   : g_str_equal(name, "sink") ? pmf::test::test_sink_get_type()
                                               : pmf::test::test_filter_get_type();
      // The temporary reference goes at the end of this statement and the bin keeps the child
      // alive, which is why the children are looked up by name afterwards.
      pmf_bin_add(bin_of(bin), make(type, name).get());
    }
    auto child = [&](const gchar *name) {
      return ElementRef(kAdopt, pmf_bin_get_by_name(bin_of(bin), name));
    };
    // The references returned by child are temporaries that last until the whole call is over,
    // long enough for link_chain to work with the raw pointers.
    link_chain(
        {child("src").get(), child("filter1").get(), child("filter2").get(), child("sink").get()});
    // Links decide the order, not insertion. In the "mixed" case filter2 is added first, yet sink
    // comes out first and src last.
    EXPECT_EQ(names(pmf_bin_iterate_sorted(bin_of(bin))),
              (std::vector<std::string>{"sink", "filter2", "filter1", "src"}))
        << c.name;
  }
}

TEST(BinIterateTest, SortsThroughBinsAndBranches) {
  // src ! tee, tee ! sink1, tee ! (bin: filter ! sink2) ; the bin counts as one element.
  ElementRef bin = make_bin("bin");
  ElementRef inner = make_bin("inner");
  ElementRef src = make(pmf::test::test_src_get_type(), "src");
  ElementRef tee = make(pmf::test::test_tee_get_type(), "tee");
  ElementRef sink1 = make(pmf::test::test_sink_get_type(), "sink1");
  ElementRef filter = make(pmf::test::test_filter_get_type(), "filter");
  ElementRef sink2 = make(pmf::test::test_sink_get_type(), "sink2");
  pmf_bin_add_many(bin_of(inner), filter.get(), sink2.get(), nullptr);
  pmf_bin_add_many(bin_of(bin), src.get(), inner.get(), tee.get(), sink1.get(), nullptr);
  link_chain({src.get(), tee.get()});
  ASSERT_TRUE(pmf_element_link_pads(tee.get(), nullptr, sink1.get(), "sink"));
  // This link crosses the border of inner and ends at a child of it. To sort its own children, the
  // outer bin has to count the link as one from tee to inner.
  ASSERT_TRUE(pmf_element_link_pads(tee.get(), nullptr, filter.get(), "sink"));
  link_chain({filter.get(), sink2.get()});

  std::vector<std::string> order = names(pmf_bin_iterate_sorted(bin_of(bin)));
  // No link orders sink1 and inner relative to each other, so the test compares positions instead
  // of expecting one fixed list.
  auto position = [&](const std::string &name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  // An absent name gets the position past the end. Without this check a missing "src" would still
  // pass the last comparison, as anything found lies before the end.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_LT(position("sink1"), position("tee"));
  EXPECT_LT(position("inner"), position("tee"));
  EXPECT_LT(position("tee"), position("src"));
  EXPECT_EQ(names(pmf_bin_iterate_sorted(bin_of(inner))),
            (std::vector<std::string>{"sink2", "filter"}));
}

TEST(BinIterateTest, SortsALoopWithoutLosingAnyone) {
  ElementRef bin = make_bin("bin");
  ElementRef tee = make(pmf::test::test_tee_get_type(), "tee");
  ElementRef filter = make(pmf::test::test_filter_get_type(), "filter");
  pmf_bin_add_many(bin_of(bin), tee.get(), filter.get(), nullptr);
  ASSERT_TRUE(pmf_element_link_pads(tee.get(), nullptr, filter.get(), "sink"));
  // Closes the circle: tee feeds filter and filter feeds tee, so neither is a last element from
  // which the sort could start.
  ASSERT_TRUE(pmf_element_link_pads(filter.get(), "src", tee.get(), "sink"));

  std::vector<std::string> order = names(pmf_bin_iterate_sorted(bin_of(bin)));
  // A loop has no right order; what counts is that both elements appear, and each just once.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"filter", "tee"}));
}

TEST(BinIterateTest, FindsAnUnlinkedPadOfEitherDirection) {
  ElementRef bin = make_bin("bin");
  ElementRef src = make(pmf::test::test_src_get_type(), "src");
  ElementRef filter = make(pmf::test::test_filter_get_type(), "filter");
  pmf_bin_add_many(bin_of(bin), src.get(), filter.get(), nullptr);
  link_chain({src.get(), filter.get()});

  pmf::ObjectRef<PmfPad> srcpad(kAdopt, pmf_bin_find_unlinked_pad(bin_of(bin), PMF_PAD_SRC));
  ASSERT_TRUE(srcpad);
  // The source pad of src is taken by the link, which leaves the filter's as the free one.
  EXPECT_EQ(PMF_OBJECT_PARENT(srcpad.get()), PMF_OBJECT(filter.get()));
  pmf::ObjectRef<PmfPad> sinkpad(kAdopt, pmf_bin_find_unlinked_pad(bin_of(bin), PMF_PAD_SINK));
  // The filter's sink pad is linked and src offers none, so the search has to return null.
  EXPECT_FALSE(sinkpad);
}

TEST(BinMessageTest, PassesChildMessagesUpWithTheirOwnSource) {
  BinWithBus top;
  ElementRef inner = make_bin("inner");
  ElementRef deep = make_probe("deep", {});
  pmf_bin_add(bin_of(inner), deep.get());
  pmf_bin_add(bin_of(top.bin), inner.get());

  pmf_element_post_message(deep.get(), pmf_message_new_element(PMF_OBJECT(deep.get()),
                                                               pmf_structure_new_empty("hello")));
  GError *error = g_error_new_literal(PMF_STREAM_ERROR, PMF_STREAM_ERROR_FAILED, "broken");
  pmf_element_post_message(deep.get(), pmf_message_new_error(PMF_OBJECT(deep.get()), error, "dbg"));
  // The message does not take over the error, so it is freed here after the post.
  g_error_free(error);
  pmf_element_post_message(deep.get(), pmf_message_new_state_dirty(PMF_OBJECT(deep.get())));

  std::vector<MessageRef> messages = top.take_messages();
  // Three messages were posted and two arrive: the bins do not pass the state-dirty one on.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(PMF_MESSAGE_TYPE(messages[0].get()), PMF_MESSAGE_ELEMENT);
  EXPECT_EQ(PMF_MESSAGE_TYPE(messages[1].get()), PMF_MESSAGE_ERROR);
  for (const MessageRef &message : messages) {
    // The source is still deep, although the message went through inner and the outer bin on its
    // way to the bus.
    EXPECT_EQ(PMF_MESSAGE_SRC(message.get()), PMF_OBJECT(deep.get()));
  }
}

// A child can be posting while its bin is let go (the bin removes it and is freed): what it
// posts then reaches a bin that is still whole, or none at all.
TEST(BinMessageTest, ChildPostingWhileItsBinIsLetGo) {
  // The outcome depends on where the poster happens to be when the bin goes, so many rounds are
  // run to meet different moments.
  for (int round = 0; round < 200; ++round) {
    ElementRef bin = make_bin("bin");
    ElementRef child = make_probe("child", {});
    pmf_bin_add(bin_of(bin), child.get());
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      while (!stop.load()) {
        pmf_element_post_message(
            child.get(),
            pmf_message_new_element(PMF_OBJECT(child.get()), pmf_structure_new_empty("hello")));
        posted.fetch_add(1);
      }
    });
    // Two posts show that the poster is inside its loop, so the bin is let go while posting goes
    // on and not before it starts.
    while (posted.load() < 2)
      std::this_thread::yield();
    // Gives up the test's reference with the poster still running. The child survives because its
    // ElementRef is kept.
    bin.reset();
    stop.store(true);
    // The poster uses child, posted and stop by reference, so it must have ended before they go
    // out of scope at the end of the round.
    poster.join();
    EXPECT_EQ(PMF_OBJECT_PARENT(child.get()), nullptr);
  }
}

TEST(BinMessageTest, PostsEndOfStreamOnceEverySinkHasOne) {
  BinWithBus top;
  ElementRef sink1 = make_probe("sink1", {.sink = true});
  ElementRef sink2 = make_probe("sink2", {.sink = true});
  ElementRef other = make_probe("other", {});
  pmf_bin_add_many(bin_of(top.bin), sink1.get(), sink2.get(), other.get(), nullptr);
  auto eos_from = [](const ElementRef &element) {
    pmf_element_post_message(element.get(), pmf_message_new_eos(PMF_OBJECT(element.get())));
  };
  // Drains the bus at each call, so the result counts only end-of-stream messages since the
  // previous call. It also checks that these come from the bin itself, not from a sink.
  auto eos_count = [&top] {
    int count = 0;
    for (const MessageRef &message : top.take_messages()) {
      if (PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_EOS) {
        EXPECT_EQ(PMF_MESSAGE_SRC(message.get()), PMF_OBJECT(top.bin.get()));
        ++count;
      }
    }
    return count;
  };

  eos_from(sink1);
  eos_from(sink1);  // the same sink again does not count twice
  eos_from(other);  // not a sink
  EXPECT_EQ(eos_count(), 0);
  eos_from(sink2);
  EXPECT_EQ(eos_count(), 1);
  eos_from(sink2);
  // The bin has already announced the end, and a repeat from a sink that had finished does not
  // make it do so again.
  EXPECT_EQ(eos_count(), 0);

  // A sink that prerolls again (a flush) must reach the end again.
  pmf_element_set_state(top.bin.get(), PMF_STATE_PAUSED);
  // Throws away whatever the state change posted, so the counts below start from an empty bus.
  top.take_messages();
  // The pair of async-start and async-done plays the part of sink1 losing its preroll and getting
  // it back, which makes the bin forget that sink1 had ended.
  pmf_element_post_message(sink1.get(), pmf_message_new_async_start(PMF_OBJECT(sink1.get()), TRUE));
  pmf_element_post_message(sink1.get(), pmf_message_new_async_done(PMF_OBJECT(sink1.get())));
  eos_from(sink2);
  // The earlier end of sink1 no longer counts, so sink2 alone is not enough until sink1 posts
  // again.
  EXPECT_EQ(eos_count(), 0);
  eos_from(sink1);
  EXPECT_EQ(eos_count(), 1);
  pmf_element_set_state(top.bin.get(), PMF_STATE_NULL);
}

TEST(BinMessageTest, RemovingTheLastUnfinishedSinkEndsTheStream) {
  BinWithBus top;
  ElementRef done = make_probe("done", {.sink = true});
  ElementRef stuck = make_probe("stuck", {.sink = true});
  pmf_bin_add_many(bin_of(top.bin), done.get(), stuck.get(), nullptr);
  pmf_element_post_message(done.get(), pmf_message_new_eos(PMF_OBJECT(done.get())));
  // Clears the bus so that the single message expected below can only stem from the removal.
  top.take_messages();

  // done has ended already and stuck is the one sink still awaited. With it gone the remaining
  // sinks are all at their end, so the removal itself has to trigger the message.
  pmf_bin_remove(bin_of(top.bin), stuck.get());
  std::vector<MessageRef> messages = top.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(PMF_MESSAGE_TYPE(messages[0].get()), PMF_MESSAGE_EOS);
}

TEST(BinMessageTest, SegmentIsDoneOnceEveryChildThatStartedOneIsDone) {
  BinWithBus top;
  ElementRef a = make_probe("a", {});
  ElementRef b = make_probe("b", {});
  pmf_bin_add_many(bin_of(top.bin), a.get(), b.get(), nullptr);
  auto post = [](const ElementRef &element, PmfMessage *message) {
    pmf_element_post_message(element.get(), message);
  };

  post(a, pmf_message_new_segment_start(PMF_OBJECT(a.get()), PMF_FORMAT_TIME, 5));
  post(b, pmf_message_new_segment_start(PMF_OBJECT(b.get()), PMF_FORMAT_TIME, 7));
  // Two children started a segment and only a has finished, so the bin must not report the segment
  // as done yet.
  post(a, pmf_message_new_segment_done(PMF_OBJECT(a.get()), PMF_FORMAT_TIME, 10));
  std::vector<MessageRef> messages = top.take_messages();
  ASSERT_EQ(messages.size(), 1u);  // the bin's segment starts with the first child's
  EXPECT_EQ(PMF_MESSAGE_TYPE(messages[0].get()), PMF_MESSAGE_SEGMENT_START);
  EXPECT_EQ(PMF_MESSAGE_SRC(messages[0].get()), PMF_OBJECT(top.bin.get()));

  post(b, pmf_message_new_segment_done(PMF_OBJECT(b.get()), PMF_FORMAT_TIME, 12));
  messages = top.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  PmfFormat format;
  gint64 position;
  pmf_message_parse_segment_done(messages[0].get(), &format, &position);
  EXPECT_EQ(PMF_MESSAGE_SRC(messages[0].get()), PMF_OBJECT(top.bin.get()));
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  // The 12 comes from b, whose message completed the set; the 10 that a reported earlier is not
  // passed on.
  EXPECT_EQ(position, 12);
}

TEST(BinMessageTest, MessageForwardWrapsWhatTheBinKeeps) {
  BinWithBus top;
  g_object_set(top.bin.get(), "message-forward", TRUE, nullptr);
  ElementRef sink = make_probe("sink", {.sink = true});
  pmf_bin_add(bin_of(top.bin), sink.get());
  pmf_element_post_message(sink.get(), pmf_message_new_eos(PMF_OBJECT(sink.get())));

  std::vector<MessageRef> messages = top.take_messages();
  // One message wraps the sink's end of stream, and the other is the bin's own, posted because its
  // only sink has finished. Without the property the first would not be there.
  ASSERT_EQ(messages.size(), 2u);
  const PmfStructure *structure = pmf_message_get_structure(messages[0].get());
  ASSERT_TRUE(structure != nullptr);
  EXPECT_TRUE(pmf_structure_has_name(structure, "PmfBinForwarded"));
  const GValue *value = pmf_structure_get_value(structure, "message");
  ASSERT_TRUE(value != nullptr);
  // The pointer is borrowed from the structure inside messages[0], so it holds only while that
  // vector does.
  auto *forwarded = reinterpret_cast<PmfMessage *>(pmf_value_get_mini_object(value));
  EXPECT_EQ(PMF_MESSAGE_TYPE(forwarded), PMF_MESSAGE_EOS);
  EXPECT_EQ(PMF_MESSAGE_SRC(forwarded), PMF_OBJECT(sink.get()));
  EXPECT_EQ(PMF_MESSAGE_TYPE(messages[1].get()), PMF_MESSAGE_EOS);  // the bin's own
}

TEST(BinQueryTest, CombinesTheSinksAnswers) {
  struct Case {
    const gchar *name;
    std::vector<pmf::test::ProbeSettings> sinks;
    bool answered;
    gboolean live;
    PmfClockTime min, max;
  };
  constexpr PmfClockTime kNone = PMF_CLOCK_TIME_NONE;
  auto latency = [](gboolean live, PmfClockTime min, PmfClockTime max) {
    return pmf::test::ProbeSettings{.sink = true,
                                    .answers_latency = true,
                                    .live = live,
                                    .min_latency = min,
                                    .max_latency = max};
  };
  // In the third case the live sinks give 10 to 100 and 30 to 50, so the minimum is max(10, 30) =
  // 30 and the maximum min(100, 50) = 50. The sink that is not live is left out; counting it would
  // raise the minimum to 90. With no live sink at all the answer is 0 and no limit, whatever the
  // sink itself said.
  const Case cases[] = {
      {"no sink answers", {{.sink = true}}, false, FALSE, 0, 0},
      {"not live", {latency(FALSE, 5, 9)}, true, FALSE, 0, kNone},
      {"largest minimum, smallest maximum",
       {latency(TRUE, 10, 100), latency(TRUE, 30, 50), latency(FALSE, 90, 95)},
       true,
       TRUE,
       30,
       50},
      {"unlimited maximum",
       {latency(TRUE, 10, kNone), latency(TRUE, 20, kNone)},
       true,
       TRUE,
       20,
       kNone},
  };
  for (const Case &c : cases) {
    ElementRef bin = make_bin("bin");
    for (const pmf::test::ProbeSettings &settings : c.sinks)
      pmf_bin_add(bin_of(bin), make_probe(nullptr, settings).get());
    pmf::MiniObjectRef<PmfQuery> query(kAdopt, pmf_query_new_latency());
    EXPECT_EQ(pmf_element_query(bin.get(), query.get()), c.answered) << c.name;
    // An unanswered query holds no result to parse, so the other expected values of that row go
    // unused.
    if (!c.answered)
      continue;
    gboolean live;
    PmfClockTime min, max;
    pmf_query_parse_latency(query.get(), &live, &min, &max);
    EXPECT_EQ(live, c.live) << c.name;
    EXPECT_EQ(min, c.min) << c.name;
    EXPECT_EQ(max, c.max) << c.name;
  }

  // The sinks have durations 5 and 9, and a third sets none. The bin answers with the longest, 9,
  // and the third sink does not spoil the answer.
  ElementRef bin = make_bin("bin");
  pmf_bin_add_many(bin_of(bin), make_probe(nullptr, {.sink = true, .duration = 5}).get(),
                   make_probe(nullptr, {.sink = true, .duration = 9}).get(),
                   make_probe(nullptr, {.sink = true}).get(), nullptr);
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = 0;
  ASSERT_TRUE(pmf_element_query_duration(bin.get(), &format, &duration));
  EXPECT_EQ(duration, 9);
}

TEST(BinEventTest, SendsUpstreamEventsToSinksAndDownstreamEventsToSources) {
  ElementRef bin = make_bin("bin");
  ElementRef sink = make_probe("sink", {.sink = true});
  ElementRef source = make_probe("source", {.source = true});
  pmf_bin_add_many(bin_of(bin), sink.get(), source.get(), nullptr);

  EXPECT_TRUE(pmf_element_send_event(bin.get(), pmf_event_new_latency(7)));
  EXPECT_TRUE(pmf_element_send_event(bin.get(), pmf_event_new_eos()));
  // (A sink without sink pads counts as a source too.)
  std::vector<pmf::test::ProbeEvent> to_sink = pmf::test::probe_events(sink.get());
  std::vector<pmf::test::ProbeEvent> to_source = pmf::test::probe_events(source.get());
  // Only the first event of the sink is compared, because it also gets the end of stream as a
  // source; the real source must have received that one event and no latency.
  ASSERT_FALSE(to_sink.empty());
  EXPECT_EQ(to_sink[0].type, PMF_EVENT_LATENCY);
  ASSERT_EQ(to_source.size(), 1u);
  EXPECT_EQ(to_source[0].type, PMF_EVENT_EOS);

  ElementRef empty = make_bin("empty");
  // A bin without children has nobody to take the event, so sending it has to report failure.
  EXPECT_FALSE(pmf_element_send_event(empty.get(), pmf_event_new_eos()));
}

TEST(BinLatencyTest, ConfiguresLiveSinksWithTheLargestMinimum) {
  BinWithBus top;
  ElementRef fast = make_probe(
      "fast",
      {.sink = true, .answers_latency = true, .live = TRUE, .min_latency = 10, .max_latency = 40});
  ElementRef slow = make_probe("slow", {.sink = true,
                                        .answers_latency = true,
                                        .live = TRUE,
                                        .min_latency = 30,
                                        .max_latency = PMF_CLOCK_TIME_NONE});
  pmf_bin_add_many(bin_of(top.bin), fast.get(), slow.get(), nullptr);

  EXPECT_TRUE(pmf_bin_recalculate_latency(bin_of(top.bin)));
  // The largest minimum, max(10, 30) = 30, goes to both sinks, even to fast, whose own minimum is
  // only 10.
  for (const ElementRef &sink : {fast, slow}) {
    std::vector<pmf::test::ProbeEvent> events = pmf::test::probe_events(sink.get());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PMF_EVENT_LATENCY);
    EXPECT_EQ(events[0].latency, 30u);
  }
  // The 30 stays below the smallest maximum, 40 from fast, so there is nothing to warn about.
  EXPECT_TRUE(top.take_messages().empty());
}

TEST(BinLatencyTest, WarnsWhenNoSinkCanBufferTheLatency) {
  BinWithBus top;
  // The probes are temporaries that go at the end of this statement; from then on only the bin
  // holds them.
  pmf_bin_add_many(bin_of(top.bin),
                   make_probe("a", {.sink = true,
                                    .answers_latency = true,
                                    .live = TRUE,
                                    .min_latency = 50,
                                    .max_latency = 60})
                       .get(),
                   make_probe("b", {.sink = true,
                                    .answers_latency = true,
                                    .live = TRUE,
                                    .min_latency = 10,
                                    .max_latency = 20})
                       .get(),
                   nullptr);

  // Sink a asks for at least 50 while sink b can hold at most 20. As 50 is more than 20, no single
  // latency suits both, and the bin posts a warning.
  pmf_bin_recalculate_latency(bin_of(top.bin));
  std::vector<MessageRef> messages = top.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(PMF_MESSAGE_TYPE(messages[0].get()), PMF_MESSAGE_WARNING);
}

}  // namespace
