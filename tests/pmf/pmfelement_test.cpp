// Elements: class details and pad templates (inherited and replaced), adding and removing
// pads with their signals, iterators and their resync, request pads, the link helpers,
// events, queries and tags sent through the defaults, messages with the error macros,
// clock, times and flags.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::test::make_test_element;
using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

// A tee subclass that brings its own "sink" template and details.
PmfStaticPadTemplate child_sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("test/child"));

// GObject starts a subclass's class structure as a copy of its parent's, and this function then
// runs on that copy. The template has the same name as one the tee already has, so it should
// replace that entry and not add a third.
void child_class_init(gpointer klass, gpointer) {
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &child_sink_template);
  pmf_element_class_set_details_simple(element_class, "Child tee", "Generic/Test/Child",
                                       "Inherits the tee", "Someone else");
}

// Building on the tee's type is what lets the subclass inherit the "src%d" template that
// child_class_init leaves alone.
GType test_tee_child_get_type() {
  return pmf::test::register_test_subclass(pmf::test::test_tee_get_type(), "PmfTestTeeChild",
                                           child_class_init);
}

// The returned string is a copy, made before the GCharPtr frees the text it holds.
std::string caps_string(PmfPadTemplate *templ) {
  pmf::GCharPtr text(pmf_caps_to_string(pmf_pad_template_get_caps(templ)));
  return text.get();
}

// Reads the iterator up to the first answer that is not OK, but does not free it. A RESYNC ends
// the loop just as the end of the list does, so an outdated iterator must be resynced first or
// names will be missing without any error. Each item comes with a reference, which the PadRef
// releases.
std::vector<std::string> names_of(PmfIterator *it) {
  std::vector<std::string> names;
  gpointer item = nullptr;
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK) {
    PadRef pad(pmf::kAdopt, PMF_PAD(item));
    names.emplace_back(PMF_PAD_NAME(pad.get()));
  }
  return names;
}

TEST(ElementClassTest, DetailsAndTemplatesAreInheritedAndReplacedPerClass) {
  // g_type_class_ref creates a class on first use and runs its init functions, so details and
  // templates can be read without making an element. The references are given back at the end.
  auto *tee_class =
      static_cast<PmfElementClass *>(g_type_class_ref(pmf::test::test_tee_get_type()));
  auto *child_class = static_cast<PmfElementClass *>(g_type_class_ref(test_tee_child_get_type()));

  EXPECT_STREQ(tee_class->details.longname, "Test tee");
  EXPECT_STREQ(tee_class->details.klass, "Generic/Test");
  EXPECT_STREQ(child_class->details.longname, "Child tee");
  EXPECT_STREQ(child_class->details.author, "Someone else");

  // The lookup goes by the template's literal name, "src%d", not by the name of a pad made from it
  // such as "src0".
  PmfPadTemplate *request = pmf_element_class_get_pad_template(tee_class, "src%d");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(request), PMF_PAD_REQUEST);
  EXPECT_EQ(PMF_PAD_TEMPLATE_DIRECTION(request), PMF_PAD_SRC);
  EXPECT_EQ(pmf_element_class_get_pad_template(tee_class, "nothing"), nullptr);
  // The two are "sink" and "src%d"; this is the count against which the subclass is compared
  // below.
  EXPECT_EQ(g_list_length(pmf_element_class_get_pad_template_list(tee_class)), 2u);

  // The child keeps the inherited request template and replaces "sink" for itself only.
  EXPECT_EQ(pmf_element_class_get_pad_template(child_class, "src%d"), request);
  // Still two: the inherited "src%d" and the replaced "sink". Appending without replacing would
  // give three here.
  EXPECT_EQ(g_list_length(pmf_element_class_get_pad_template_list(child_class)), 2u);
  EXPECT_EQ(caps_string(pmf_element_class_get_pad_template(child_class, "sink")), "test/child");
  // Looks at the parent after the subclass has been set up: had the replacement written into a
  // list shared by both classes, the tee would now say "test/child".
  EXPECT_EQ(caps_string(pmf_element_class_get_pad_template(tee_class, "sink")), "ANY");

  g_type_class_unref(child_class);
  g_type_class_unref(tee_class);
}

