// The grammar of pipeline descriptions, read by recursive descent into the description tree:
//
//   description := chain*
//   chain       := item ( "!" [ caps "!" ] item )*
//   item        := name assignment* | uri assignment* | reference
//                | ( "(" | type ".(" ) assignment* chain* ")"
//
// A chain ends where an item follows another without "!" between them; the next chain starts
// there. Assignments right after a bin's opening parenthesis are the bin's own properties.

#include <pmf/pmfparse.h>
#include <pmf/pmfparselexer_private.h>
#include <pmf/pmfparsetree_private.h>

namespace pmf::detail::parse {

namespace {

// Bins nest at most this deep: the parser recurses once per level.
constexpr int kMaxBinDepth = 64;

// These are the tokens that can open an item. parse_chains() and parse_item() switch over the same
// four kinds, so a new kind of item has to be added in all three places.
bool starts_item(TokenKind kind) {
  return kind == TokenKind::Word || kind == TokenKind::Uri || kind == TokenKind::Reference ||
         kind == TokenKind::BinOpen;
}

// Works with one token of lookahead: |token_| is the next unread token. A parse method starts with
// |token_| on the first token of its part and leaves it on the first token after that part. The
// first failure fills |error_| and its false travels straight up, so no second error is set over
// it, which GError forbids.
class Parser {
 public:
  Parser(std::string_view input, GError **error) : scanner_(input), error_(error) { advance(); }

  std::optional<Item> parse() {
    // The top level is treated as a bin without a name, so parse_chains() serves both it and real
    // bins. Blank text gives no chains and fails below with EMPTY, while "( )" fails in
    // parse_bin() with EMPTY_BIN.
    Item top{Item::Kind::Bin, {}, {}, {}, {}};
    if (!parse_chains(&top, 0, nullptr))
      return std::nullopt;
    if (top.chains.empty()) {
      g_set_error(error_, PMF_PARSE_ERROR, PMF_PARSE_ERROR_EMPTY, "empty pipeline not allowed");
      return std::nullopt;
    }
    return top;
  }

 private:
  void advance() { token_ = scanner_.next(); }

  Token take() {
    // The moved-from |token_| is replaced as a whole by advance() before anything reads it.
    Token token = std::move(token_);
    advance();
    return token;
  }

  // Returns false so that a caller can report and give up in one statement. |at| may be a token
  // already taken, so the message can point behind the lookahead. Offsets count from 0 and
  // messages from 1: a "!" at the very start is reported at character 1.
  bool fail(const Token &at, const std::string &message) {
    g_set_error(error_, PMF_PARSE_ERROR, PMF_PARSE_ERROR_SYNTAX,
                "syntax error at character %" G_GSIZE_FORMAT ": %s", at.pos + 1, message.c_str());
    return false;
  }

  // Fails at the current token, saying what should have been there instead.
  bool fail_expected(const std::string &expected) {
    // The scanner's own text says what is wrong inside the token, which is more exact than what
    // the grammar expected here.
    if (token_.kind == TokenKind::Invalid)
      return fail(token_, token_.text);
    return fail(token_, "expected " + expected + ", found " + describe_token(token_));
  }

  // Reads chains into |bin| up to the end of the text (top level, |open| null) or up to the
  // ")" that closes the bin opened by |open|.
  bool parse_chains(Item *bin, int depth, const Token *open) {
    // Each turn reads one whole chain. In "a ! b c" the first turn reads a and b with one link and
    // stops at c, which begins the second chain. parse_chain() consumes at least one token, so the
    // loop advances.
    for (;;) {
      switch (token_.kind) {
        case TokenKind::End:
          if (open)
            return fail_expected("\")\" to close the bin opened at character " +
                                 std::to_string(open->pos + 1));
          return true;
        case TokenKind::BinClose:
          if (!open)
            return fail(token_, "unexpected \")\" with no bin open");
          advance();
          return true;
        case TokenKind::Link:
          return fail(token_, "\"!\" needs an element before it");
        case TokenKind::Caps:
          return fail(token_, "caps \"" + token_.text + "\" need an element before them");
        // Assignments behind a name, a URI or an opening parenthesis are already consumed by
        // parse_properties(). One that arrives here stands at the start or after a ")", as in "( a
        // ) x=1".
        case TokenKind::Assign:
          return fail(token_, "property \"" + token_.text + "\" has no element to set it on");
        case TokenKind::Invalid:
          return fail(token_, token_.text);
        case TokenKind::Word:
        case TokenKind::Uri:
        case TokenKind::Reference:
        case TokenKind::BinOpen:
          if (!parse_chain(bin, depth))
            return false;
          break;
      }
    }
  }

