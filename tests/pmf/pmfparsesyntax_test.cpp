// The description grammar: which texts make which trees, which texts are refused and how the
// refusal reads, and that no text, however hostile, breaks the parser.

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfparsetree_private.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using pmf::detail::parse::Chain;
using pmf::detail::parse::Item;
using pmf::detail::parse::parse_description;

// The two dump functions call each other, since a bin item holds chains and a chain holds items,
// so one of them has to be declared ahead.
std::string dump_item(const Item &item);

// Flattens chains into one line, with "; " between chains. The separator depends on text already
// being in the output, so an empty list of chains gives an empty string.
std::string dump_chains(const std::vector<Chain> &chains) {
  std::string out;
  for (const Chain &chain : chains) {
    if (!out.empty())
      out += "; ";
    // links[i - 1] joins items[i - 1] to items[i], so a chain of n items must carry at least n - 1
    // links. For "a ! b ! c", links[0] is read before b and links[1] before c.
    for (std::size_t i = 0; i < chain.items.size(); i++) {
      if (i > 0) {
        // This is the filter as it was written, not the parsed caps, so the expected trees can pin
        // its exact spelling: "audio/x-raw-int, rate=8000 ;audio/x-raw-float" keeps its inner
        // spaces. Empty text marks a plain link.
        const std::string &caps = chain.links[i - 1].caps_text;
        out += caps.empty() ? " ! " : " !{" + caps + "}! ";
      }
      out += dump_item(chain.items[i]);
    }
  }
  return out;
}

// A compact form of the tree: factory[prop="value"], <uri>, @name.pad, type[...](chains).
std::string dump_item(const Item &item) {
  std::string out;
  // Bins share the element branch because their parentheses are added at the end, after the
  // properties.
  switch (item.kind) {
    case Item::Kind::Element:
    case Item::Kind::Bin:
      out = item.name;
      break;
    case Item::Kind::Uri:
      out = "<" + item.name + ">";
      break;
    case Item::Kind::Reference:
      // Returning here skips the property and chain output below. The dot is written even without
      // a pad, so "t." dumps as "@t." and "t.video_sink" as "@t.video_sink".
      return "@" + item.name + "." + item.pad;
  }
  if (!item.properties.empty()) {
    out += "[";
    for (std::size_t i = 0; i < item.properties.size(); i++)
      out += (i ? "," : "") + item.properties[i].name + "=\"" + item.properties[i].value + "\"";
    out += "]";
  }
  // The parentheses come from the kind and not the name, so a bin can't be mistaken for an element
  // that happens to be called "bin".
  if (item.kind == Item::Kind::Bin)
    out += "(" + dump_chains(item.chains) + ")";
  return out;
}

// A description and the dump of the chains directly under the root item. The root itself is left
// out of the text, so "fakesrc" is expected as "fakesrc" and not as "bin(fakesrc)".
struct GoodCase {
  const char *description;
  const char *tree;
};

