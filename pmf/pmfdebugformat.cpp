// The log's printf-compatible formatter: "%P" and "%Q" print records through the registered
// printers; every other conversion is printed by the C library exactly as printf would.
//
// A format without "%P" and "%Q" goes to g_strdup_vprintf whole. Otherwise the format is
// parsed into conversions, the arguments are read from the va_list in argument order with the
// type each conversion names (positional "%N$" arguments included), and each conversion is
// printed on its own.

#include <pmf/pmfdebugprint_private.h>

#include <pmf/cxx/ref.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pmf::detail {
namespace {

// What a conversion reads from the argument list.
enum class ArgKind {
  kNone,        // no argument: unknown yet, or a gap in positional arguments
  kSigned,      // any signed integer, widened to long long
  kUnsigned,    // any unsigned integer, widened to unsigned long long
  kInt,         // int: %c, and the "*" of widths and precisions
  kWideChar,    // wint_t
  kDouble,      // double
  kLongDouble,  // long double
  kPointer,     // strings, pointers and the records of %P and %Q
};

struct Arg {
  ArgKind kind = ArgKind::kNone;
  long long s = 0;
  unsigned long long u = 0;
  wint_t wc = 0;
  double d = 0;
  long double ld = 0;
  const void *p = nullptr;
};

// Where a width or precision comes from.
struct Amount {
  std::string digits;  // written in the format
  int arg = -1;        // or read from this argument ("*")
};

struct Conversion {
  std::size_t start = 0;  // offset of the '%'
  std::size_t end = 0;    // offset after the conversion character
  std::string flags;
  Amount width;
  std::optional<Amount> precision;
  std::string length;  // length modifier as written
  char conversion = 0;
  int arg = -1;  // the value's argument; -1 for "%%" and "%m"
};

struct ParsedFormat {
  std::vector<Conversion> conversions;
  std::vector<ArgKind> args;  // by argument index
  bool has_records = false;   // uses %P or %Q
  bool valid = true;          // arguments can be read in order
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

ArgKind kind_of(char conversion, std::string_view length) {
  switch (conversion) {
    case 'd':
    case 'i':
      return ArgKind::kSigned;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return ArgKind::kUnsigned;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return length == "L" ? ArgKind::kLongDouble : ArgKind::kDouble;
    case 'c':
      return length == "l" ? ArgKind::kWideChar : ArgKind::kInt;
    case 'C':
      return ArgKind::kWideChar;
    case 's':
    case 'S':
    case 'p':
    case 'n':
    case 'P':
    case 'Q':
      return ArgKind::kPointer;
    default:
      return ArgKind::kNone;
  }
}

class FormatParser {
 public:
  explicit FormatParser(std::string_view format) : format_(format) {}

  ParsedFormat parse() {
    for (std::size_t at = format_.find('%'); at != std::string_view::npos;
         at = format_.find('%', at)) {
      pos_ = at + 1;
      Conversion conversion;
      conversion.start = at;
      if (parse_conversion(conversion)) {
        conversion.end = pos_;
        if (conversion.conversion == 'P' || conversion.conversion == 'Q')
          result_.has_records = true;
        result_.conversions.push_back(std::move(conversion));
      }
      at = std::max(pos_, at + 1);
    }
    check_arguments();
    return std::move(result_);
  }

 private:
  char peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }

  // "N$" at the cursor: returns the zero-based argument index and moves past it.
  std::optional<int> position() {
    const std::size_t start = pos_;
    int value = 0;
    while (is_digit(peek()) && value < 100000)
      value = value * 10 + (format_[pos_++] - '0');
    if (value > 0 && peek() == '$') {
      ++pos_;
      return value - 1;
    }
    pos_ = start;
    return std::nullopt;
  }

  // The index of the next argument: positional when "N$" follows, sequential otherwise.
  int next_arg(std::optional<int> positional) {
    if (positional) {
      positional_ = true;
      return *positional;
    }
    sequential_ = true;
    return next_sequential_++;
  }

  void use(int arg, ArgKind kind) {
    if (static_cast<std::size_t>(arg) >= result_.args.size())
      result_.args.resize(arg + 1, ArgKind::kNone);
    if (result_.args[arg] == ArgKind::kNone)
      result_.args[arg] = kind;
  }