// Follows one pad through its life on a tee: added, offered again where it must be refused,
// linked, then removed. The vector collects the names from both signals, so it also shows that
// refused calls emitted nothing.
TEST(ElementPadsTest, AddAndRemoveEmitSignalsAndKeepTheListsInStep) {
  // The signal handlers keep plain pointers to these two locals. Declared ahead of the element,
  // they are destroyed after it.
  std::vector<std::string> seen;
  bool no_more = false;
  ElementRef element(pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), "tee"));
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. It
  // works only because the lambda captures nothing; the vector comes in as user data.
  auto record = +[](PmfElement *, PmfPad *pad, gpointer data) {
    static_cast<std::vector<std::string> *>(data)->push_back(PMF_PAD_NAME(pad));
  };
  g_signal_connect(element.get(), "pad-added", G_CALLBACK(record), &seen);
  g_signal_connect(element.get(), "pad-removed", G_CALLBACK(record), &seen);
  g_signal_connect(element.get(), "no-more-pads", G_CALLBACK(+[](PmfElement *, gpointer data) {
                     *static_cast<bool *>(data) = true;
                   }),
                   &no_more);

  // A new pad is floating and the element takes it over when it is added. From then on this raw
  // pointer is borrowed from the element, until a reference of the test's own is taken further
  // down.
  PmfPad *pad = pmf_pad_new("extra", PMF_PAD_SRC);
  ASSERT_TRUE(pmf_element_add_pad(element.get(), pad));
  EXPECT_EQ(PMF_OBJECT_PARENT(pad), PMF_OBJECT(element.get()));
  // The tee starts with its "sink" pad, so "extra" makes two pads in total and the first source
  // pad.
  EXPECT_EQ(element->numpads, 2);
  EXPECT_EQ(element->numsrcpads, 1);
  EXPECT_EQ(element->numsinkpads, 1);

  // A second pad of that name, and a pad that has a parent, are refused.
  PmfPad *twin = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("extra", PMF_PAD_SINK)));
  // The twin has the other direction, which shows that names must be unique over the whole element
  // and not just among its source or sink pads. It was sunk beforehand, so the test owns it and
  // can release it after the refusal.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_element_add_pad(element.get(), twin)));
  ElementRef other(pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), "other"));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_element_add_pad(other.get(), pad)));
  // The other element is not the pad's parent, so it may not remove it either.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_element_remove_pad(other.get(), pad)));
  pmf_object_unref(twin);

  // Removing unlinks the pad and drops the element's reference.
  PadRef peer(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new("peer", PMF_PAD_SINK))));
  ASSERT_EQ(pmf_pad_link(pad, peer.get()), PMF_PAD_LINK_OK);
  // Without this reference the pad would be freed by the removal, and the checks after it would
  // read freed memory.
  PadRef keep(pmf::kNewRef, pad);
  ASSERT_TRUE(pmf_element_remove_pad(element.get(), pad));
  EXPECT_EQ(PMF_OBJECT_PARENT(pad), nullptr);
  EXPECT_FALSE(pmf_pad_is_linked(peer.get()));
  // The one reference left is the test's own, so neither the element nor the former link still
  // holds the pad.
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(pad), 1);
  EXPECT_EQ(element->numpads, 1);
  EXPECT_EQ(element->numsrcpads, 0);

  pmf_element_no_more_pads(element.get());
  EXPECT_TRUE(no_more);
  // One entry is from "pad-added" and one from "pad-removed". The refused twin is also called
  // "extra" and would have shown up as a third.
  EXPECT_EQ(seen, (std::vector<std::string>{"extra", "extra"}));
  g_signal_handlers_disconnect_by_data(element.get(), &seen);
}