const GoodCase kGoodCases[] = {
    {"fakesrc", "fakesrc"},
    {"  fakesrc ! fakesink  ", "fakesrc ! fakesink"},
    {"fakesrc!identity!fakesink", "fakesrc ! identity ! fakesink"},
    {"fakesrc num-buffers=10 name=src ! fakesink sync=true",
     "fakesrc[num-buffers=\"10\",name=\"src\"] ! fakesink[sync=\"true\"]"},
    {"fakesrc num-buffers = 10", "fakesrc[num-buffers=\"10\"]"},
    {"videotestsrc is-live=1 pattern=snow", "videotestsrc[is-live=\"1\",pattern=\"snow\"]"},
    // Quoted values lose their quotes and escapes; unquoted ones keep inner quotes.
    {"textoverlay font-desc=\"Sans Serif, 20\"", "textoverlay[font-desc=\"Sans Serif, 20\"]"},
    {"e a='x ! y' b=\"say \\\"hi\\\" \\\\ ok\" c=\"\"",
     "e[a=\"x ! y\",b=\"say \"hi\" \\ ok\",c=\"\"]"},
    {"filesrc location=my\\ file.ogg", "filesrc[location=\"my file.ogg\"]"},
    {"e caps=audio/x-raw-int,rate=(int)8000 ! f", "e[caps=\"audio/x-raw-int,rate=(int)8000\"] ! f"},
    {"e caps=a/b,f=(string)\"x y\"", "e[caps=\"a/b,f=(string)\"x y\"\"]"},
    {"( fakesrc num-buffers=3)", "bin(fakesrc[num-buffers=\"3\"])"},
    // Caps filters run to the next "!" outside quotes.
    {"videotestsrc ! video/x-raw-yuv,format=(fourcc)I420,width=320,height=240 ! xvimagesink",
     "videotestsrc !{video/x-raw-yuv,format=(fourcc)I420,width=320,height=240}! xvimagesink"},
    {"a ! audio/x-raw-int, rate=8000 ;audio/x-raw-float  ! b",
     "a !{audio/x-raw-int, rate=8000 ;audio/x-raw-float}! b"},
    {"a ! video/x-raw-yuv,f=(string)\"x!y\" ! b", "a !{video/x-raw-yuv,f=(string)\"x!y\"}! b"},
    // Several chains, and references with and without pads at either end or in the middle.
    {"a ! b c ! d", "a ! b; c ! d"},
    {"d. ! queue ! e", "@d. ! queue ! e"},
    {"a ! mixer.", "a ! @mixer."},
    {"a ! t. ! b", "a ! @t. ! b"},
    {"videotestsrc pattern=blue ! video/x-raw-yuv,width=640,height=480 ! t.video_sink "
     "textoverlay name=t font-desc=\"Sans Serif, 20\" !  ffmpegcolorspace ! videoscale ! "
     "autovideosink",
     "videotestsrc[pattern=\"blue\"] !{video/x-raw-yuv,width=640,height=480}! @t.video_sink; "
     "textoverlay[name=\"t\",font-desc=\"Sans Serif, 20\"] ! ffmpegcolorspace ! videoscale ! "
     "autovideosink"},
    {"videotestsrc ! video/x-raw-yuv,format=(fourcc)AYUV,width=640,height=480 ! shapewipe "
     "name=shape border=0.050000 ! videomixer name=mixer ! ffmpegcolorspace ! autovideosink     "
     "filesrc location=/tmp/mask.png ! typefind ! decodebin2 ! ffmpegcolorspace ! videoscale ! "
     "queue ! shape.mask_sink    videotestsrc pattern=snow ! "
     "video/x-raw-yuv,format=(fourcc)AYUV,width=640,height=480 ! queue ! mixer.",
     "videotestsrc !{video/x-raw-yuv,format=(fourcc)AYUV,width=640,height=480}! "
     "shapewipe[name=\"shape\",border=\"0.050000\"] ! videomixer[name=\"mixer\"] ! "
     "ffmpegcolorspace ! autovideosink; filesrc[location=\"/tmp/mask.png\"] ! typefind ! "
     "decodebin2 ! ffmpegcolorspace ! videoscale ! queue ! @shape.mask_sink; "
     "videotestsrc[pattern=\"snow\"] !{video/x-raw-yuv,format=(fourcc)AYUV,width=640,"
     "height=480}! queue ! @mixer."},
    {"filesrc location=\"/tmp/a.wav\" ! wavparse ! appsink caps=\"audio/x-raw-int,channels=1\" "
     "name=checksink",
     "filesrc[location=\"/tmp/a.wav\"] ! wavparse ! "
     "appsink[caps=\"audio/x-raw-int,channels=1\",name=\"checksink\"]"},
    // Bins: untyped and typed, with their own properties, nested, linked to their neighbours.
    {"( v4l2src ! queue ! xvimagesink name=v4llive )",
     "bin(v4l2src ! queue ! xvimagesink[name=\"v4llive\"])"},
    {"bin.( name=b a ! c )", "bin[name=\"b\"](a ! c)"},
    {"pipeline.(a) b", "pipeline(a); b"},
    {"a ! ( b ! ( c ) ) ! d", "a ! bin(b ! bin(c)) ! d"},
    {"(a b)(c)", "bin(a; b); bin(c)"},
    // URIs stand for sources and sinks; a backslash keeps a space in them.
    {"file:///tmp/a\\ b.ogg ! decodebin2", "<file:///tmp/a b.ogg> ! decodebin2"},
    {"fakesrc ! file:///tmp/out blocksize=4", "fakesrc ! <file:///tmp/out>[blocksize=\"4\"]"},
    {"rtsp://host:554/x?y=1 ! a", "<rtsp://host:554/x?y=1> ! a"},
};

