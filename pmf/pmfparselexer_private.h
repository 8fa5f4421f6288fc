// The scanner of pipeline descriptions: splits the text into the tokens the parser reads.
// Internal to the core.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pmf::detail::parse {

enum class TokenKind {
  End,        // no more text
  Word,       // a factory name: |text|
  Assign,     // "name=value": |text| the name, |value| the value without quotes and escapes
  Reference,  // "name." or "name.pad": |text| the name, |value| the pad (may be empty)
  BinOpen,    // "(" or "type.(": |text| the type (may be empty)
  BinClose,   // ")"
  Link,       // "!"
  Uri,        // "scheme://...": |text|
  Caps,       // "media/type,field=value..." up to the next "!": |text|
  Invalid,    // text that is no token: |text| says what is wrong
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::size_t pos = 0;  // byte offset of the token's first character (of the fault, if Invalid)
  std::string text;
  std::string value;
};

// Reads tokens from a description kept alive by the caller; never reads past its end.
class Scanner {
 public:
  explicit Scanner(std::string_view input) noexcept : input_(input) {}

  Token next();

 private:
  Token scan_name();
  Token scan_after_name(std::size_t start, std::string name);
  Token scan_value(std::size_t start, std::string name);
  // These two give the Invalid token on failure, nullopt when |out| holds the text.
  std::optional<Token> scan_quoted(std::size_t quote_pos, std::string *out);
  std::optional<Token> scan_run(std::size_t start, bool stop_at_space, bool unescape,
                                std::string *out);
  Token scan_uri(std::size_t start);

  bool at_end() const noexcept { return pos_ >= input_.size(); }
  char peek(std::size_t ahead = 0) const noexcept {
    return pos_ + ahead < input_.size() ? input_[pos_ + ahead] : '\0';
  }
  void skip_space() noexcept;

  std::string_view input_;
  std::size_t pos_ = 0;
};

// A token's kind and text as the parser quotes it in errors ("\"!\"", "end of description").
std::string describe_token(const Token &token);

}  // namespace pmf::detail::parse