TEST(ElementPadsTest, IteratorsAnswerResyncWhenPadsChange) {
  ElementRef tee(pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), nullptr));
  // Gives the tee a first source pad, "src0", before the iterators are made, so that the source
  // iterator has something to return.
  PadRef first(pmf::kAdopt, pmf_element_get_request_pad(tee.get(), "src%d"));

  PmfIterator *all = pmf_element_iterate_pads(tee.get());
  PmfIterator *src = pmf_element_iterate_src_pads(tee.get());
  PmfIterator *sink = pmf_element_iterate_sink_pads(tee.get());
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(src, &item), PMF_ITERATOR_OK);
  // The iterator hands out a reference with each item, and here no PadRef takes it over.
  pmf_object_unref(item);

  // Changes the pad list while the three iterators are open, which makes them out of date.
  PadRef second(pmf::kAdopt, pmf_element_get_request_pad(tee.get(), "src%d"));
  EXPECT_EQ(pmf_iterator_next(src, &item), PMF_ITERATOR_RESYNC);
  // This iterator has not returned anything yet and must still answer RESYNC: what counts is a
  // change since it was created, not how far it has been read.
  EXPECT_EQ(pmf_iterator_next(all, &item), PMF_ITERATOR_RESYNC);
  // A resync also starts again from the front: "src0" was already read from this iterator and is
  // listed once more below.
  pmf_iterator_resync(src);
  pmf_iterator_resync(all);
  // Resynced before it is read, because names_of would take a RESYNC for the end of the list and
  // return nothing.
  pmf_iterator_resync(sink);
  EXPECT_EQ(names_of(src), (std::vector<std::string>{"src0", "src1"}));
  EXPECT_EQ(names_of(all), (std::vector<std::string>{"sink", "src0", "src1"}));
  EXPECT_EQ(names_of(sink), (std::vector<std::string>{"sink"}));

  // Removing a pad outdates the iterators as adding one does. The PadRef keeps the released pad
  // alive until the end of the test.
  pmf_element_release_request_pad(tee.get(), second.get());
  EXPECT_EQ(pmf_iterator_next(src, &item), PMF_ITERATOR_RESYNC);
  pmf_iterator_free(all);
  pmf_iterator_free(src);
  pmf_iterator_free(sink);
}

TEST(ElementPadsTest, RequestAndStaticPadsByName) {
  ElementRef tee(pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), nullptr));
  struct Case {
    const gchar *asked;
    const gchar *made;  // NULL: no pad
  };
  // The cases run in order on one tee, so the results build on each other. The two "src%d"
  // requests get the next free numbers, 0 and 1. "src7" and "src-3" are names that "%d" could
  // produce and are used as they stand. "srcx" and "src" have no number, and the last two match no
  // request template.
  const Case cases[] = {
      {"src%d", "src0"}, {"src%d", "src1"}, {"src7", "src7"},   {"src-3", "src-3"},
      {"srcx", nullptr}, {"src", nullptr},  {"sink5", nullptr}, {"other%d", nullptr},
  };
  std::vector<PadRef> made;
  for (const Case &c : cases) {
    // A refused request returns null, which gives an empty PadRef that tests as false.
    PadRef pad(pmf::kAdopt, pmf_element_get_request_pad(tee.get(), c.asked));
    if (!c.made) {
      EXPECT_FALSE(pad) << c.asked;
      continue;
    }
    ASSERT_TRUE(pad) << c.asked;
    EXPECT_STREQ(PMF_PAD_NAME(pad.get()), c.made);
    EXPECT_EQ(PMF_OBJECT_PARENT(pad.get()), PMF_OBJECT(tee.get()));
    // Moves the reference into the vector, so the pads can be looked up and released after the
    // loop.
    made.push_back(std::move(pad));
  }

  PadRef sink(pmf::kAdopt, pmf_element_get_static_pad(tee.get(), "sink"));
  EXPECT_TRUE(sink);
  PadRef found(pmf::kAdopt, pmf_element_get_static_pad(tee.get(), "src7"));
  // Index 2 is "src7", the third case that made a pad. A reordering of the table has to be
  // followed here.
  EXPECT_EQ(found.get(), made[2].get());
  EXPECT_EQ(pmf_element_get_static_pad(tee.get(), "none"), nullptr);

  for (PadRef &pad : made)
    pmf_element_release_request_pad(tee.get(), pad.get());
  // The vector still holds references to the four pads, so this shows that releasing takes a pad
  // off the element even while somebody else keeps it alive.
  EXPECT_EQ(tee->numsrcpads, 0);
  // "sink" comes from an always template and was never requested, so releasing it counts as a
  // programming error and is reported as a critical.
  PMF_EXPECT_CRITICAL(pmf_element_release_request_pad(tee.get(), sink.get()));
}

