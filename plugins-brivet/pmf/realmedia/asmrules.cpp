// RealMedia ASM rule books: scanner, parser and matcher.
#include "plugins-brivet/pmf/realmedia/asmrules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// |value| as an integer, cut toward zero and held to gint's range (0 for NaN): a book's numbers
// and what its expressions compute may lie anywhere.
gint to_int(double value) {
  // NaN is caught first, since it fails both range comparisons and converting it to an integer is
  // undefined, as is converting a value out of range.
  if (std::isnan(value))
    return 0;
  if (value >= double(G_MAXINT))
    return G_MAXINT;
  if (value <= double(G_MININT))
    return G_MININT;
  // 2.9 becomes 2 and -0.5 becomes 0.
  return gint(value);
}

// --- scanning ---

gchar next_char(PmfASMScan *scan) {
  // Stays on the terminating NUL, so the scanner can call this repeatedly at the end of the text
  // without reading past it.
  if (scan->ch != '\0')
    scan->ch = scan->buffer[++scan->pos];
  return scan->ch;
}

bool is_space(gchar c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends |c| to the token text, which is cut at its limit.
void keep(PmfASMScan *scan, gsize *n, gchar c) {
  // Characters beyond the limit are dropped while the scan goes on. The buffer needs one more byte
  // than the limit for the NUL.
  if (*n < PMF_ASM_MAX_TOKEN_TEXT)
    scan->val[(*n)++] = c;
  scan->val[*n] = '\0';
}

void scan_string(PmfASMScan *scan, gchar quote) {
  gsize n = 0;
  scan->val[0] = '\0';
  next_char(scan);
  while (scan->ch != '\0' && scan->ch != quote) {
    // A backslash is dropped and the next character kept as it is, so an escaped quote doesn't end
    // the string.
    if (scan->ch == '\\' && next_char(scan) == '\0')
      break;
    keep(scan, &n, scan->ch);
    next_char(scan);
  }
  // A string without a closing quote ends with the text and still counts as a string token.
  if (scan->ch == quote)
    next_char(scan);
  scan->token = PMF_ASM_TOKEN_STRING;
}

void scan_number(PmfASMScan *scan) {
  gsize n = 0;
  bool dot = false;
  scan->val[0] = '\0';
  // Spaces inside a number are skipped, so "20 000" is read as 20000. One dot anywhere makes the
  // token a float.
  while (g_ascii_isdigit(scan->ch) || scan->ch == '.' || is_space(scan->ch)) {
    if (!is_space(scan->ch)) {
      dot = dot || scan->ch == '.';
      keep(scan, &n, scan->ch);
    }
    next_char(scan);
  }
  scan->token = dot ? PMF_ASM_TOKEN_FLOAT : PMF_ASM_TOKEN_INT;
}

void scan_identifier(PmfASMScan *scan) {
  gsize n = 0;
  scan->val[0] = '\0';
  // The listed characters each have their own case in next_token, so at least one character is
  // consumed here. Spaces are dropped from the name: "Average Bandwidth" becomes
  // "AverageBandwidth".
  while (scan->ch != '\0' && !std::strchr("!&),;<=>|", scan->ch)) {
    if (!is_space(scan->ch))
      keep(scan, &n, scan->ch);
    next_char(scan);
  }
  scan->token = PMF_ASM_TOKEN_IDENTIFIER;
}

// One character token, or a two-character one when |second| follows.
void scan_operator(PmfASMScan *scan, PmfASMToken one, gchar second, PmfASMToken two) {
  const gchar first = scan->ch;
  next_char(scan);
  // Where both token arguments are the same, the doubled form is just another spelling: "&" equals
  // "&&" and "=" equals "==".
  if (scan->ch == second) {
    next_char(scan);
    scan->token = two;
    scan->val[0] = first;
    scan->val[1] = second;
    scan->val[2] = '\0';
  } else {
    scan->token = one;
    scan->val[0] = first;
    scan->val[1] = '\0';
  }
}

PmfASMToken next_token(PmfASMScan *scan) {
  while (is_space(scan->ch))
    next_char(scan);
  // Backslashes before a token are ignored, so a book whose quotes are still escaped can be read.
  while (scan->ch == '\\')
    next_char(scan);
  switch (scan->ch) {
    case '\0':
      scan->token = PMF_ASM_TOKEN_EOF;
      scan->val[0] = '\0';
      break;
    case '!':
      if (next_char(scan) == '=') {
        next_char(scan);
        scan->token = PMF_ASM_TOKEN_NOTEQUAL;
        std::strcpy(scan->val, "!=");
      }
      // A lone "!" is skipped: the previous token stands.
      break;
    case '"':
    case '\'':
      scan_string(scan, scan->ch);
      break;
    case '#':
    case '$':
    case '(':
    case ')':
    case ',':
    case ';': {
      static const struct {
        gchar c;
        PmfASMToken token;
      } kSingle[] = {{'#', PMF_ASM_TOKEN_HASH},   {'$', PMF_ASM_TOKEN_DOLLAR},
                     {'(', PMF_ASM_TOKEN_LPAREN}, {')', PMF_ASM_TOKEN_RPAREN},
                     {',', PMF_ASM_TOKEN_COMMA},  {';', PMF_ASM_TOKEN_SEMICOLON}};
      for (const auto &single : kSingle)
        if (single.c == scan->ch)
          scan->token = single.token;
      scan->val[0] = scan->ch;
      scan->val[1] = '\0';
      next_char(scan);
      break;
    }
    case '&':
      scan_operator(scan, PMF_ASM_TOKEN_AND, '&', PMF_ASM_TOKEN_AND);
      break;
    case '|':
      scan_operator(scan, PMF_ASM_TOKEN_OR, '|', PMF_ASM_TOKEN_OR);
      break;
    case '=':
      scan_operator(scan, PMF_ASM_TOKEN_EQUAL, '=', PMF_ASM_TOKEN_EQUAL);
      break;
    case '<':
      scan_operator(scan, PMF_ASM_TOKEN_LESS, '=', PMF_ASM_TOKEN_LESSEQUAL);
      break;
    case '>':
      scan_operator(scan, PMF_ASM_TOKEN_GREATER, '=', PMF_ASM_TOKEN_GREATEREQUAL);
      break;
    default:
      if (g_ascii_isdigit(scan->ch))
        scan_number(scan);
      else
        scan_identifier(scan);
      break;
  }
  return scan->token;
}

// --- parsing ---

PmfASMNode *node_new(PmfASMNodeType type) {
  PmfASMNode *node = g_new0(PmfASMNode, 1);
  node->type = type;
  return node;
}

// Trees grow to the left with every operator of a chain, to the right only by nesting:
// the left spine is walked in a loop, so that a long chain needs no deep recursion.
void node_free(PmfASMNode *node) {
  while (node) {
    // Saved first, because the node is freed before the loop moves on.
    PmfASMNode *left = node->left;
    node_free(node->right);
    if (node->type == PMF_ASM_NODE_VARIABLE)
      g_free(node->data.varname);
    g_free(node);
    node = left;
  }
}

bool is_comparison(PmfASMToken t) {
  // Relies on the comparison tokens lying next to each other in the enum, from GREATER to
  // NOTEQUAL.
  return t >= PMF_ASM_TOKEN_GREATER && t <= PMF_ASM_TOKEN_NOTEQUAL;
}

bool is_logical(PmfASMToken t) {
  return t == PMF_ASM_TOKEN_AND || t == PMF_ASM_TOKEN_OR;
}

PmfASMNode *parse_condition(PmfASMScan *scan, int depth);

// Every path consumes the operand's tokens, or the token that is no operand (except the end
// of the text), so that a malformed book still moves on.
PmfASMNode *parse_operand(PmfASMScan *scan, int depth) {
  PmfASMNode *node = nullptr;
  switch (scan->token) {
    case PMF_ASM_TOKEN_INT:
      node = node_new(PMF_ASM_NODE_INTEGER);
      // Goes through gfloat, the type all matching is done in, so large values are rounded:
      // 16777217 becomes 16777216.
      node->data.intval = to_int(gfloat(g_ascii_strtod(scan->val, nullptr)));
      next_token(scan);
      break;
    case PMF_ASM_TOKEN_FLOAT:
      node = node_new(PMF_ASM_NODE_FLOAT);
      node->data.floatval = gfloat(g_ascii_strtod(scan->val, nullptr));
      next_token(scan);
      break;
    case PMF_ASM_TOKEN_DOLLAR:
      // When no name follows, the token found instead is left for the caller and the operand stays
      // null, which evaluates to 0.
      if (next_token(scan) != PMF_ASM_TOKEN_IDENTIFIER) {
        g_warning("identifier expected");
        break;
      }
      node = node_new(PMF_ASM_NODE_VARIABLE);
      // Copied because the next token overwrites the scanner's text; node_free releases the copy.
      node->data.varname = g_strdup(scan->val);
      next_token(scan);
      break;
    case PMF_ASM_TOKEN_LPAREN:
      next_token(scan);
      // Bounds the recursion between parse_operand, parse_condition and parse_expression, and with
      // it that of node_free and evaluate on right-hand sides.
      if (depth >= PMF_ASM_MAX_DEPTH) {
        g_warning("conditions nest too deep");
        break;
      }
      node = parse_condition(scan, depth + 1);
      if (scan->token != PMF_ASM_TOKEN_RPAREN)
        g_warning(") expected");
      else
        next_token(scan);
      break;
    default:
      g_warning("$ <number> or ) expected");
      if (scan->token != PMF_ASM_TOKEN_EOF)
        next_token(scan);
      break;
  }
  return node;
}

PmfASMNode *parse_expression(PmfASMScan *scan, int depth) {
  PmfASMNode *node = parse_operand(scan, depth);
  // Comparisons group from the left: "1 < 2 < 3" is (1 < 2) < 3, which is 1 < 3 and so true.
  while (is_comparison(scan->token)) {
    PmfASMNode *op = node_new(PMF_ASM_NODE_OPERATOR);
    // The cast needs the operator enum to give each operator the same value as its token.
    op->data.optype = PmfASMOp(scan->token);
    next_token(scan);
    op->left = node;
    op->right = parse_operand(scan, depth);
    node = op;
  }
  return node;
}

PmfASMNode *parse_condition(PmfASMScan *scan, int depth) {
  PmfASMNode *node = parse_expression(scan, depth);
  // AND and OR have equal rank and group from the left, while comparisons bind tighter. "a || b &&
  // c" is (a || b) && c, which for a=1, b=0, c=0 gives 0.
  while (is_logical(scan->token)) {
    PmfASMNode *op = node_new(PMF_ASM_NODE_OPERATOR);
    op->data.optype = PmfASMOp(scan->token);
    next_token(scan);
    op->left = node;
    op->right = parse_expression(scan, depth);
    node = op;
  }
  return node;
}

void parse_property(PmfASMScan *scan, GHashTable *props) {
  if (scan->token != PMF_ASM_TOKEN_IDENTIFIER) {
    g_warning("identifier expected");
    if (scan->token != PMF_ASM_TOKEN_EOF)
      next_token(scan);
    return;
  }
  // Copied before the scanner moves on and overwrites the text. The table takes it over below; the
  // error path frees it.
  gchar *name = g_strdup(scan->val);
  if (next_token(scan) != PMF_ASM_TOKEN_EQUAL) {
    g_warning("= expected");
    g_free(name);
    return;
  }
  next_token(scan);
  // The value is the text of whatever token follows, with no check of its kind. When a name occurs
  // twice, the later value replaces the earlier one.
  g_hash_table_insert(props, name, g_strdup(scan->val));
  if (scan->token != PMF_ASM_TOKEN_EOF)
    next_token(scan);
}

PmfASMRule *parse_rule(PmfASMScan *scan) {
  PmfASMRule *rule = g_new0(PmfASMRule, 1);
  rule->props = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  // Position and token are remembered so that the check at the end can tell whether the rule
  // consumed anything.
  const gint start = scan->pos;
  const PmfASMToken first = scan->token;
  // The condition is optional. Without it the root stays null, and pmf_asm_rule_book_match counts
  // such a rule as matching.
  if (scan->token == PMF_ASM_TOKEN_HASH) {
    next_token(scan);
    rule->root = parse_condition(scan, 0);
    if (scan->token == PMF_ASM_TOKEN_COMMA)
      next_token(scan);
  }
  // A rule may end right after its condition, with no properties. A lone ";" also makes a rule,
  // and so takes up an index.
  if (scan->token == PMF_ASM_TOKEN_SEMICOLON) {
    next_token(scan);
  } else if (scan->token != PMF_ASM_TOKEN_EOF) {
    parse_property(scan, rule->props);
    while (scan->token == PMF_ASM_TOKEN_COMMA) {
      next_token(scan);
      parse_property(scan, rule->props);
    }
    // Steps over the token that ended the property list, normally the semicolon, so the next rule
    // starts behind it.
    if (scan->token != PMF_ASM_TOKEN_EOF)
      next_token(scan);
  }
  // A rule that took nothing (a token the scanner keeps reporting) ends the book.
  if (scan->pos == start && scan->token == first && scan->token != PMF_ASM_TOKEN_EOF)
    scan->token = PMF_ASM_TOKEN_EOF;
  return rule;
}

void rule_free(gpointer data) {
  auto *rule = static_cast<PmfASMRule *>(data);
  node_free(rule->root);
  // The table was made with g_free for keys and values, so this also frees the property strings.
  g_hash_table_unref(rule->props);
  g_free(rule);
}

// --- matching ---

gfloat apply(PmfASMOp op, gfloat l, gfloat r) {
  switch (op) {
    case PMF_ASM_OP_GREATER:
      // Comparisons and logic yield 1 or 0 as a float, so a result can be the operand of a further
      // operator.
      return l > r;
    case PMF_ASM_OP_LESS:
      return l < r;
    case PMF_ASM_OP_GREATEREQUAL:
      return l >= r;
    case PMF_ASM_OP_LESSEQUAL:
      return l <= r;
    case PMF_ASM_OP_EQUAL:
      return l == r;
    case PMF_ASM_OP_NOTEQUAL:
      return l != r;
    case PMF_ASM_OP_AND:
      return l != 0 && r != 0;
    case PMF_ASM_OP_OR:
      return l != 0 || r != 0;
  }
  return 0;
}

gfloat evaluate_leaf(const PmfASMNode *node, GHashTable *vars) {
  // Operands that failed to parse are null and count as 0.
  if (!node)
    return 0;
  switch (node->type) {
    case PMF_ASM_NODE_VARIABLE: {
      const auto *text = static_cast<const gchar *>(g_hash_table_lookup(vars, node->data.varname));
      // Variables arrive as text. One that is missing from the table, or whose text doesn't start
      // with a number, counts as 0.
      return text ? gfloat(g_ascii_strtod(text, nullptr)) : 0;
    }
    case PMF_ASM_NODE_INTEGER:
      return gfloat(node->data.intval);
    case PMF_ASM_NODE_FLOAT:
      return node->data.floatval;
    default:
      return 0;
  }
}

// Both sides of every operator are evaluated; the left spine in a loop (see node_free).
gfloat evaluate(const PmfASMNode *node, GHashTable *vars) {
  std::vector<const PmfASMNode *> spine;
  // Collects the operators from the outermost inwards and stops at the leftmost operand, which
  // gives the starting value.
  while (node && node->type == PMF_ASM_NODE_OPERATOR) {
    spine.push_back(node);
    node = node->left;
  }
  gfloat value = evaluate_leaf(node, vars);
  // Runs in reverse, innermost operator first. For "1 < 2 && 3 > 4" the value starts at 1, becomes
  // 1 after "< 2", and 0 once the right side "3 > 4" is evaluated as 0.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it)
    value = apply((*it)->data.optype, value, evaluate((*it)->right, vars));
  return value;
}

}  // namespace