  bool parse_chain(Item *bin, int depth) {
    Chain chain;
    chain.items.emplace_back();
    if (!parse_item(&chain.items.back(), depth))
      return false;
    while (token_.kind == TokenKind::Link) {
      advance();
      Link link;
      // A caps filter becomes part of the link and not an item: "a ! video/x-raw-yuv ! b" gives
      // two items and one link that carries the caps.
      if (token_.kind == TokenKind::Caps) {
        Token caps = take();
        link.caps.reset(pmf_caps_from_string(caps.text.c_str()));
        if (!link.caps)
          return fail(caps, "could not parse caps \"" + caps.text + "\"");
        link.caps_text = std::move(caps.text);
        if (token_.kind != TokenKind::Link)
          return fail_expected("\"!\" after the caps filter");
        advance();
      }
      if (!starts_item(token_.kind))
        return fail_expected("an element, a bin, a reference or a URI after \"!\"");
      // The link is stored together with the item it leads to, which keeps the chain at one item
      // more than links.
      chain.links.push_back(std::move(link));
      chain.items.emplace_back();
      if (!parse_item(&chain.items.back(), depth))
        return false;
    }
    bin->chains.push_back(std::move(chain));
    return true;
  }

  // take() leaves |token_| on whatever follows the item's first token, so assignments can be read,
  // or refused for a reference, right away.
  bool parse_item(Item *item, int depth) {
    Token token = take();
    switch (token.kind) {
      case TokenKind::Word:
        item->kind = Item::Kind::Element;
        item->name = std::move(token.text);
        parse_properties(item);
        return true;
      case TokenKind::Uri:
        item->kind = Item::Kind::Uri;
        item->name = std::move(token.text);
        parse_properties(item);
        return true;
      case TokenKind::Reference:
        item->kind = Item::Kind::Reference;
        item->name = std::move(token.text);
        item->pad = std::move(token.value);
        if (token_.kind == TokenKind::Assign)
          return fail(token_, "property \"" + token_.text +
                                  "\" cannot be set through reference \"" + item->name + ".\"");
        return true;
      case TokenKind::BinOpen:
        return parse_bin(item, token, depth);
      default:
        // Callers check starts_item() first.
        return fail(token, "expected an element");
    }
  }

  bool parse_bin(Item *item, const Token &open, int depth) {
    // The outermost bin has depth 0, so the 64th nested one has depth 63 and passes, and the 65th
    // has depth 64 and fails.
    if (depth >= kMaxBinDepth)
      return fail(open, "bins nested deeper than " + std::to_string(kMaxBinDepth) + " levels");
    item->kind = Item::Kind::Bin;
    item->name = open.text.empty() ? std::string(kDefaultBinType) : open.text;
    // Position decides the owner: in "( name=x a )" the bin gets the property, in "( a name=x )"
    // the element a does.
    parse_properties(item);
    if (!parse_chains(item, depth + 1, &open))
      return false;
    // Properties do not count as content, so "( name=x )" is refused too. The check has to wait
    // until parse_chains() has consumed the ")".
    if (item->chains.empty()) {
      g_set_error(error_, PMF_PARSE_ERROR, PMF_PARSE_ERROR_EMPTY_BIN,
                  "specified empty bin \"%s\" at character %" G_GSIZE_FORMAT ", not allowed",
                  item->name.c_str(), open.pos + 1);
      return false;
    }
    return true;
  }

  // Keeps repeated names in the order written. It stops at the first other token, even an Invalid
  // one, and leaves that for the caller to report.
  void parse_properties(Item *item) {
    while (token_.kind == TokenKind::Assign) {
      Token assign = take();
      item->properties.push_back(Property{std::move(assign.text), std::move(assign.value)});
    }
  }

  Scanner scanner_;
  Token token_;
  GError **error_;
};

}  // namespace

std::optional<Item> parse_description(std::string_view description, GError **error) {
  return Parser(description, error).parse();
}

}  // namespace pmf::detail::parse