// Builds one chain, src to filter to tee to sink, takes it apart and links it again by pad name.
// The steps share the elements, so pads left on the tee by earlier steps decide the names expected
// later.
TEST(ElementLinkTest, LinkHelpersFindPadsAndUnlinkThem) {
  ElementRef src(pmf::kAdopt, make_test_element(pmf::test::test_src_get_type(), "src"));
  ElementRef filter(pmf::kAdopt, make_test_element(pmf::test::test_filter_get_type(), "filter"));
  ElementRef tee(pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), "tee"));
  ElementRef sink(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), "sink"));

  // Returns the path of the pad on the other side, such as "/filter/sink", or an empty string when
  // the pad is not linked. The path has two parts because these elements have no parent.
  auto peer_name = [](PmfElement *element, const gchar *pad_name) -> std::string {
    PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(element, pad_name));
    PadRef peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
    if (!peer)
      return "";
    pmf::GCharPtr path(pmf_object_get_path_string(PMF_OBJECT(peer.get())));
    return path.get();
  };

  // Links each neighbouring pair in turn. The closing nullptr ends the variable argument list and
  // must not be left out.
  ASSERT_TRUE(pmf_element_link_many(src.get(), filter.get(), tee.get(), nullptr));
  EXPECT_EQ(peer_name(src.get(), "src"), "/filter/sink");
  EXPECT_EQ(peer_name(filter.get(), "src"), "/tee/sink");

  // No free source pad on the tee: a request pad is made for the link.
  ASSERT_TRUE(pmf_element_link(tee.get(), sink.get()));
  EXPECT_EQ(peer_name(sink.get(), "sink"), "/tee/src0");
  // Everything is taken now.
  EXPECT_FALSE(pmf_element_link(src.get(), sink.get()));

  // Undoes the two links made by the call with the same arguments. The link from tee to sink is
  // not among them and is undone by pad name below.
  pmf_element_unlink_many(src.get(), filter.get(), tee.get(), nullptr);
  EXPECT_EQ(peer_name(src.get(), "src"), "");
  EXPECT_EQ(peer_name(filter.get(), "src"), "");
  pmf_element_unlink_pads(tee.get(), "src0", sink.get(), "sink");
  EXPECT_EQ(peer_name(sink.get(), "sink"), "");

  // Named pads, and a request pad named by its template; a pad that cannot be had fails
  // and gives back the request pad made for it.
  ASSERT_TRUE(pmf_element_link_pads(tee.get(), "src%d", sink.get(), "sink"));
  // "src0" is still on the tee and free, but asking by the template name makes a new pad, so the
  // next number is used.
  EXPECT_EQ(peer_name(sink.get(), "sink"), "/tee/src1");
  EXPECT_FALSE(pmf_element_link_pads(tee.get(), "src%d", filter.get(), "nowhere"));
  // Fails for another reason than the call before: the pad "sink" exists but is already linked to
  // "src1".
  EXPECT_FALSE(pmf_element_link_pads(tee.get(), "src%d", sink.get(), "sink"));
  // Just "src0" and "src1" remain. Each failed call had asked for another "src%d" pad, so a pad
  // not given back would raise the count.
  EXPECT_EQ(tee->numsrcpads, 2);
  // A null pad name leaves the choice to the helper. Here the destination is left open, and
  // further down the source.
  ASSERT_TRUE(pmf_element_link_pads(src.get(), "src", filter.get(), nullptr));
  EXPECT_EQ(peer_name(src.get(), "src"), "/filter/sink");
  pmf_element_unlink(src.get(), filter.get());
  ASSERT_TRUE(pmf_element_link_pads(src.get(), nullptr, filter.get(), "sink"));
  EXPECT_EQ(peer_name(filter.get(), "sink"), "/src/src");
  pmf_element_unlink(src.get(), filter.get());
  pmf_element_unlink(tee.get(), sink.get());
}

