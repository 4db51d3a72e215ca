// The expression sub-language: expressions parsed and walked into FuncInfo, ExprInfo and
// VarInfo records with generated column names; the expression collector; data terms,
// generated option expressions and dependent bands; the generated names themselves.
#include "tests/statgraph/statgraph_fixture.h"

#include <random>

#include "xob/core/stgtables.h"

namespace sgtest {
namespace {

using qov::pblk;

class ExpressionTest : public StatGraphTest {
 protected:
  void SetUp() override {
    StatGraphTest::SetUp();
    sg_ = newStatGraph();
    c_ = ctx(sg_);
    c_->symtab = newMap();
    c_->current = standIn("FixPlot");
  }
  int32_t parse(const std::string& text, std::string* name, int32_t kind = -1) {
    char buf[xob::kNameBuffer];
    int32_t len = 0;
    int32_t rc = xob::parseExpression(data(sg_), sg_, kind, text.data(), static_cast<int32_t>(text.size()), buf, &len);
    if (name) *name = std::string(buf, static_cast<size_t>(len));
    return rc;
  }
  const qov::FuncInfo* func(int32_t i) { return static_cast<qov::FuncInfo*>(item(c_->func_infos, i).value.p); }
  const qov::ExprInfo* expr(int32_t i) { return static_cast<qov::ExprInfo*>(item(c_->expr_infos, i).value.p); }
  std::string uniq(const std::string& text, int32_t kind, int32_t* counter) {
    qov::Skey k = key(text);
    EXPECT_EQ(yrduniq(nullptr, pool(), counter, &k, kind, 3, 1), 0);
    return this->text(k);
  }
  // An option value of the current object as text.
  std::string option(int16_t atom) {
    pblk v = qov::pbNone(atom);
    qov::getAttributes(c_->current, 1, &v);
    if (v.status == qov::PBS_NOTSET) return "(unset)";
    return mh::valueText(v);
  }
  qov::HostObject* sg_ = nullptr;
  xob::CompileCtx* c_ = nullptr;
};

struct Arg {
  const char* name;  // null for a positional argument
  int32_t kind;
  const char* value;  // the text, or the number as text
};
struct FuncRow {
  int32_t code, order;
  std::vector<Arg> args;
};
struct ExprCase {
  const char* text;
  const char* name;                 // the answer
  std::vector<FuncRow> funcs;       // FuncInfo records in list order
  std::vector<int32_t> expr_orders; // ExprInfo order numbers in list order
  std::vector<const char*> vars;    // VarInfo names
};

TEST_F(ExpressionTest, ExpressionRecords) {
  const ExprCase cases[] = {
      {"MEAN(x)", "MEAN_X_", {{14, 0, {{nullptr, 7, "x"}}}}, {}, {"x"}},
      {"MAX(a, b)", "MAX_A_B_", {}, {0}, {"a", "b"}},
      {"MAX(a, GROUP=g)", "MAX_A_GROUP_G_", {{13, 0, {{nullptr, 7, "a"}, {"GROUP", 7, "g"}}}}, {}, {"a", "g"}},
      {"x", "x", {}, {}, {"x"}},
      {"a+MEAN(b)", "_A_MEAN_B__", {{14, 1, {{nullptr, 7, "b"}}}}, {0}, {"a", "b"}},
      {"mean(x)", "MEAN_X_", {{14, 0, {{nullptr, 7, "x"}}}}, {}, {"x"}},
      {"MEAN(x, TYPE=normal, ALPHA=0.05, LABEL=\"a\")", "MEAN_X_TYPE_NORMAL_ALPHA_0_05_LA",
       {{14, 0, {{nullptr, 7, "x"}, {"TYPE", 6, "normal"}, {"ALPHA", 1, "0.05"}, {"LABEL", 0, "a"}}}}, {},
       {"x", "normal"}},
      {"BIN(h, FREQ=w)", "BIN_H_FREQ_W_", {{8, 0, {{nullptr, 7, "h"}, {"FREQ", 7, "w"}}}}, {}, {"h", "w"}},
      // A name literal is a variable like a name.
      {"BIN('my var'n)", "BIN_MY_VAR_", {{8, 0, {{nullptr, 7, "my var"}}}}, {}, {"my var"}},
  };
  for (const ExprCase& ec : cases) {
    SCOPED_TRACE(ec.text);
    sg_ = newStatGraph();
    c_ = ctx(sg_);
    c_->current = standIn("FixPlot");
    std::string name;
    ASSERT_EQ(parse(ec.text, &name), 0);
    EXPECT_EQ(name, ec.name);
    ASSERT_EQ(count(c_->func_infos), static_cast<int32_t>(ec.funcs.size()));
    for (size_t i = 0; i < ec.funcs.size(); ++i) {
      const qov::FuncInfo* f = func(static_cast<int32_t>(i + 1));
      EXPECT_EQ(f->code, ec.funcs[i].code);
      EXPECT_EQ(f->order, ec.funcs[i].order);
      ASSERT_EQ(f->argc, static_cast<int32_t>(ec.funcs[i].args.size()));
      for (int32_t a = 0; a < f->argc; ++a) {
        const Arg& want = ec.funcs[i].args[static_cast<size_t>(a)];
        const qov::FuncArg& got = f->args[a];
        EXPECT_EQ(got.name ? text(got.name) : "", want.name ? want.name : "");
        EXPECT_EQ(got.kind, want.kind) << a;
        if (got.kind == 1) EXPECT_DOUBLE_EQ(got.value.number, std::atof(want.value));
        else EXPECT_EQ(text(got.value.text), want.value);
      }
      // The outermost record carries the expression text.
      EXPECT_EQ(f->text != nullptr, ec.funcs[i].order == 0);
    }
    ASSERT_EQ(count(c_->expr_infos), static_cast<int32_t>(ec.expr_orders.size()));
    for (size_t i = 0; i < ec.expr_orders.size(); ++i) {
      const qov::ExprInfo* e = expr(static_cast<int32_t>(i + 1));
      EXPECT_EQ(e->order, ec.expr_orders[i]);
      ASSERT_NE(e->tree, nullptr);
      EXPECT_GE(e->tree->type, qov::XOW_FIRST_OP);
    }
    EXPECT_EQ(count(c_->var_infos), static_cast<int32_t>(ec.vars.size()));
    for (const char* v : ec.vars) EXPECT_EQ(entry(c_->var_infos, v).type, qov::PBT_RECORD) << v;
  }
}

TEST_F(ExpressionTest, RepeatsDistinctTextsAndRefusals) {
  std::string a, b;
  // One text twice: one record, the larger order.
  ASSERT_EQ(parse("MEAN(x)", &a), 0);
  ASSERT_EQ(parse("c*MEAN(x)", &b), 0);
  ASSERT_EQ(count(c_->func_infos), 1);
  EXPECT_EQ(func(1)->order, 1);
  EXPECT_EQ(count(c_->expr_infos), 1);
  // In the rewritten expression the call stands as its column.
  EXPECT_EQ(b, "_C_MEAN_X__");
  // A string, and numbers that differ past "%g", make columns of their own.
  std::string s, n1, n2;
  ASSERT_EQ(parse("MEAN(\"x\")", &s), 0);
  EXPECT_NE(s, a);
  EXPECT_EQ(count(c_->func_infos), 2);
  ASSERT_EQ(parse("MEAN(1.0000001)", &n1), 0);
  ASSERT_EQ(parse("MEAN(1.0000002)", &n2), 0);
  EXPECT_NE(n1, n2);
  std::string long1, long2;
  std::string pad(40, 'q');
  ASSERT_EQ(parse("MEAN(\"" + pad + "1\")", &long1), 0);
  ASSERT_EQ(parse("MEAN(\"" + pad + "2\")", &long2), 0);
  EXPECT_NE(long1, long2);
  EXPECT_EQ(count(c_->func_infos), 6);

  // A rewritten expression beyond the name buffer.
  std::string big = "a";
  while (big.size() < 1100) big += "+a";
  EXPECT_EQ(parse(big, nullptr), xob::kExprTooLong);
  // Inside a PROTOTYPE block expressions are refused.
  c_->flags |= xob::kInPrototype;
  EXPECT_EQ(parse("MEAN(x)", nullptr), xob::kExprInPrototype);
  c_->flags = 0;
  // A syntax error: the parser's status with the position.
  EXPECT_EQ(parse("MEAN(x", nullptr), qov::st(0x80fe00a0));
  mh::LogEntry e = mh::statusEntry(qov::st(0x80fe00a0));
  EXPECT_NE(e.text.find("position 7"), std::string::npos) << e.text;
  // An empty text records nothing and answers nothing.
  std::string none = "?";
  EXPECT_EQ(parse("", &none), 0);
  EXPECT_EQ(none, "");
  // The order counter is kept on the object.
  pblk gen = qov::pbInt32(qov::A_GENCOUNTER, 0);
  qov::getAttributes(sg_, 1, &gen);
  EXPECT_EQ(gen.value.i32, 2);
}

TEST_F(ExpressionTest, DynamicVariablesAndDeepNesting) {
  declare(c_->symtab, "dv", 596);
  declare(c_->symtab, "mv", 544);
  declare(c_->symtab, "nv", 625);
  std::string name;
  ASSERT_EQ(parse("MEAN(dv, GROUP=mv)", &name), 0);
  EXPECT_EQ(func(1)->args[0].kind, 2);
  EXPECT_EQ(func(1)->args[1].kind, 2);
  auto* v = static_cast<qov::VarInfo*>(entry(c_->var_infos, "dv").value.p);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, 2);
  EXPECT_EQ(static_cast<qov::VarInfo*>(entry(c_->var_infos, "mv").value.p)->kind, 3);
  int32_t kind = 0;
  EXPECT_EQ(xob::isDynamic(c_->symtab, key("nv"), &kind), 1);
  EXPECT_EQ(kind, 625);
  EXPECT_EQ(xob::isDynamic(c_->symtab, key("other"), &kind), 0);
  // Nesting beyond 256 levels is refused without a crash.
  EXPECT_EQ(parse(std::string(300, '(') + "x" + std::string(300, ')'), nullptr), qov::st(0x80fe00a0));
  EXPECT_EQ(parse(std::string(100, '(') + "x" + std::string(100, ')'), &name), 0);
}

TEST_F(ExpressionTest, CollectExpression) {
  struct Case {
    const char* src;  // the current token is the first one
    int32_t rc;
    const char* text;
    int32_t single;
  } cases[] = {
      {"x)", 0, "x", 1},
      {"a + b * (c - 1))", 0, "a + b * (c - 1)", 0},
      {"MEAN(x));", 0, "MEAN(x)", 0},
      {"a ; b)", xob::kBadExprToken, "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.src);
    mh::TemplateScanner* s = scan(sg_, k.src);
    char buf[xob::kNameBuffer];
    int32_t len = 0, single = -1;
    EXPECT_EQ(xob::collectExpression(c_, &s->current().tok, 0xC0, buf, sizeof buf, &len, &single), k.rc);
    if (k.rc == 0) {
      EXPECT_EQ(std::string(buf, len), k.text);
      EXPECT_EQ(single, k.single);
    }
  }
  std::string big = "a";
  while (big.size() < 1100) big += " + a";
  mh::TemplateScanner* s = scan(sg_, big + ")");
  char buf[xob::kNameBuffer];
  int32_t len = 0, single = 0;
  EXPECT_EQ(xob::collectExpression(c_, &s->current().tok, 0xC0, buf, sizeof buf, &len, &single), xob::kExprTooLong);
}

TEST_F(ExpressionTest, DataTerms) {
  // EVAL(x): a data column that is also a variable.
  mh::TemplateScanner* s = scan(sg_, "x)");
  ASSERT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 1050, 0, 0), 0);
  EXPECT_EQ(option(1050), "x");
  auto* v = static_cast<qov::VarInfo*>(entry(c_->var_infos, "x").value.p);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->as_data, 1);
  auto* t = static_cast<qov::DataTerm*>(entry(c_->data_terms, "x").value.p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 7);
  EXPECT_EQ(t->refcount, 1);
  // EVAL(a+b): a computed column under its generated name; a and b are variables.
  s = scan(sg_, "a+b)");
  ASSERT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 1051, 0, 1), 0);
  EXPECT_EQ(option(1051), "_A_B_");
  t = static_cast<qov::DataTerm*>(entry(c_->data_terms, "_A_B_").value.p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 5);
  EXPECT_EQ(static_cast<qov::VarInfo*>(entry(c_->var_infos, "a").value.p)->as_data, 0);
  EXPECT_EQ(entry(c_->data_terms, "a").type, 0);
  EXPECT_EQ(count(c_->tokens), 1);  // the record flag appended the source text
  // The argument phase keeps the written form and registers nothing.
  int32_t vars = count(c_->var_infos), terms = count(c_->data_terms);
  c_->flags |= xob::kArgPhase | xob::kArgPhaseWritten;
  s = scan(sg_, "c+d)");
  ASSERT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 300, 0, 0), 0);
  EXPECT_EQ(option(300), "c+d");
  EXPECT_EQ(count(c_->var_infos), vars);
  EXPECT_EQ(count(c_->data_terms), terms);
  c_->flags = 0;
  // A quoted string is a text constant; a number a double; neither is a data term.
  s = scan(sg_, "\"abc\")");
  ASSERT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 309, 0, 0), 0);
  EXPECT_EQ(option(309), "abc");
  s = scan(sg_, "2.5)");
  ASSERT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 3723, 0, 0), 0);
  pblk num = qov::pbNone(3723);
  qov::getAttributes(c_->current, 1, &num);
  EXPECT_EQ(num.type, qov::PBT_DOUBLE);
  EXPECT_DOUBLE_EQ(num.value.d, 2.5);
  EXPECT_EQ(count(c_->data_terms), terms);
  // An empty EVAL and an unusable single token.
  s = scan(sg_, ")");
  EXPECT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 1050, 0, 0), xob::kEmptyEval);
  s = scan(sg_, "=)");
  EXPECT_EQ(xob::processDataTerm(data(sg_), sg_, 5, &s->current().tok, 1050, 0, 0), xob::kBadExprToken);
  // A plain option value: a name recorded as variable and data term, twice counted.
  s = scan(sg_, "x");
  ASSERT_EQ(xob::processDataTerm(data(sg_), sg_, 7, &s->current().tok, 1050, 0, 0), 0);
  EXPECT_EQ(static_cast<qov::DataTerm*>(entry(c_->data_terms, "x").value.p)->refcount, 2);
}

