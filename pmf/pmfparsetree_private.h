// The tree a pipeline description parses into, before any element exists. Internal to the
// core.
#pragma once

#include <pmf/cxx/ref.h>

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pmf::detail::parse {

// "name=value": the value as written, quotes and escapes removed; it is typed only when the
// element and its property exist.
struct Property {
  std::string name;
  std::string value;
};

// "!" between two items, optionally through a caps filter ("a ! video/x-raw-yuv ! b").
struct Link {
  std::string caps_text;  // as written, empty without a filter
  CapsRef caps;           // the parsed filter, or none
};

struct Chain;

// One element of a chain.
struct Item {
  enum class Kind {
    Element,    // |name| is a factory name
    Bin,        // "( ... )" or "type.( ... )": |name| is the bin's factory, |chains| its content
    Uri,        // |name| is a URI, made into a source or sink by its scheme
    Reference,  // "name." or "name.pad": an element named elsewhere in the description
  };
  Kind kind;
  std::string name;
  std::string pad;                   // Reference only: the pad, empty for "any pad"
  std::vector<Property> properties;  // Element, Bin and Uri
  std::vector<Chain> chains;         // Bin only
};

// Items joined by links: |links[i]| joins |items[i]| to |items[i + 1]|.
struct Chain {
  std::vector<Item> items;
  std::vector<Link> links;
};

// The bin factory of "( ... )" without a type.
inline constexpr std::string_view kDefaultBinType = "bin";

// Parses |description| into the top-level chains (a Bin item with an empty name). A text that
// is not a description, or has no element, gives nullopt and a PMF_PARSE_ERROR in |error|
// whose message says where and what was expected.
std::optional<Item> parse_description(std::string_view description, GError **error);

}  // namespace pmf::detail::parse