// Makes |child| a child of |parent| (a stand-in for a bin).
void adopt(PmfElement *parent, PmfElement *child) {
  // The extra reference covers the call and is dropped after it, so the child keeps only what
  // pmf_object_set_parent itself takes. A failing ASSERT_TRUE returns from this helper alone, not
  // from the fixture constructor that calls it.
  ASSERT_TRUE(pmf_object_set_parent(PMF_OBJECT(pmf_object_ref(child)), PMF_OBJECT(parent)));
  pmf_object_unref(child);
}

// The cast needs a ghost pad. The caller owns the returned reference and compares plain pointers
// to see whether it is the expected pad.
PadRef target_of(PmfPad *ghost) {
  return PadRef(pmf::kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(ghost)));
}

// Two parents under one top element, a source in one and a sink in the other.
class NestedLinkTest : public testing::Test {
 protected:
  // Builds the tree top/left/src and top/right/sink. The two elements to be linked have different
  // parents but share an ancestor, which is the case that needs ghost pads.
  NestedLinkTest() {
    adopt(top_.get(), left_.get());
    adopt(top_.get(), right_.get());
    adopt(left_.get(), src_.get());
    adopt(right_.get(), sink_.get());
  }
  // Undoes the parent links before the members drop their references, the inner elements first and
  // then the two in the middle. The ElementRef members keep each child alive while it is being
  // unparented.
  ~NestedLinkTest() override {
    for (PmfElement *child : {src_.get(), sink_.get(), left_.get(), right_.get()})
      pmf_object_unparent(PMF_OBJECT(child));
  }

  PadRef pad_of(PmfElement *element, const gchar *name) {
    return PadRef(pmf::kAdopt, pmf_element_get_static_pad(element, name));
  }

  // Tees serve as parents here. Each has one "sink" pad of its own, and that pad has to be counted
  // in the pad numbers checked by the tests.
  ElementRef top_{pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), "top")};
  ElementRef left_{pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), "left")};
  ElementRef right_{pmf::kAdopt, make_test_element(pmf::test::test_tee_get_type(), "right")};
  ElementRef src_{pmf::kAdopt, make_test_element(pmf::test::test_src_get_type(), "src")};
  ElementRef sink_{pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), "sink")};
};

TEST_F(NestedLinkTest, PadsInDifferentParentsAreLinkedThroughGhostPads) {
  ASSERT_TRUE(pmf_element_link(src_.get(), sink_.get()));
  // A fresh tee has no source pad, so this one was made by the link.
  ASSERT_EQ(left_->numsrcpads, 1);
  // The tee's own "sink" pad plus the ghost pad made for the link.
  ASSERT_EQ(right_->numsinkpads, 2);
  auto *out = PMF_PAD(left_->srcpads->data);
  // New pads go to the end of the list, so the last one is the ghost pad and the first the tee's
  // own.
  auto *in = PMF_PAD(g_list_last(right_->sinkpads)->data);
  EXPECT_EQ(target_of(out).get(), pad_of(src_.get(), "src").get());
  EXPECT_EQ(target_of(in).get(), pad_of(sink_.get(), "sink").get());
  PadRef peer(pmf::kAdopt, pmf_pad_get_peer(out));
  // The two ghost pads are linked to each other, which completes the path: src's pad, ghost on
  // left, ghost on right, sink's pad.
  EXPECT_EQ(peer.get(), in);

  // An element outside the top element shares no ancestor with them.
  ElementRef stranger(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), nullptr));
  EXPECT_FALSE(pmf_element_link(src_.get(), stranger.get()));
}

TEST_F(NestedLinkTest, GhostPadsOfAFailedLinkAreRemoved) {
  // The refusal comes from the innermost sink pad, behind the ghost pad on the right, so the
  // attempt has to be undone on both sides.
  pmf_pad_set_link_function(pad_of(sink_.get(), "sink").get(),
                            [](PmfPad *, PmfPad *) noexcept { return PMF_PAD_LINK_REFUSED; });
  EXPECT_FALSE(pmf_element_link(src_.get(), sink_.get()));
  // Back to the one "sink" pad that each tee started with. A ghost pad left behind on either side
  // would make it two.
  EXPECT_EQ(left_->numpads, 1);
  EXPECT_EQ(right_->numpads, 1);
  EXPECT_FALSE(pmf_pad_is_linked(pad_of(src_.get(), "src").get()));
}

