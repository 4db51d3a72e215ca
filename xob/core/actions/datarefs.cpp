// Data term actions: every data value (column, constant, EVAL expression, IF condition) goes
// to processDataTerm, after the template's attribute variables have been applied: a name
// that an attribute-variable statement defined compiles as its variable, and the name is kept
// in the option's companion. Names of attribute variables match without regard to case.
#include <cctype>
#include <cstring>

#include "xob/core/actions/actions.h"

namespace xob {

using qov::pblk;

namespace {

// Pairs an option atom with the atom that keeps the name as the template wrote it. Option 4020,
// for example, has companion 5378.
struct Companion {
  int32_t option, companion;
};
constexpr Companion kCompanions[8] = {{4308, 5377}, {4020, 5378}, {5289, 5373}, {5290, 5374},
                                      {300, 5375},  {4143, 5376}, {4159, 5424}, {6063, 6064}};

constexpr int16_t A_ATTRVARNAME = 5380;
constexpr int32_t kTextMax = 1024;

// Returns 0 for an option without a companion, which actDataTerm reads as "nothing to keep".
int32_t companionOf(int32_t option) {
  for (const Companion& c : kCompanions)
    if (c.option == option) return c.companion;
  return 0;
}

// An upper-cased copy of text interned in the global store.
int32_t upperKey(const char* text, int32_t length, qov::Skey* out) {
  char copy[kTextMax];
  // A text of 1024 characters or more is cut to 1023 to leave room for the terminator, so two
  // names that agree in their first 1023 characters share one key.
  if (length < 0 || length >= static_cast<int32_t>(sizeof copy)) length = static_cast<int32_t>(sizeof copy) - 1;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (int32_t i = 0; i < length; ++i) copy[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  copy[length] = 0;
  *out = yrdtxt(copy);
  return *out ? 0 : qov::kNoMemory;
}

// A missing list and an unset count both give 0, so actDataTerm can compare counts taken before
// and after a call even if the list did not exist at first.
int32_t listCount(qov::HostObject* list) {
  if (!list) return 0;
  pblk n = qov::pbInt32(qov::A_COUNT, 0);
  qov::getAttributes(list, 1, &n);
  return n.status == qov::PBS_NOTSET ? 0 : n.value.i32;
}

// The index passed is the count itself, so positions start at 1: with three items it asks for item
// 3. Callers come here after seeing the count grow, so the list exists and is not empty. A failed
// get yields null.
void* lastItem(qov::HostObject* list) {
  pblk get[2] = {qov::pbInt32(qov::A_INDEX, listCount(list)), qov::pbPtr(qov::A_ITEM, qov::PBT_RECORD, nullptr)};
  return wobmth(list, nullptr, qov::M_GET, 2, get) == 0 ? get[1].value.p : nullptr;
}

}  // namespace

// Looks the term's text up among the attribute variables, temporarily points the token at the
// variable found, runs processDataTerm on it and then puts the token back. Inside an
// attribute-variable statement a term that is not substituted is instead remembered as pending,
// for actAttrVarEnd to register.
int32_t actDataTerm(Act& a) {
  CompileCtx& c = *a.c;
  int32_t t = a.p1;
  const int32_t m = a.p2;
  int32_t atom = -1;
  // Without a positive second parameter the option is the one the current object is working on.
  // With one, atom stays -1, which rules out substitution further down.
  if (m < 1) {
    if (!c.current) return kNoCurrent;
    pblk out = qov::pbInt32(0, 0);
    if (int32_t rc = wobmth(c.current, nullptr, M_CURRENTOPTION, 1, &out); rc < 0) return rc;
    atom = out.value.i32;
  }
  bool substituted = false;
  // The token belongs to the caller and outlives this call, while a substitution points it into
  // the local buffer variable; these copies let it be restored.
  const char* saved_value = a.token->value;
  uint16_t saved_length = a.token->length;
  const char* saved_text = a.token->text;
  char variable[kTextMax];
  // An EVAL expression's key is its text, read ahead without taking the tokens:
  // processDataTerm collects them again when the value is no substitution.
  char expr[kTextMax];
  int32_t expr_len = 0, single = 0;
  const bool eval = t == 5;
  if (c.attrvar_names && eval) {
    if (int32_t rc = collectExpression(&c, a.token, 0x80, expr, sizeof expr, &expr_len, &single); rc < 0) return rc;
    if (expr_len == 0) return kEmptyEval;
  }
  const char* key_text = eval ? expr : a.token->text;
  const int32_t key_len = eval ? expr_len : a.token->length;
  // The collection is created by the first attribute-variable statement, so until then terms go
  // straight to processDataTerm.
  if (c.attrvar_names) {
    qov::Skey key = nullptr;
    if (int32_t rc = upperKey(key_text, key_len, &key); rc < 0) return rc;
    pblk find[2] = {qov::pbSkey(0, key), qov::pbInt32(0, 0)};
    bool found = wobmth(c.attrvar_names, nullptr, qov::M_FIND, 2, find) == 0;
    // Substitution needs both a known option and a registered name. Otherwise the term may itself
    // be the variable being defined; EVAL is left out here because its text is taken from the
    // record that processDataTerm makes.
    if (atom < 1 || !found) {
      if (c.expecting_attrvar && !eval) {
        qov::Skey var = key;
        // A name literal is remembered by its value rather than by its source text, upper-cased
        // like other names.
        if (a.token->kind == qov::kTermNameLiteral && a.token->value && *a.token->value)
          if (int32_t rc = upperKey(a.token->value, wzstlen(a.token->value), &var); rc < 0) return rc;
        c.pending_attrvar = var;
        c.pending_attrvar_kind = t;
      }
    } else {
      pblk get[2] = {qov::pbSkey(0, key), qov::pbSkey(0, nullptr)};
      if (int32_t rc = wobmth(c.attrvar_names, nullptr, qov::M_GET, 2, get); rc < 0) return rc;
      qov::Skey var = get[1].value.skey;
      const char* vt = var ? var->text : nullptr;
      int32_t vl = var ? var->length : 0;
      if (vt) {
        if (vl >= static_cast<int32_t>(sizeof variable)) vl = static_cast<int32_t>(sizeof variable) - 1;
        std::memcpy(variable, vt, static_cast<size_t>(vl));
        variable[vl] = 0;
        wzstrup(variable, vl);
        pblk kind[2] = {qov::pbSkey(0, key), qov::pbInt32(0, t)};
        // The kind stored with the variable replaces that of the reference, since the term now
        // compiles as the variable. If none is found, the reference's own kind stays.
        if (c.attrvar_kinds && wobmth(c.attrvar_kinds, nullptr, qov::M_GET, 2, kind) == 0) t = kind[1].value.i32;
        // Kind 5 would have processDataTerm collect an expression from the tokens, but the
        // expression's text is already in the substituted token, so 10 is passed.
        if (t == 5) t = 10;
        // The companion receives the text as written, not the upper-cased key. c.current is set
        // here, because atom can be positive only after the check for a current object above.
        if (int32_t comp = companionOf(atom)) {
          qov::Skey written = nullptr;
          if (int32_t rc = yrdstxt(a.sg->base.text_pool, key_text, key_len, &written); rc < 0) return rc;
          pblk v = qov::pbSkey(static_cast<int16_t>(comp), written);
          if (int32_t rc = qov::setAttributes(c.current, 1, &v); rc < 0) return rc;
        }
        // The expression's tokens are taken as processDataTerm would have taken them.
        if (eval && !single)
          if (int32_t rc = collectExpression(&c, a.token, 0xC0, expr, sizeof expr, &expr_len, &single); rc < 0)
            return rc;
        a.token->value = variable;
        a.token->text = variable;
        a.token->length = static_cast<uint16_t>(vl);
        substituted = true;
      }
    }
  }
  // The VAR= of an attribute-variable statement given as EVAL(expression): the key is the
  // expression's text, which the data term's record keeps.
  const bool eval_variable = c.attrvar_names && c.expecting_attrvar && t == 5 && !substituted;
  // The counts before the call show afterwards which list processDataTerm added to, and so whether
  // the expression was recorded as an expression or as a function.
  const int32_t exprs_before = eval_variable ? listCount(c.expr_infos) : 0;
  const int32_t funcs_before = eval_variable ? listCount(c.func_infos) : 0;
  // After a substitution the last argument is 0 and the source is saved below from the original
  // text, so the recorded tokens show the name the template used, not the variable.
  int32_t rc = processDataTerm(a.sg, a.self, t, a.token, atom, static_cast<int16_t>(m), substituted ? 0 : 1);
  if (rc >= 0 && eval_variable) {
    qov::Skey text = nullptr;
    if (listCount(c.expr_infos) > exprs_before) {
      if (auto* e = static_cast<qov::ExprInfo*>(lastItem(c.expr_infos))) text = e->text;
    } else if (listCount(c.func_infos) > funcs_before) {
      if (auto* f = static_cast<qov::FuncInfo*>(lastItem(c.func_infos))) text = f->text;
    }
    if (text) {
      c.pending_attrvar = text;
      c.pending_attrvar_kind = 5;
    }
  }
  // No return lies between the swap and this point, so the token is restored even when
  // processDataTerm fails; its error code is then kept and no source is saved.
  if (substituted) {
    a.token->value = saved_value;
    a.token->text = saved_text;
    a.token->length = saved_length;
    if (rc >= 0) rc = eval ? saveTokenSource(a.sg, a.c, key_text, key_len) : saveTokenSource(a.sg, a.c, saved_text, saved_length);
  }
  return rc;
}

// Opens an attribute-variable statement: creates its object, sets up the two name collections on
// first use and marks the data terms that follow as candidates for the variable. actAttrVarEnd
// closes it.
int32_t actAttrVarStatement(Act& a) {
  CompileCtx& c = *a.c;
  if (c.parent == a.self || getParentLayoutType(a.c) != 1 || isClass(c.parent, "STGCONDBLOCK"))
    return refuse(a, kNotAllowedHere);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk args[2] = {qov::pbString(qov::A_CLASSNAME, "STGATTRVAR", 10), qov::pbInt32(qov::A_KIND, a.p1)};
  if (int32_t rc = callSelf(a, M_NEWCHILD, 2, args); rc < 0) {
    c.current = nullptr;
    return refuse(a, rc);
  }
  pblk text = qov::pbString(qov::A_STMTTEXT, a.token->text, a.token->length);
  if (int32_t rc = qov::setAttributes(c.current, 1, &text); rc < 0) return rc;
  // One collection maps the name to its variable, the other the same name to the variable's kind;
  // both use the upper-cased name as key.
  if (!c.attrvar_names) {
    if (int32_t rc = makeObject(a.self, "collection", "associativearray", 16, a.self->pool, 0, nullptr, &c.attrvar_names); rc < 0)
      return rc;
    if (int32_t rc = makeObject(a.self, "collection", "associativearray", 16, a.self->pool, 0, nullptr, &c.attrvar_kinds); rc < 0)
      return rc;
  }
  c.expecting_attrvar = 1;
  return 0;
}

// Registers the finished statement. With the name Grp and the column Sex, GRP is stored with SEX
// and the column's kind, so a later option value grp finds GRP and compiles as SEX.
int32_t actAttrVarEnd(Act& a) {
  CompileCtx& c = *a.c;
  // Cleared before any return, so data terms after the statement are not taken for its variable.
  c.expecting_attrvar = 0;
  if (!c.current) return 0;
  pblk name = qov::pbSkey(A_ATTRVARNAME, nullptr);
  if (int32_t rc = qov::getAttributes(c.current, 1, &name); rc < 0) return rc;
  qov::Skey key = name.status == qov::PBS_NOTSET ? nullptr : name.value.skey;
  // Without ATTRVAR= or VAR= there is nothing to name.
  if (!c.attrvar_names || !c.pending_attrvar || !key) return 0;
  const char* t = nullptr;
  int32_t n = 0;
  // The name's key belongs to the StatGraph's text pool, so it is turned back into text before
  // upperKey makes the key that actDataTerm searches with.
  if (int32_t rc = yrdgstr(a.sg->base.text_pool, key, &t, &n); rc < 0 || !t) return rc;
  qov::Skey upper = nullptr;
  if (int32_t rc = upperKey(t, n, &upper); rc < 0) return rc;
  if (int32_t rc = putEntry(c.attrvar_names, qov::pbSkey(0, upper), qov::pbSkey(0, c.pending_attrvar)); rc < 0) return rc;
  if (int32_t rc = putEntry(c.attrvar_kinds, qov::pbSkey(0, upper), qov::pbInt32(0, c.pending_attrvar_kind)); rc < 0)
    return rc;
  // Without this reset, a following statement that gives no variable would register this one again
  // under its own name.
  c.pending_attrvar = nullptr;
  c.pending_attrvar_kind = 0;
  return 0;
}

// Parameter 0 clears both phase flags and any other value, including the -1 of a missing
// parameter, sets both.
int32_t actArgumentPhase(Act& a) {
  if (a.p1 == 0)
    a.c->flags &= static_cast<uint8_t>(~(kArgPhase | kArgPhaseWritten));
  else
    a.c->flags |= kArgPhase | kArgPhaseWritten;
  return 0;
}

}  // namespace xob