TEST_F(ExpressionTest, GeneratedOptionExpressions) {
  const int16_t atoms[] = {1050, 1132, 300};
  const int16_t flags[] = {1, 0, 0};
  char out[64];
  int32_t written = -1;
  ASSERT_EQ(xob::buildAgExpression(data(sg_), c_->current, out, sizeof out, atoms, flags, 3, &written), 0);
  EXPECT_EQ(std::string(out, written), ")");
  pblk set[2] = {qov::pbSkey(1050, key("x")), qov::pbSkey(1132, key("w"))};
  ASSERT_EQ(qov::setAttributes(c_->current, 2, set), 0);
  std::string text = "BIN(";
  ASSERT_EQ(xob::buildAgExpression(data(sg_), c_->current, out, sizeof out, atoms, flags, 3, &written), 0);
  text += std::string(out, written);
  EXPECT_EQ(text, "BIN(x,FREQ=w)");
  // Too little room is an internal error, never a write past the buffer.
  EXPECT_EQ(xob::buildAgExpression(data(sg_), c_->current, out, 5, atoms, flags, 3, &written), qov::kInternal);
  // autoGenerate sets the role options to the generated columns.
  ASSERT_EQ(xob::autoGenerate(data(sg_), sg_, text.data(), static_cast<int32_t>(text.size()), xob::gHistAVTags, 3), 0);
  EXPECT_EQ(option(1050), "BIN_X_FREQ_W___X");
  EXPECT_EQ(option(1051), "BIN_X_FREQ_W___Y");
  EXPECT_EQ(option(3723), "BIN_X_FREQ_W__DL");
  EXPECT_EQ(xob::autoGenerate(data(sg_), sg_, "", 0, xob::gHistAVTags, 3), qov::kInternal);
}

