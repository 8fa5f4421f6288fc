// The scanner of pipeline descriptions.
//
// Names (factories, properties, pads, references) are runs of letters, digits, "_", "-" and
// "%", joined by "::" in paths to the properties of children. A name followed by "=" is a property
// assignment, by "." a reference, by ".(" a typed bin; a name with "://" after its scheme is a URI
// and one with "/" after it is a caps filter. Values are either quoted ("..." or '...', backslash
// escapes any character) or run to the next space, "!" or unmatched ")" (backslash escapes the next
// character, quoted parts stay as written so that caps strings keep their quotes).

#include <pmf/pmfparselexer_private.h>

#include <glib.h>

namespace pmf::detail::parse {

namespace {

bool is_space(char c) {
  return g_ascii_isspace(c);
}
bool is_name_start(char c) {
  return g_ascii_isalnum(c) || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || c == '-' || c == '%';
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}
// Characters of a URI scheme after its first letter, and of a caps media type.
bool is_scheme_char(char c) {
  return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
}
bool is_media_type_char(char c) {
  return is_scheme_char(c) || c == '_';
}

Token make(TokenKind kind, std::size_t pos, std::string text = {}, std::string value = {}) {
  return Token{kind, pos, std::move(text), std::move(value)};
}

Token invalid(std::size_t pos, std::string message) {
  return make(TokenKind::Invalid, pos, std::move(message));
}

Token unexpected_character(std::size_t pos, char c) {
  if (g_ascii_isgraph(c))
    return invalid(pos, std::string("unexpected character '") + c + "'");
  gchar *text =
      g_strdup_printf("unexpected byte 0x%02x", static_cast<guint>(static_cast<unsigned char>(c)));
  Token token = invalid(pos, text);
  g_free(text);
  return token;
}

}  // namespace

void Scanner::skip_space() noexcept {
  while (!at_end() && is_space(peek()))
    pos_++;
}

Token Scanner::next() {
  skip_space();
  if (at_end())
    return make(TokenKind::End, pos_);
  const std::size_t start = pos_;
  const char c = peek();
  switch (c) {
    case '!':
      pos_++;
      return make(TokenKind::Link, start);
    case '(':
      pos_++;
      return make(TokenKind::BinOpen, start);
    case ')':
      pos_++;
      return make(TokenKind::BinClose, start);
    default:
      break;
  }
  if (is_quote(c))
    return invalid(start, "quoted text outside a property value");
  if (!is_name_start(c))
    return unexpected_character(start, c);

  // A URI scheme and a caps media type start like a name: look past them first.
  std::size_t end = start;
  while (end < input_.size() && is_scheme_char(input_[end]))
    end++;
  if (g_ascii_isalpha(c) && input_.substr(end).starts_with("://"))
    return scan_uri(start);
  end = start;
  while (end < input_.size() && is_media_type_char(input_[end]))
    end++;
  if (end < input_.size() && input_[end] == '/') {
    std::string caps;
    if (auto error = scan_run(start, false, false, &caps))
      return *error;
    while (!caps.empty() && is_space(caps.back()))
      caps.pop_back();
    return make(TokenKind::Caps, start, std::move(caps));
  }
  return scan_name();
}

Token Scanner::scan_name() {
  const std::size_t start = pos_;
  // A property of a child is named by a path: "band0::gain".
  while (!at_end()) {
    if (is_name_char(peek()))
      pos_++;
    else if (peek() == ':' && pos_ > start && pos_ + 2 < input_.size() && input_[pos_ + 1] == ':' &&
             is_name_start(input_[pos_ + 2]))
      pos_ += 2;
    else
      break;
  }
  return scan_after_name(start, std::string(input_.substr(start, pos_ - start)));
}

Token Scanner::scan_after_name(std::size_t start, std::string name) {
  if (peek() == '.') {
    pos_++;
    if (peek() == '(') {
      pos_++;
      return make(TokenKind::BinOpen, start, std::move(name));
    }
    const std::size_t pad_start = pos_;
    while (!at_end() && is_name_char(peek()))
      pos_++;
    return make(TokenKind::Reference, start, std::move(name),
                std::string(input_.substr(pad_start, pos_ - pad_start)));
  }
  std::size_t ahead = pos_;
  while (ahead < input_.size() && is_space(input_[ahead]))
    ahead++;
  if (ahead < input_.size() && input_[ahead] == '=') {
    pos_ = ahead + 1;
    return scan_value(start, std::move(name));
  }
  return make(TokenKind::Word, start, std::move(name));
}

Token Scanner::scan_value(std::size_t start, std::string name) {
  skip_space();
  const char c = peek();
  if (at_end() || c == '!' || c == ')')
    return invalid(pos_, "expected a value for property \"" + name + "\"");
  std::string value;
  if (is_quote(c)) {
    if (auto error = scan_quoted(pos_, &value))
      return *error;
    if (!at_end() && !is_space(peek()) && peek() != '!' && peek() != ')')
      return invalid(
          pos_,
          "expected a space, \"!\" or \")\" after the quoted value of property \"" + name + "\"");
  } else if (auto error = scan_run(pos_, true, true, &value)) {
    return *error;
  }
  return make(TokenKind::Assign, start, std::move(name), std::move(value));
}

std::optional<Token> Scanner::scan_quoted(std::size_t quote_pos, std::string *out) {
  const char quote = input_[quote_pos];
  pos_ = quote_pos + 1;
  while (!at_end()) {
    const char c = peek();
    if (c == quote) {
      pos_++;
      return std::nullopt;
    }
    if (c == '\\' && pos_ + 1 < input_.size()) {
      out->push_back(input_[pos_ + 1]);
      pos_ += 2;
      continue;
    }
    out->push_back(c);
    pos_++;
  }
  return invalid(quote_pos, "the quoted text starting here is not closed");
}

std::optional<Token> Scanner::scan_run(std::size_t start, bool stop_at_space, bool unescape,
                                       std::string *out) {
  pos_ = start;
  int depth = 0;  // "(" opened in the run and not yet closed
  while (!at_end()) {
    const char c = peek();
    if ((stop_at_space && is_space(c)) || c == '!' || (c == ')' && depth == 0))
      break;
    if (is_quote(c)) {
      // Kept as written, quotes included: the value's reader parses them.
      const std::size_t quote_pos = pos_;
      pos_++;
      while (!at_end() && peek() != c)
        pos_ += (peek() == '\\' && pos_ + 1 < input_.size()) ? 2 : 1;
      if (at_end())
        return invalid(quote_pos, "the quoted text starting here is not closed");
      pos_++;
      out->append(input_.substr(quote_pos, pos_ - quote_pos));
      continue;
    }
    if (c == '\\' && pos_ + 1 < input_.size() && (unescape || is_space(input_[pos_ + 1]))) {
      out->push_back(input_[pos_ + 1]);
      pos_ += 2;
      continue;
    }
    if (c == '(')
      depth++;
    else if (c == ')')
      depth--;
    out->push_back(c);
    pos_++;
  }
  return std::nullopt;
}

Token Scanner::scan_uri(std::size_t start) {
  std::string uri;
  if (auto error = scan_run(start, true, true, &uri))
    return *error;
  return make(TokenKind::Uri, start, std::move(uri));
}

std::string describe_token(const Token &token) {
  switch (token.kind) {
    case TokenKind::End:
      return "end of description";
    case TokenKind::Word:
      return "\"" + token.text + "\"";
    case TokenKind::Assign:
      return "property \"" + token.text + "\"";
    case TokenKind::Reference:
      return "reference \"" + token.text + "." + token.value + "\"";
    case TokenKind::BinOpen:
      return token.text.empty() ? "\"(\"" : "\"" + token.text + ".(\"";
    case TokenKind::BinClose:
      return "\")\"";
    case TokenKind::Link:
      return "\"!\"";
    case TokenKind::Uri:
      return "URI \"" + token.text + "\"";
    case TokenKind::Caps:
      return "caps \"" + token.text + "\"";
    case TokenKind::Invalid:
      break;
  }
  return token.text;
}

}  // namespace pmf::detail::parse