TEST(ElementMessageTest, ErrorMacrosPostDomainCodeTextsAndSourcePosition) {
  ElementRef element(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), "snk"));
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  pmf_element_set_bus(element.get(), bus.get());

  struct Case {
    PmfMessageType type;
    const gchar *text;  // as it arrives
    bool has_debug;
  };
  // The three cases cover the ways to fill in the macros: text and debug given, text left out so
  // that the default for the error code is used, and both left out, which leaves the debug string
  // null.
  const Case cases[] = {
      {PMF_MESSAGE_ERROR, "Could not read from \"x\".", true},
      {PMF_MESSAGE_WARNING, "Could not read from resource.", true},
      {PMF_MESSAGE_INFO, "Could not read from resource.", false},
  };
  gint line = 0;
  for (const Case &c : cases) {
    switch (c.type) {
      case PMF_MESSAGE_ERROR:
        // Must stay directly above the macro call: __LINE__ + 1 is the line on which that call
        // begins, and it is compared with the position in the debug string.
        line = __LINE__ + 1;
        // Text and debug are each wrapped in their own parentheses, so that a format and its
        // arguments pass as one macro argument. RESOURCE and READ arrive as the domain
        // PMF_RESOURCE_ERROR and the code PMF_RESOURCE_ERROR_READ.
        PMF_ELEMENT_ERROR(element.get(), RESOURCE, READ, ("Could not read from \"%s\".", "x"),
                          ("system error: %s", "boom"));
        break;
      case PMF_MESSAGE_WARNING:
        // The same rule holds here. This call fits on one line, so its position is the same for
        // both compilers.
        line = __LINE__ + 1;
        PMF_ELEMENT_WARNING(element.get(), RESOURCE, READ, (NULL), ("system error: %s", "boom"));
        break;
      default:
        PMF_ELEMENT_INFO(element.get(), RESOURCE, READ, (NULL), (NULL));
        break;
    }
    pmf::test::MessageRef message = pmf::test::pop_message(bus.get(), c.type, 0);
    ASSERT_TRUE(message) << pmf_message_type_get_name(c.type);
    EXPECT_EQ(PMF_MESSAGE_SRC(message.get()), PMF_OBJECT(element.get()));
    GError *error = nullptr;
    gchar *debug = nullptr;
    if (c.type == PMF_MESSAGE_ERROR)
      pmf_message_parse_error(message.get(), &error, &debug);
    else if (c.type == PMF_MESSAGE_WARNING)
      pmf_message_parse_warning(message.get(), &error, &debug);
    else
      pmf_message_parse_info(message.get(), &error, &debug);
    // Takes ownership before the first ASSERT, which may leave the function early, so the error
    // and the text are freed on that path too.
    pmf::GErrorPtr owned_error(error);
    pmf::GCharPtr owned_debug(debug);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
    EXPECT_EQ(error->code, PMF_RESOURCE_ERROR_READ);
    EXPECT_STREQ(error->message, c.text);
    if (!c.has_debug) {
      EXPECT_EQ(debug, nullptr);
      continue;
    }
    ASSERT_NE(debug, nullptr);
    // A call written over two lines has its position on the first line under g++ and on the
    // last under clang.
    const std::string tail = std::string("): ") + PMF_FUNCTION + " (): /snk:\nsystem error: boom";
    const std::string at_first = std::string(__FILE__) + "(" + std::to_string(line) + tail;
    const std::string at_next = std::string(__FILE__) + "(" + std::to_string(line + 1) + tail;
    EXPECT_TRUE(debug == at_first || debug == at_next) << debug;
  }
  pmf_element_set_bus(element.get(), nullptr);
}

TEST(ElementMessageTest, PostingWithoutBusDropsTheMessage) {
  ElementRef element(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), nullptr));
  // The message is handed over with the call: the test does not release it, although posting fails
  // here.
  EXPECT_FALSE(
      pmf_element_post_message(element.get(), pmf_message_new_eos(PMF_OBJECT(element.get()))));
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  pmf_element_set_bus(element.get(), bus.get());
  // The getter returns a reference of its own, so it is adopted and not counted twice.
  pmf::ObjectRef<PmfBus> got(pmf::kAdopt, pmf_element_get_bus(element.get()));
  EXPECT_EQ(got.get(), bus.get());
  EXPECT_TRUE(
      pmf_element_post_message(element.get(), pmf_message_new_eos(PMF_OBJECT(element.get()))));
  pmf_element_set_bus(element.get(), nullptr);
  // Setting a null bus takes the old one away again, and the getter then has nothing to return.
  EXPECT_EQ(pmf_element_get_bus(element.get()), nullptr);
}