TEST_F(ExpressionTest, DependentBands) {
  qov::HostObject* fit = standIn("FixPlot");
  qov::HostObject* band = standIn("FixPlot");
  pblk fa[4] = {qov::pbSkey(1050, key("REG_X_Y___X")), qov::pbSkey(4438, key("cli1")),
                qov::pbSkey(4439, key("clm1")), qov::pbInt32(qov::A_STMTKIND, 30)};
  ASSERT_EQ(qov::setAttributes(fit, 4, fa), 0);
  ASSERT_EQ(xob::putEntry(c_->band_names, qov::pbSkey(0, key("fit1")), qov::pbObject(0, fit)), 0);
  ASSERT_EQ(xob::putEntry(c_->band_refs, qov::pbSkey(0, key("clm1")), qov::pbObject(0, band)), 0);
  // The referenced name is not a declared plot name.
  EXPECT_EQ(xob::processDependentPlots(data(sg_)), xob::kNotDeclared);
  ASSERT_EQ(xob::putEntry(c_->band_names, qov::pbSkey(0, key("clm1")), qov::pbObject(0, fit)), 0);
  qov::HostObject* before = c_->current;
  ASSERT_EQ(xob::processDependentPlots(data(sg_)), 0);
  EXPECT_EQ(c_->current, before);
  c_->current = band;
  EXPECT_EQ(option(1050), "REG_X_Y___X");
  EXPECT_EQ(option(4065), "REG_X_Y_MLL");
  EXPECT_EQ(option(4064), "REG_X_Y_MLU");
  EXPECT_EQ(option(300), "REG_X_Y__GP");
  EXPECT_EQ(option(309), "REG_X_Y__IN");
  // A fit column shorter than its suffix is refused, not cut before its start.
  pblk shortx = qov::pbSkey(1050, key("AB"));
  ASSERT_EQ(qov::setAttributes(fit, 1, &shortx), 0);
  EXPECT_EQ(xob::processDependentPlots(data(sg_)), qov::kInternal);
}