  Amount amount() {
    Amount out;
    if (peek() == '*') {
      ++pos_;
      out.arg = next_arg(position());
      use(out.arg, ArgKind::kInt);
      return out;
    }
    while (is_digit(peek()))
      out.digits += format_[pos_++];
    return out;
  }

  // Parses the conversion after a '%'; false for "%" at the end or an unknown conversion,
  // which print as they are written.
  bool parse_conversion(Conversion &c) {
    if (peek() == '%') {
      ++pos_;
      c.conversion = '%';
      return true;
    }
    const std::optional<int> value_position = position();
    while (std::string_view("-+ #0'I").find(peek()) != std::string_view::npos && peek())
      c.flags += format_[pos_++];
    c.width = amount();
    if (peek() == '.') {
      ++pos_;
      c.precision = amount();
    }
    while (std::string_view("hlLqjzZt").find(peek()) != std::string_view::npos && peek())
      c.length += format_[pos_++];
    c.conversion = peek();
    if (c.conversion == 'm') {
      ++pos_;
      return true;
    }
    const ArgKind kind = kind_of(c.conversion, c.length);
    if (kind == ArgKind::kNone)
      return false;
    ++pos_;
    c.arg = next_arg(value_position);
    use(c.arg, kind);
    return true;
  }

  void check_arguments() {
    if (positional_ && sequential_)
      result_.valid = false;
    for (ArgKind kind : result_.args) {
      if (kind == ArgKind::kNone)
        result_.valid = false;
    }
  }