// ASSERT ends the whole test at the first refused description, while a wrong tree only fails its
// own row and lets the others run.
TEST(PmfParseSyntax, DescriptionsParseIntoTheirTrees) {
  for (const GoodCase &c : kGoodCases) {
    GError *error = nullptr;
    std::optional<Item> tree = parse_description(c.description, &error);
    // The streamed text is evaluated only when the assertion fails, so error->message isn't
    // touched on success, when error is still null.
    ASSERT_TRUE(tree.has_value()) << c.description << ": " << error->message;
    EXPECT_EQ(error, nullptr);
    // Comparing the dump covers names, properties, pads, links and nesting in one string, so a
    // failure prints both trees side by side.
    EXPECT_EQ(dump_chains(tree->chains), c.tree) << c.description;
  }
}

// The tree dumps compare only caps_text; this test looks at the caps object stored beside it on
// the link.
TEST(PmfParseSyntax, CapsFiltersAreParsedCaps) {
  std::optional<Item> tree = parse_description("a ! video/x-raw-yuv,width=320 ! b ! c", nullptr);
  ASSERT_TRUE(tree.has_value());
  // A reference into *tree, so tree has to stay alive for the rest of the test. at() throws on a
  // missing chain or link instead of reading past the end.
  const Chain &chain = tree->chains.at(0);
  // Has to hold before the caps are turned into text below, hence ASSERT and not EXPECT.
  ASSERT_TRUE(chain.links.at(0).caps);
  pmf::GCharPtr text(pmf_caps_to_string(chain.links[0].caps.get()));
  // The source said "width=320". The added "(int)" and the space after the comma show that the
  // text went through the caps parser and wasn't merely copied.
  EXPECT_STREQ(text.get(), "video/x-raw-yuv, width=(int)320");
  // The second link, "b ! c", has no filter, so its caps stay null.
  EXPECT_FALSE(chain.links.at(1).caps);
}

// A refused description with the error code and the complete message, position included. Rewording
// a message in the parser means changing the rows here too.
struct BadCase {
  const char *description;
  PmfParseError code;
  const char *message;
};