TEST_F(ExpressionTest, GeneratedNames) {
  int32_t counter = 0;
  qov::Skey fmt = nullptr;
  qov::Skey col = key("HEIGHT"), freq = key("W");
  struct Form {
    const char* expr;
    const char* name_format;  // the scatter matrix's form of the name
    bool with_freq;
  } forms[] = {
      {"BIN(HEIGHT)", "BIN_%k_", false},       {"BIN(HEIGHT,FREQ=W)", "BIN_%k_FREQ_%k_", true},
      {"NORMLD(HEIGHT)", "NORMLD_%k_", false}, {"NORMLD(HEIGHT,FREQ=W)", "NORMLD_%k_FREQ_%k_", true},
      {"KERNEL(HEIGHT)", "KERNEL_%k_", false}, {"KERNEL(HEIGHT,FREQ=W)", "KERNEL_%k_FREQ_%k_", true},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.expr);
    ASSERT_EQ(yrdsfmt(nullptr, f.name_format, static_cast<int32_t>(std::strlen(f.name_format)), &fmt, col, freq), 0);
    EXPECT_EQ(uniq(f.expr, 29, &counter), text(fmt));
  }
  EXPECT_EQ(uniq("BIN(HEIGHT,FREQ=W)", 29, &counter), "BIN_HEIGHT_FREQ_W_");
  EXPECT_EQ(uniq("BIN('my var'n)", 29, &counter), "BIN_MY_VAR_");
  // %k keeps a name literal as it is.
  qov::Skey lit = key("'my var'n");
  ASSERT_EQ(yrdsfmt(nullptr, "%k", 2, &fmt, lit), 0);
  EXPECT_EQ(text(fmt), "'my var'n");
  // Two long texts that clean alike: two distinct names within 29 characters.
  std::string t1 = "MEAN(ABCDEFGHIJKLMNOPQRSTUVWXYZ12)", t2 = "MEAN(ABCDEFGHIJKLMNOPQRSTUVWXYZ12]";
  ASSERT_EQ(t1.size(), 34u);
  t1 += "+"; t2 += "-";
  std::string n1 = uniq(t1, 29, &counter), n2 = uniq(t2, 29, &counter);
  EXPECT_NE(n1, n2);
  EXPECT_LE(n1.size(), 29u);
  EXPECT_LE(n2.size(), 29u);
  EXPECT_EQ(uniq(t1, 29, &counter), n1);
  // Name kind 32: up to 32 characters.
  int32_t other = 0;
  EXPECT_EQ(uniq(std::string(40, 'a'), -1, &other).size(), 32u);
}

}  // namespace
}  // namespace sgtest