// A tee whose request pad feeds a sink, both pads active, as a stand-in for a running pair.
class TeeToSinkTest : public testing::Test {
 protected:
  // The chain is made of the tee and then the sink, so index 0 is the tee and index 1 the sink in
  // the tests below. EXPECT is used because ASSERT returns from the function, which a constructor
  // does not allow.
  TeeToSinkTest()
      : chain_({make_test_element(pmf::test::test_tee_get_type(), "tee"),
                make_test_element(pmf::test::test_sink_get_type(), "sink")}) {
    // Finds the request pad by the name it got when the chain was put together. As the first one
    // on a fresh tee it is "src0".
    tee_src_.reset(pmf_element_get_static_pad(chain_[0], "src0"));
    EXPECT_NE(chain_.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }

  // The order of the members matters: the chain has to exist before the pad is looked up, and the
  // pad reference is dropped before the chain goes away.
  pmf::test::ElementChain chain_;
  PadRef tee_src_;
};

TEST_F(TeeToSinkTest, FoundTagsArePushedAndPosted) {
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, "title", "one", nullptr);
  // The call takes over the tag list, which is why neither list is freed in this test.
  pmf_element_found_tags(chain_[0], tags);
  PmfTagList *pad_tags = pmf_tag_list_new();
  pmf_tag_list_add(pad_tags, PMF_TAG_MERGE_REPLACE, "title", "two", nullptr);
  pmf_element_found_tags_for_pad(chain_[0], tee_src_.get(), pad_tags);

  // Both kinds of call reach the sink as a tag event: the first goes out on the tee's source pads,
  // the second on the one pad named, and the tee has just that one.
  EXPECT_EQ(pmf::test::test_sink_get_stats(chain_[1]).events,
            (std::vector<PmfEventType>{PMF_EVENT_TAG, PMF_EVENT_TAG}));
  // The messages come off the bus in the order of the calls. Both name the tee as their source,
  // also the one sent for a single pad.
  for (const gchar *title : {"one", "two"}) {
    pmf::test::MessageRef message = pmf::test::pop_message(chain_.bus(), PMF_MESSAGE_TAG, 0);
    ASSERT_TRUE(message);
    EXPECT_EQ(PMF_MESSAGE_SRC(message.get()), PMF_OBJECT(chain_[0]));
    PmfTagList *list = nullptr;
    // Parsing gives the caller a list of its own, and the string read from it is a copy, so both
    // are freed below.
    pmf_message_parse_tag(message.get(), &list);
    gchar *value = nullptr;
    EXPECT_TRUE(pmf_tag_list_get_string(list, "title", &value));
    EXPECT_STREQ(value, title);
    g_free(value);
    pmf_tag_list_free(list);
  }
}