// Positions count from 1, and the end of the text is one past its last character: "a !" has three,
// so the missing element is reported at 4. An unclosed quote is reported where it opens, at 8 for
// a name="abc, and an empty bin where the bin starts. Properties don't count as contents, so
// "queue.( name=x )" is still empty.
const BadCase kBadCases[] = {
    {"", PMF_PARSE_ERROR_EMPTY, "empty pipeline not allowed"},
    {" \t\n ", PMF_PARSE_ERROR_EMPTY, "empty pipeline not allowed"},
    {"!", PMF_PARSE_ERROR_SYNTAX, "syntax error at character 1: \"!\" needs an element before it"},
    {"a !", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 4: expected an element, a bin, a reference or a URI after "
     "\"!\", found end of description"},
    {"a ! ! b", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 5: expected an element, a bin, a reference or a URI after "
     "\"!\", found \"!\""},
    {"a ! b=1", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 5: expected an element, a bin, a reference or a URI after "
     "\"!\", found property \"b\""},
    {"a ! (b) ! )", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 11: expected an element, a bin, a reference or a URI after "
     "\"!\", found \")\""},
    {"a ! video/x-raw", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 16: expected \"!\" after the caps filter, found end of "
     "description"},
    {"a ! video/x-raw ! ", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 19: expected an element, a bin, a reference or a URI after "
     "\"!\", found end of description"},
    {"a ! video/x-raw,width=(int)wide ! b", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 5: could not parse caps \"video/x-raw,width=(int)wide\""},
    {"video/x-raw ! a", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 1: caps \"video/x-raw\" need an element before them"},
    {"a name=", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 8: expected a value for property \"name\""},
    {"a name= ! b", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 9: expected a value for property \"name\""},
    {"a name=\"abc", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 8: the quoted text starting here is not closed"},
    {"a caps=x/y,f=\"abc", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 14: the quoted text starting here is not closed"},
    {"a name=\"x\"y", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 11: expected a space, \"!\" or \")\" after the quoted value of "
     "property \"name\""},
    {"a \"b\"", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 3: quoted text outside a property value"},
    {"( a", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 4: expected \")\" to close the bin opened at character 1, "
     "found end of description"},
    {"a )", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 3: unexpected \")\" with no bin open"},
    {"( )", PMF_PARSE_ERROR_EMPTY_BIN, "specified empty bin \"bin\" at character 1, not allowed"},
    {"a ! queue.( name=x )", PMF_PARSE_ERROR_EMPTY_BIN,
     "specified empty bin \"queue\" at character 5, not allowed"},
    {"name=x a", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 1: property \"name\" has no element to set it on"},
    {"t. name=x", PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 4: property \"name\" cannot be set through reference \"t.\""},
    {"a @ b", PMF_PARSE_ERROR_SYNTAX, "syntax error at character 3: unexpected character '@'"},
    {"a .b", PMF_PARSE_ERROR_SYNTAX, "syntax error at character 3: unexpected character '.'"},
    {"a \x01", PMF_PARSE_ERROR_SYNTAX, "syntax error at character 3: unexpected byte 0x01"},
    {"a ! \xc3\xa9", PMF_PARSE_ERROR_SYNTAX, "syntax error at character 5: unexpected byte 0xc3"},
};

TEST(PmfParseSyntax, BadDescriptionsSayWhereAndWhatWasExpected) {
  for (const BadCase &c : kBadCases) {
    GError *error = nullptr;
    EXPECT_FALSE(parse_description(c.description, &error).has_value()) << c.description;
    // The checks below read through error, so a refusal that sets none has to end the test here.
    ASSERT_NE(error, nullptr) << c.description;
    // The owner takes the error over for this iteration, and the raw pointer stays usable for the
    // checks until the iteration ends.
    pmf::GErrorPtr owned(error);
    // Compares the domain as well as the code, so an equal number from another error domain
    // doesn't pass.
    EXPECT_TRUE(g_error_matches(error, PMF_PARSE_ERROR, c.code))
        << c.description << ": code " << error->code;
    EXPECT_STREQ(error->message, c.message) << c.description;
  }
}

// Wraps a single element in depth bins: depth 2 gives "((a))". The element matters, because bins
// with nothing inside would be refused as empty whatever their depth.
std::string nested_bins(int depth) {
  return std::string(depth, '(') + "a" + std::string(depth, ')');
}

TEST(PmfParseSyntax, BinsNestSixtyFourDeepAndNoDeeper) {
  // The highest depth that is allowed; together with the 65 below it fixes both sides of the
  // limit.
  EXPECT_TRUE(parse_description(nested_bins(64), nullptr).has_value());

  GError *error = nullptr;
  EXPECT_FALSE(parse_description(nested_bins(65), &error).has_value());
  ASSERT_NE(error, nullptr);
  pmf::GErrorPtr owned(error);
  // Character 65 is the 65th "(", so the refusal comes at the parenthesis that crosses the limit,
  // before the "a" or any ")" is reached.
  EXPECT_STREQ(error->message, "syntax error at character 65: bins nested deeper than 64 levels");

  // Far deeper input is refused the same way, without exhausting the stack.
  EXPECT_FALSE(parse_description(std::string(1 << 20, '('), nullptr).has_value());
}

// Random text, both raw bytes and bytes drawn from the grammar's own characters, either parses
// or fails with a parse error that has a message: never a crash, leak or hang.
TEST(PmfParseSyntax, HostileTextParsesOrFailsCleanly) {
  static constexpr char kGrammarBytes[] = " !()=.\"'\\/,;:ab0_-%\t";
  // A fixed seed with a generator whose sequence the C++ standard defines, so each run tries the
  // same texts and a failure can be repeated.
  std::mt19937 random(20120114);
  // Even rounds use raw bytes and odd rounds grammar bytes, 2000 of each.
  for (int round = 0; round < 4000; round++) {
    const bool raw = round % 2 == 0;
    // Lengths run from 0 to 79, so empty text can come up as well.
    std::string text(random() % 80, ' ');
    for (char &c : text) {
      // Raw bytes are 1 to 255, leaving out NUL. The grammar branch subtracts 1 from sizeof so
      // that the array's terminating NUL isn't drawn either.
      c = raw ? static_cast<char>(1 + random() % 255)
              : kGrammarBytes[random() % (sizeof kGrammarBytes - 1)];
    }
    // Declared inside the loop so that every round starts from null and can't see the error of an
    // earlier one.
    GError *error = nullptr;
    std::optional<Item> tree = parse_description(text, &error);
    // A parsed text must leave error null, and the continue keeps such a round away from the
    // checks below, which need an error.
    if (tree) {
      EXPECT_EQ(error, nullptr);
      continue;
    }
    ASSERT_NE(error, nullptr) << text;
    pmf::GErrorPtr owned(error);
    EXPECT_EQ(error->domain, PMF_PARSE_ERROR) << text;
    EXPECT_NE(error->message[0], '\0') << text;
  }
}

}  // namespace