PmfASMRuleBook *pmf_asm_rule_book_new(const gchar *rulebook) {
  PmfASMRuleBook *book = g_new0(PmfASMRuleBook, 1);
  // Only the pointer is kept, so the caller's string must outlive any use of this field. Rules
  // hold their own copies of names and values.
  book->rulebook = rulebook;
  auto *scan = g_new0(PmfASMScan, 1);
  scan->buffer = rulebook;
  scan->ch = rulebook[0];
  // The parser works with one token of lookahead, so the first must be loaded before any rule is
  // parsed.
  next_token(scan);
  while (scan->token != PMF_ASM_TOKEN_EOF) {
    // Appending keeps the rules in book order, which gives them the indexes reported by the
    // matcher.
    book->rules = g_list_append(book->rules, parse_rule(scan));
    book->n_rules++;
  }
  g_free(scan);
  return book;
}

void pmf_asm_rule_book_free(PmfASMRuleBook *book) {
  // Frees the rules but not the rule book text, which stays the caller's. The book must not be
  // null.
  g_list_free_full(book->rules, rule_free);
  g_free(book);
}

// Writes the zero-based indexes of the matching rules in ascending order and returns their count.
// The array isn't bounds-checked and needs room for n_rules entries, since all rules may match.
gint pmf_asm_rule_book_match(PmfASMRuleBook *book, GHashTable *vars, gint *rulematches) {
  gint n = 0, i = 0;
  for (GList *l = book->rules; l; l = l->next, ++i) {
    const auto *rule = static_cast<const PmfASMRule *>(l->data);
    // The result is cut to an integer before the test, so a bare value of 0.5 becomes 0 and
    // doesn't match, while 1.5 does.
    if (!rule->root || to_int(evaluate(rule->root, vars)) != 0)
      rulematches[n++] = i;
  }
  return n;
}