TEST_F(TeeToSinkTest, SendEventAndQueryGoThroughLinkedPads) {
  // Upstream events leave through the sink pad and reach the tee's source pad.
  std::vector<PmfEventType> upstream;
  // The event function is a plain C function pointer and cannot capture anything, so the vector
  // travels as data attached to the pad. The pad does not own it.
  g_object_set_data(G_OBJECT(tee_src_.get()), "events", &upstream);
  pmf_pad_set_event_function(tee_src_.get(), [](PmfPad *pad, PmfEvent *event) noexcept {
    auto *seen =
        static_cast<std::vector<PmfEventType> *>(g_object_get_data(G_OBJECT(pad), "events"));
    seen->push_back(PMF_EVENT_TYPE(event));
    // The event function owns the event it is given and has to release it.
    pmf_event_unref(event);
    return gboolean(TRUE);
  });
  // The seek is given to the sink element but is handled by the tee's pad on the other side of the
  // link.
  EXPECT_TRUE(pmf_element_seek_simple(chain_[1], PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, 10));
  EXPECT_EQ(upstream, (std::vector<PmfEventType>{PMF_EVENT_SEEK}));
  // Downstream events leave through a linked source pad: the sink has none.
  EXPECT_FALSE(pmf_element_send_event(chain_[1], pmf_event_new_eos()));

  // Without source pads, the sink asks the peer of its sink pad.
  pmf_pad_set_query_function(tee_src_.get(), [](PmfPad *, PmfQuery *query) noexcept {
    // Position is the one query type answered here. Refusing the others is what makes the duration
    // query below fail.
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION)
      return gboolean(FALSE);
    pmf_query_set_position(query, PMF_FORMAT_BYTES, 42);
    return gboolean(TRUE);
  });
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 position = 0;
  ASSERT_TRUE(pmf_element_query_position(chain_[1], &format, &position));
  EXPECT_EQ(position, 42);
  gint64 duration = 0;
  EXPECT_FALSE(pmf_element_query_duration(chain_[1], &format, &duration));
  gint64 converted = 0;
  // Both formats are bytes, so 7 comes back unchanged, although the query function above refuses
  // conversion queries.
  EXPECT_TRUE(pmf_element_query_convert(chain_[1], PMF_FORMAT_BYTES, 7, &format, &converted));
  EXPECT_EQ(converted, 7);
}

TEST(ElementPropertiesTest, ClockTimesFlagsAndFactory) {
  ElementRef src(pmf::kAdopt, make_test_element(pmf::test::test_src_get_type(), nullptr));
  ElementRef sink(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), nullptr));

  // Checks the number as well as the name, so that moving the flag to another bit is noticed.
  EXPECT_EQ(PMF_ELEMENT_IS_SOURCE, 128);
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(src.get(), PMF_ELEMENT_IS_SOURCE));
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(sink.get(), PMF_ELEMENT_IS_SINK));
  EXPECT_FALSE(PMF_OBJECT_FLAG_IS_SET(sink.get(), PMF_ELEMENT_IS_SOURCE));

  pmf_element_set_base_time(src.get(), 5 * PMF_SECOND);
  EXPECT_EQ(pmf_element_get_base_time(src.get()), static_cast<PmfClockTime>(5 * PMF_SECOND));
  pmf_element_set_start_time(src.get(), PMF_CLOCK_TIME_NONE);
  // The special value for no time is stored and returned like any other time.
  EXPECT_EQ(pmf_element_get_start_time(src.get()), PMF_CLOCK_TIME_NONE);

  EXPECT_FALSE(pmf_element_provides_clock(src.get()));
  EXPECT_FALSE(pmf_element_requires_clock(src.get()));
  EXPECT_EQ(pmf_element_provide_clock(src.get()), nullptr);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_system_clock_obtain());
  // An element that neither provides nor requires a clock still accepts one.
  EXPECT_TRUE(pmf_element_set_clock(src.get(), clock.get()));
  pmf::ObjectRef<PmfClock> used(pmf::kAdopt, pmf_element_get_clock(src.get()));
  EXPECT_EQ(used.get(), clock.get());
  EXPECT_TRUE(pmf_element_set_clock(src.get(), nullptr));
  EXPECT_EQ(pmf_element_get_clock(src.get()), nullptr);
  EXPECT_FALSE(pmf_element_is_indexable(src.get()));
  EXPECT_EQ(pmf_element_get_index(src.get()), nullptr);
  // The element was made from its type and not through a factory, so there is none to return.
  EXPECT_EQ(pmf_element_get_factory(src.get()), nullptr);

  EXPECT_FALSE(pmf_element_is_locked_state(src.get()));
  EXPECT_TRUE(pmf_element_set_locked_state(src.get(), TRUE));
  // The result says whether the setting changed, not whether the element is locked: locking it a
  // second time gives false and it stays locked.
  EXPECT_FALSE(pmf_element_set_locked_state(src.get(), TRUE));
  EXPECT_TRUE(pmf_element_is_locked_state(src.get()));
  EXPECT_TRUE(pmf_element_set_locked_state(src.get(), FALSE));
}

}  // namespace
