// Making the elements, bins and links of a parsed description. Internal to the core.
#pragma once

#include <pmf/pmfbin.h>
#include <pmf/pmfparse.h>
#include <pmf/pmfparsetree_private.h>

#include <string>
#include <unordered_map>
#include <vector>

// What a caller learns about a description beyond the error.
struct _PmfParseContext {
  // Factory names the description uses that no module registers, each once, in order.
  std::vector<std::string> missing_elements;
};

namespace pmf::detail {
// Creates the debug category of pipeline descriptions. Called once at start-up.
void init_parse();
}  // namespace pmf::detail

namespace pmf::detail::parse {

// Builds a description's tree. Faults that leave a usable graph (an unknown element or
// property, a link that cannot be made) are reported and building goes on: the first one
// goes to |error|, later ones to the debug log, and each unknown factory name to |context|
// (may be NULL).
class GraphBuilder {
 public:
  GraphBuilder(PmfParseContext *context, GError **error) noexcept
      : context_(context), error_(error) {}

  // The element |top| describes: its one element or bin when it holds nothing else, else a
  // new pipeline holding its chains. NULL when not even that could be made.
  ObjectRef<PmfElement> build(const Item &top);
  // Makes the chains of |top| inside |bin|.
  void build_into(PmfBin *bin, const Item &top);
  // Whether some fault was reported.
  bool failed() const noexcept { return failed_; }

 private:
  struct Endpoint;

  ObjectRef<PmfElement> make_item(const Item &item, bool first_in_chain);
  ObjectRef<PmfElement> make_factory_element(const Item &item);
  ObjectRef<PmfElement> make_bin(const Item &item);
  ObjectRef<PmfElement> make_uri_element(const Item &item, bool first_in_chain);
  void set_properties(PmfElement *element, const Item &item);
  void fill(PmfBin *bin, const std::vector<Chain> &chains);
  void link_chains(const std::vector<Chain> &chains);
  void link(const Item &src, const Link &link, const Item &sink);
  Endpoint endpoint(const Item &item, bool src_side);
  void note_missing(const std::string &factory);
  void report(GError *error);

  PmfParseContext *context_;
  GError **error_;
  bool failed_ = false;
  // Where references are looked up: the outermost bin built (borrowed).
  PmfBin *scope_ = nullptr;
  // The element made for each item (borrowed: the bins they were added to own them).
  std::unordered_map<const Item *, PmfElement *> made_;
};

}  // namespace pmf::detail::parse
