/* RealMedia adaptive-stream-management (ASM) rule books: the rules of a stream, each an
 * optional condition over named variables (such as "Bandwidth") and a table of properties,
 * parsed from their text, and the rules that hold for given variables.
 *
 * Rule books come from the network: syntax errors are warned about on the GLib log and the
 * parser goes on, every step consuming a token or ending the book; conditions nest at most
 * PMF_ASM_MAX_DEPTH parentheses deep. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define PMF_ASM_MAX_DEPTH 64

typedef enum {
  PMF_ASM_TOKEN_NONE = 0,
  PMF_ASM_TOKEN_EOF,
  PMF_ASM_TOKEN_INT,
  PMF_ASM_TOKEN_FLOAT,
  PMF_ASM_TOKEN_IDENTIFIER,
  PMF_ASM_TOKEN_STRING,
  PMF_ASM_TOKEN_HASH,
  PMF_ASM_TOKEN_SEMICOLON,
  PMF_ASM_TOKEN_COMMA,
  PMF_ASM_TOKEN_DOLLAR,
  PMF_ASM_TOKEN_LPAREN,
  PMF_ASM_TOKEN_RPAREN,
  PMF_ASM_TOKEN_GREATER,
  PMF_ASM_TOKEN_LESS,
  PMF_ASM_TOKEN_GREATEREQUAL,
  PMF_ASM_TOKEN_LESSEQUAL,
  PMF_ASM_TOKEN_EQUAL,
  PMF_ASM_TOKEN_NOTEQUAL,
  PMF_ASM_TOKEN_AND,
  PMF_ASM_TOKEN_OR
} PmfASMToken;

typedef enum {
  PMF_ASM_OP_GREATER = 12,
  PMF_ASM_OP_LESS,
  PMF_ASM_OP_GREATEREQUAL,
  PMF_ASM_OP_LESSEQUAL,
  PMF_ASM_OP_EQUAL,
  PMF_ASM_OP_NOTEQUAL,
  PMF_ASM_OP_AND,
  PMF_ASM_OP_OR
} PmfASMOp;

typedef enum {
  PMF_ASM_NODE_UNKNOWN,
  PMF_ASM_NODE_VARIABLE,
  PMF_ASM_NODE_INTEGER,
  PMF_ASM_NODE_FLOAT,
  PMF_ASM_NODE_OPERATOR
} PmfASMNodeType;

typedef struct _PmfASMNode PmfASMNode;
struct _PmfASMNode {
  PmfASMNodeType type;
  union {
    gchar *varname; /* owned */
    gint intval;
    gfloat floatval;
    PmfASMOp optype;
  } data;
  PmfASMNode *left;
  PmfASMNode *right;
};

typedef struct {
  PmfASMNode *root;  /* the condition, or NULL */
  GHashTable *props; /* property name to value, both owned strings */
} PmfASMRule;

typedef struct {
  const gchar *rulebook; /* the text: not copied, not owned */
  guint n_rules;
  GList *rules; /* of PmfASMRule, in text order */
} PmfASMRuleBook;

#define PMF_ASM_MAX_TOKEN_TEXT 2047

/* The scanner's state while a book is parsed. */
typedef struct {
  const gchar *buffer;
  gint pos;
  gchar ch;
  PmfASMToken token;
  gchar val[PMF_ASM_MAX_TOKEN_TEXT + 1];
} PmfASMScan;

/* A new rule book of |rulebook|, which must stay valid while the book lives. */
PmfASMRuleBook *pmf_asm_rule_book_new(const gchar *rulebook);
/* Frees the rules, their trees and property tables (not the text). */
void pmf_asm_rule_book_free(PmfASMRuleBook *book);
/* The rules that hold for |vars| (name to numeric text): their count, and their indexes in
 * |rulematches|, which has room for n_rules entries. */
gint pmf_asm_rule_book_match(PmfASMRuleBook *book, GHashTable *vars, gint *rulematches);

G_END_DECLS