  std::string_view format_;
  std::size_t pos_ = 0;
  ParsedFormat result_;
  int next_sequential_ = 0;
  bool positional_ = false;
  bool sequential_ = false;
};

// T with the signedness of Int.
template <typename Int, typename T>
using WithSignOf =
    std::conditional_t<std::is_signed_v<Int>, std::make_signed_t<T>, std::make_unsigned_t<T>>;

template <typename T>
T next(va_list *args) {
  return va_arg(*args, T);
}

// Reads an integer passed as the length modifier says, widened to Int (long long or unsigned
// long long); "hh" and "h" values were promoted to int and are narrowed back as printf does.
template <typename Int>
Int read_integer(va_list *args, std::string_view length) {
  if (length == "hh")
    return static_cast<WithSignOf<Int, char>>(next<WithSignOf<Int, int>>(args));
  if (length == "h")
    return static_cast<WithSignOf<Int, short>>(next<WithSignOf<Int, int>>(args));
  if (length == "l")
    return next<WithSignOf<Int, long>>(args);
  if (length == "ll" || length == "q" || length == "L")
    return next<WithSignOf<Int, long long>>(args);
  if (length == "j")
    return next<WithSignOf<Int, intmax_t>>(args);
  if (length == "z" || length == "Z")
    return next<WithSignOf<Int, size_t>>(args);
  if (length == "t")
    return next<WithSignOf<Int, ptrdiff_t>>(args);
  return next<WithSignOf<Int, int>>(args);
}

// Reads one argument of |kind| as the conversion's length modifier says it was passed.
Arg read_arg(va_list *args, ArgKind kind, std::string_view length) {
  Arg arg;
  arg.kind = kind;
  switch (kind) {
    case ArgKind::kSigned:
      arg.s = read_integer<long long>(args, length);
      break;
    case ArgKind::kUnsigned:
      arg.u = read_integer<unsigned long long>(args, length);
      break;
    case ArgKind::kInt:
      arg.s = va_arg(*args, int);
      break;
    case ArgKind::kWideChar:
      arg.wc = va_arg(*args, wint_t);
      break;
    case ArgKind::kDouble:
      arg.d = va_arg(*args, double);
      break;
    case ArgKind::kLongDouble:
      arg.ld = va_arg(*args, long double);
      break;
    case ArgKind::kPointer:
      arg.p = va_arg(*args, const void *);
      break;
    case ArgKind::kNone:
      break;
  }
  return arg;
}

// The length modifier of the conversion each argument was read for.
std::vector<std::string_view> lengths_by_arg(const ParsedFormat &parsed) {
  std::vector<std::string_view> lengths(parsed.args.size());
  for (const Conversion &c : parsed.conversions) {
    if (c.arg >= 0)
      lengths[c.arg] = c.length;
  }
  return lengths;
}

std::vector<Arg> read_args(const ParsedFormat &parsed, va_list args) {
  const std::vector<std::string_view> lengths = lengths_by_arg(parsed);
  std::vector<Arg> values;
  va_list copy;
  va_copy(copy, args);
  for (std::size_t i = 0; i < parsed.args.size(); ++i)
    values.push_back(read_arg(&copy, parsed.args[i], lengths[i]));
  va_end(copy);
  return values;
}

// Appends a width or precision with the value of its "*" argument; a negative width turns
// into left alignment, a negative precision counts as none.
bool append_amount(std::string &spec, const Amount &amount, const std::vector<Arg> &values,
                   bool is_width) {
  if (amount.arg < 0) {
    spec += amount.digits;
    return true;
  }
  long long value = values[amount.arg].s;
  if (value < 0) {
    if (!is_width)
      return false;
    spec += '-';
    value = -value;
  }
  spec += std::to_string(value);
  return true;
}

// Prints one conversion that the C library knows, with its value widened as read_arg left it.
gchar *print_plain(const Conversion &c, const std::vector<Arg> &values) {
  std::string spec = "%" + c.flags;
  append_amount(spec, c.width, values, true);
  if (c.precision) {
    std::string precision = ".";
    if (append_amount(precision, *c.precision, values, false))
      spec += precision;
  }
  if (c.conversion == 'm')
    return g_strdup_printf(spec.append("m").c_str(), 0);
  const Arg &value = values[c.arg];
  switch (value.kind) {
    case ArgKind::kSigned:
      return g_strdup_printf((spec + "ll" + c.conversion).c_str(), value.s);
    case ArgKind::kUnsigned:
      return g_strdup_printf((spec + "ll" + c.conversion).c_str(), value.u);
    case ArgKind::kInt:
      return g_strdup_printf((spec + "c").c_str(), static_cast<int>(value.s));
    case ArgKind::kWideChar:
      return g_strdup_printf((spec + "lc").c_str(), value.wc);
    case ArgKind::kDouble:
      return g_strdup_printf((spec + c.conversion).c_str(), value.d);
    case ArgKind::kLongDouble:
      return g_strdup_printf((spec + "L" + c.conversion).c_str(), value.ld);
    case ArgKind::kPointer:
      if (c.conversion == 'n')  // writes into the caller's memory: never
        return g_strdup("");
      if (c.conversion == 'S' || (c.conversion == 's' && c.length == "l"))
        return g_strdup_printf((spec + "ls").c_str(), static_cast<const wchar_t *>(value.p));
      return g_strdup_printf((spec + c.conversion).c_str(), value.p);
    case ArgKind::kNone:
      break;
  }
  return g_strdup("");
}

gchar *print_conversion(const Conversion &c, const std::vector<Arg> &values) {
  switch (c.conversion) {
    case '%':
      return g_strdup("%");
    case 'P':
      return print_pointer(values[c.arg].p);
    case 'Q':
      return print_segment(static_cast<const PmfSegment *>(values[c.arg].p));
    default:
      return print_plain(c, values);
  }
}

}  // namespace

gchar *format_debug_message(const gchar *format, va_list args) {
  g_return_val_if_fail(format != nullptr, nullptr);
  const std::string_view text(format);
  const ParsedFormat parsed = FormatParser(text).parse();
  if (!parsed.has_records) {
    va_list copy;
    va_copy(copy, args);
    gchar *result = g_strdup_vprintf(format, copy);
    va_end(copy);
    return result;
  }
  // Without a readable argument list, the format itself is the safest output.
  if (!parsed.valid)
    return g_strdup(format);

  const std::vector<Arg> values = read_args(parsed, args);
  std::string out;
  std::size_t copied = 0;
  for (const Conversion &c : parsed.conversions) {
    out.append(text.substr(copied, c.start - copied));
    GCharPtr piece(print_conversion(c, values));
    out += piece.get();
    copied = c.end;
  }
  out.append(text.substr(copied));
  return g_strdup(out.c_str());
}

}  // namespace pmf::detail