namespace sgtest {
namespace {

// Random texts over the expression alphabet: each parses or is refused with a status; the
// records stay consistent and nothing is read or written out of bounds.
TEST_F(ExpressionTest, RandomTextsParseOrAreRefused) {
  const std::string alphabet = "abxMEANBIN(),=+-*/|&~^<>:'\" .0123456789n\tGROUPFREQ!";
  std::mt19937 rng(115);
  int parsed = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string t;
    size_t n = 1 + rng() % 40;
    for (size_t k = 0; k < n; ++k) t += alphabet[rng() % alphabet.size()];
    std::string name;
    int32_t rc = parse(t, &name);
    EXPECT_LE(rc, 0) << t;
    if (rc == 0) ++parsed;
    EXPECT_LT(name.size(), static_cast<size_t>(xob::kNameBuffer));
    mh::sessionLog().clear();
  }
  EXPECT_GT(parsed, 0);
  for (int32_t i = 1; i <= count(c_->func_infos); ++i) EXPECT_NE(func(i)->name, nullptr);
  for (int32_t i = 1; i <= count(c_->expr_infos); ++i) EXPECT_NE(expr(i)->tree, nullptr);
}

// The scatter matrix's actions through semantics: the inset columns (47), then the ellipses of
// each pair of variables and the diagonal columns of each (48), each ellipse filed with
// updateEllipse; the inset buffer holds names of any length.
TEST_F(ExpressionTest, ScatterMatrixInsetDiagonalsAndEllipses) {
  auto list = [&](std::vector<std::string> names) {
    qov::HostObject* l = nullptr;
    EXPECT_EQ(mh::createObject("collection", "List", pool(), &l), 0);
    for (const std::string& n : names) {
      pblk v = qov::pbSkey(0, key(n));
      EXPECT_EQ(wobmth(l, nullptr, qov::M_ADD, 1, &v), 0);
    }
    return l;
  };
  auto texts = [&](size_t from) {
    std::vector<std::string> r;
    for (int32_t i = static_cast<int32_t>(from) + 1; i <= count(c_->func_infos); ++i)
      if (func(i)->text) r.push_back(text(func(i)->text));
    return r;
  };
  qov::ParserToken tok{};
  tok.text = tok.value = ";";
  tok.length = 1;
  qov::ReductionRecord rr{};
  qov::ParseStatus st{};
  auto act = [&](int16_t code) {
    rr.code = code;
    std::vector<pblk> args = {qov::pbPtr(0, qov::PBT_RECORD, &parser_), qov::pbPtr(0, qov::PBT_RECORD, &tok),
                              qov::pbPtr(0, qov::PBT_RECORD, &rr),     qov::pbObject(0, c_->symtab),
                              qov::pbNone(0),                          qov::pbPtr(0, qov::PBT_RECORD, &st)};
    return call(sg_, 262, args);
  };
  qov::HostObject* plot = c_->current;
  pblk cols = qov::pbObject(3516, list({"a", "b", "my var"}));
  ASSERT_EQ(qov::setAttributes(plot, 1, &cols), 0);
  // Without INSET= and without diagonal or ellipse flags nothing is generated.
  EXPECT_EQ(act(47), 0);
  EXPECT_EQ(act(48), 0);
  EXPECT_EQ(count(c_->func_infos), 0);
  pblk set[6] = {qov::pbSkey(2944, key("NOBS")), qov::pbInt16(4456, 1), qov::pbInt16(1570, 1),
                 qov::pbInt16(3662, 1),            qov::pbSkey(103, key("PREDICTED")), qov::pbDouble(2935, 0.05)};
  ASSERT_EQ(qov::setAttributes(plot, 6, set), 0);
  ASSERT_EQ(act(47), 0) << mh::sessionLog().text();
  EXPECT_EQ(texts(0), std::vector<std::string>{"INSET(3,a,b,'my var'n,INSET=\"NOBS\")"});
  EXPECT_NE(option(4767), "(unset)");
  // 3 columns, no rows: the square matrix, six ellipses (both orders, no diagonal), then a
  // histogram and a normal density of each column.
  size_t before = static_cast<size_t>(count(c_->func_infos));
  baseCalls().ellipses = 0;
  ASSERT_EQ(act(48), 0) << mh::sessionLog().text();
  std::vector<std::string> want;
  const char* n[3] = {"a", "b", "'my var'n"};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (c != r) want.push_back(std::string("ELLIPSE(") + n[c] + "," + n[r] + ",TYPE=\"PREDICTED\",ALPHA=0.05)");
  for (const char* c : n) {
    want.push_back(std::string("BIN(") + c + ")");
    want.push_back(std::string("NORMLD(") + c + ")");
  }
  EXPECT_EQ(texts(before), want);
  EXPECT_EQ(baseCalls().ellipses, 6);
  // Rows of their own, a FREQ, a kernel diagonal only: every column with every row.
  pblk more[4] = {qov::pbObject(3667, list({"a", "z"})), qov::pbSkey(1132, key("w")), qov::pbInt16(1570, 0),
                  qov::pbInt16(3662, 0)};
  pblk kernel = qov::pbInt16(3663, 1);
  ASSERT_EQ(qov::setAttributes(plot, 4, more), 0);
  ASSERT_EQ(qov::setAttributes(plot, 1, &kernel), 0);
  before = static_cast<size_t>(count(c_->func_infos));
  baseCalls().ellipses = 0;
  ASSERT_EQ(act(48), 0) << mh::sessionLog().text();
  std::vector<std::string> got = texts(before);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], "ELLIPSE(a,a,TYPE=\"PREDICTED\",ALPHA=0.05,FREQ=w)");
  EXPECT_EQ(got[5], "ELLIPSE('my var'n,z,TYPE=\"PREDICTED\",ALPHA=0.05,FREQ=w)");
  EXPECT_EQ(got[8], "KERNEL('my var'n,FREQ=w)");
  EXPECT_EQ(baseCalls().ellipses, 6);
  // Forty names of thirty quotes each: their name literals far outgrow 33 bytes a name.
  std::vector<std::string> quoted(40, std::string(30, '\''));
  for (size_t i = 0; i < quoted.size(); ++i) quoted[i][0] = static_cast<char>('a' + i % 26);
  pblk big[2] = {qov::pbObject(3516, list(quoted)), qov::pbObject(3667, list({}))};
  ASSERT_EQ(qov::setAttributes(plot, 2, big), 0);
  before = static_cast<size_t>(count(c_->func_infos));
  EXPECT_LE(act(47), 0);
  got = texts(before);
  if (!got.empty()) EXPECT_EQ(got[0].rfind("INSET(40,", 0), 0u);
}

}  // namespace
}  // namespace sgtest
