// parser.cpp: recursive-descent parser of the script language. Statements are line-based;
// expressions use the usual C precedence. The command catalogue decides whether a line that
// starts with a name is a command or an assignment.
#include "parser.h"

#include <algorithm>
#include <cctype>

#include "vm/command_catalog.h"

namespace {

// Builds a flat list of statements from tokens by recursive descent. Run handles one logical line
// at a time: Statement picks a method by the first token, and expressions go down from Expression
// through Binary and Unary to Primary. Block words such as if, loop and end become statements of
// their own, and their pairing is not checked here. The methods share the position pos_ and the
// flag failed_, which silences further errors until Run moves to the next line. After a failure a
// method may return null or a half-built node, so callers test failed_.
const char* const kKeywords[] = {"int",   "real",  "str",      "global", "local", "if",
                                 "elseif", "else", "end",      "while",  "loop",  "break",
                                 "next",  "continue", "goto",  "call",   "return", "thread",
                                 "val"};

class Parser {
 public:
  // The file and the tokens are held by reference and must outlive the parser. The token list must
  // not be empty, because Peek falls back on its last element.
  Parser(const SourceFile& file, const std::vector<Token>& tokens, Diagnostics& diags)
      : file_(file), t_(tokens), diags_(diags) {}

  std::vector<StmtPtr> Run() {
    std::vector<StmtPtr> out;
    while (Peek().kind != TokKind::End) {
      failed_ = false;
      // Unary leaves the count raised when it gives up on a deep chain, so each line has to start
      // again from zero.
      recursion_ = 0;
      StmtPtr s = Statement();
      // A statement must use up its whole line: "end 5" parses as end and is then rejected for the
      // number.
      if (!failed_ && Peek().kind != TokKind::Newline && Peek().kind != TokKind::End)
        Fail(Peek(), "unexpected " + Describe(Peek()) + " at the end of the statement");
      // Skipping to the end of the line lets the next one parse normally. The failed statement is
      // dropped even when Statement returned a node.
      if (failed_) {
        while (Peek().kind != TokKind::Newline && Peek().kind != TokKind::End) ++pos_;
      } else if (s) {
        out.push_back(std::move(s));
      }
      // This is also what moves past a blank line, since Statement returns its Blank node without
      // consuming the Newline.
      if (Peek().kind == TokKind::Newline) ++pos_;
    }
    return out;
  }

  // An expression on its own (inside a text line).
  ExprPtr StandaloneExpression() {
    // The tokens come from LexRange, so a complete expression is followed directly by End.
    ExprPtr e = Expression();
    if (!failed_ && Peek().kind != TokKind::End) Fail(Peek(), "unexpected " + Describe(Peek()));
    return failed_ ? nullptr : std::move(e);
  }
  bool Failed() const { return failed_; }

 private:
  const SourceFile& file_;
  const std::vector<Token>& t_;
  Diagnostics& diags_;
  size_t pos_ = 0;
  bool failed_ = false;
  int recursion_ = 0;

  const Token& Peek(size_t ahead = 0) const {
    size_t i = pos_ + ahead;
    return i < t_.size() ? t_[i] : t_.back();
  }
  // Stays on the last token instead of running off the list. The returned reference remains valid
  // after the move, because the token list does not change during parsing; callers keep such
  // references for positions and messages.
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ < t_.size() - 1) ++pos_;
    return t;
  }
  // Checks the kind as well as the text, so a string literal containing "=" is not taken for the
  // operator.
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == TokKind::Punct && Peek(ahead).text == p;
  }
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == TokKind::Ident && Peek(ahead).text == w;
  }
  bool AtLineEnd() const {
    return Peek().kind == TokKind::Newline || Peek().kind == TokKind::End;
  }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case TokKind::Newline:
      case TokKind::End: return "end of line";
      case TokKind::String: return "string";
      case TokKind::Int:
      case TokKind::Real: return "number '" + t.text + "'";
      case TokKind::SysVar: return "'@" + t.text + "'";
      case TokKind::Text: return "text line";
      case TokKind::LabelDef: return "label";
      default: return "'" + t.text + "'";
    }
  }

  void Fail(const Token& at, const std::string& message) {
    if (failed_) return;  // one error per line: the rest would only echo the first
    failed_ = true;
    diags_.Error(file_, at.line, at.offset, message);
  }

  // For places inside a text line, where no token marks the spot; it keeps the same rule of one
  // error per line as Fail.
  void FailAt(int line, int offset, const std::string& message) {
    if (failed_) return;
    failed_ = true;
    diags_.Error(file_, line, offset, message);
  }

  // Consumes the token only when it matches. Otherwise the parser stays where it is with failed_
  // set.
  bool Expect(const char* punct, const char* what) {
    if (IsPunct(punct)) {
      Next();
      return true;
    }
    Fail(Peek(), std::string("expected ") + what + " but found " + Describe(Peek()));
    return false;
  }

  StmtPtr NewStmt(StmtKind kind, const Token& at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = at.line;
    s->offset = at.offset;
    return s;
  }

  // ---- statements --------------------------------------------------------------------------

  StmtPtr Statement() {
    const Token& t = Peek();
    switch (t.kind) {
      // Blank lines are kept as statements because a text page can end at one.
      case TokKind::Newline: return NewStmt(StmtKind::Blank, t);
      case TokKind::LabelDef: {
        Next();
        auto s = NewStmt(StmtKind::Label, t);
        s->name = t.text;
        // The name begins one byte after the '*'.
        s->nameOffset = t.offset + 1;
        if (s->name.empty()) failed_ = true;  // already reported by the lexer
        return s;
      }
      case TokKind::Text: return TextLine(Next());
      case TokKind::SysVar: return Assignment();
      case TokKind::Ident: break;
      default: Fail(t, "a statement cannot start with " + Describe(t)); return nullptr;
    }
    const std::string& w = t.text;
    if (w == "global" || w == "local" || w == "int" || w == "real" || w == "str")
      return Declaration();
    if (w == "if") return Conditional(StmtKind::If);
    if (w == "elseif") return Conditional(StmtKind::ElseIf);
    if (w == "while") return Conditional(StmtKind::While);
    if (w == "else") {
      Next();
      // "else if" and "elseif" produce the same statement. Conditional takes its position from the
      // "if", so the offset is moved back to the "else".
      if (IsWord("if")) {
        auto s = Conditional(StmtKind::ElseIf);
        if (s) s->offset = t.offset;
        return s;
      }
      return NewStmt(StmtKind::Else, t);
    }
    if (w == "end") {
      Next();
      return NewStmt(StmtKind::End, t);
    }
    if (w == "loop") {
      Next();
      auto s = NewStmt(StmtKind::Loop, t);
      if (!AtLineEnd()) s->value = Expression();
      return s;
    }
    if (w == "break" || w == "next" || w == "continue") {
      Next();
      auto s = NewStmt(w == "break" ? StmtKind::Break : StmtKind::Next, t);
      if (!AtLineEnd()) {
        const Token& n = Next();
        // The count must be a literal, so "break 2" is accepted and "break n" is not. Without a
        // count the statement keeps its default.
        if (n.kind != TokKind::Int || n.intValue < 1 || n.intValue > 64)
          Fail(n, "'" + w + "' takes the number of loops to count outward (1 to 64)");
        s->count = n.intValue;
      }
      return s;
    }
    if (w == "goto") {
      Next();
      auto s = NewStmt(StmtKind::Goto, t);
      LabelTarget(s.get());
      return s;
    }
    if (w == "call") {
      Next();
      auto s = NewStmt(StmtKind::Call, t);
      LabelTarget(s.get());
      if (IsPunct("(")) ParamList(&s->params);
      return s;
    }
    if (w == "return") {
      Next();
      auto s = NewStmt(StmtKind::Return, t);
      if (!AtLineEnd()) {
        // The returned values share the params list that call uses for its arguments.
        s->params.push_back(Expression());
        while (!failed_ && IsPunct(",")) {
          Next();
          s->params.push_back(Expression());
        }
      }
      return s;
    }
    if (w == "thread") return Thread();
    // The catalogue is consulted before assignment is considered, so a line starting with a
    // command's name is parsed as that command even when '=' follows.
    if (CatalogFindCommand(w.c_str()) >= 0) return Command();
    // Any operator after an unknown word leads to Assignment. "foo + 1" is therefore reported as a
    // missing assignment operator, while "foo bar" is reported as an unknown word.
    if (IsPunct("=", 1) || IsPunct("[", 1) || Peek(1).kind == TokKind::Punct) {
      if (IsKeyword(w)) {
        Fail(t, "'" + w + "' cannot start a statement here");
        return nullptr;
      }
      return Assignment();
    }
    Fail(t, UnknownStatement(w));
    return nullptr;
  }

  // A word that starts a statement but is neither a keyword nor a command: most likely a
  // misspelt keyword (case counts) or command name (case does not). The nearer one is named,
  // a keyword on a tie.
  static std::string UnknownStatement(const std::string& word) {
    std::vector<std::string> keywords(std::begin(kKeywords), std::end(kKeywords)), commands;
    for (const CatalogCommand& c : kCatalogCommands)
      if (c.name[0]) commands.push_back(c.name);
    NameMatch keyword = ClosestName(word, keywords, false);
    NameMatch command = ClosestName(word, commands, true);
    // A negative distance loses to any other result; when both are negative, the word is reported
    // as an unknown command.
    if (keyword.distance >= 0 && (command.distance < 0 || keyword.distance <= command.distance))
      return "'" + word + "' is not a keyword or command" + DidYouMean(keyword);
    return "unknown command '" + word + "'" + DidYouMean(command);
  }

  StmtPtr Declaration() {
    const Token& first = Peek();
    auto s = NewStmt(StmtKind::Decl, first);
    // The scope word is optional: a line may begin directly with the type, and then the statement
    // keeps its default scope.
    if (IsWord("global") || IsWord("local")) {
      s->global = Next().text == "global";
      if (!(IsWord("int") || IsWord("real") || IsWord("str"))) {
        Fail(Peek(), "expected 'int', 'real' or 'str' after '" + first.text + "'");
        return nullptr;
      }
    }
    s->typeName = Next().text;
    const Token& name = Peek();
    if (name.kind != TokKind::Ident) {
      Fail(name, "expected the name of the variable but found " + Describe(name));
      return nullptr;
    }
    Next();
    if (IsKeyword(name.text)) {
      Fail(name, "'" + name.text + "' is a reserved word and cannot name a variable");
      return nullptr;
    }
    s->name = name.text;
    s->nameOffset = name.offset;
    if (IsPunct("[")) {
      Next();
      // Empty brackets get their own message here because Primary accepts them, as name[], for a
      // whole array.
      if (IsPunct("]")) {
        Fail(Peek(), "give the size of each dimension, as in name[10] or name[4, 5]");
        return nullptr;
      }
      s->dims.push_back(Expression());
      while (!failed_ && IsPunct(",")) {
        Next();
        s->dims.push_back(Expression());
      }
      if (!failed_) Expect("]", "']'");
    }
    // The initial value comes after the sizes, as in "int a[2] = 5"; whether the two fit together
    // is not checked here.
    if (!failed_ && IsPunct("=")) {
      Next();
      s->init = Expression();
    }
    return s;
  }

  StmtPtr Conditional(StmtKind kind) {
    const Token& t = Next();
    auto s = NewStmt(kind, t);
    // Tested before parsing so that the message names the keyword, instead of Primary complaining
    // about the end of the line.
    if (AtLineEnd()) {
      Fail(Peek(), "'" + t.text + "' needs a condition");
      return nullptr;
    }
    s->value = Expression();
    return s;
  }

  // Fills in either label, for a plain name, or labelExpr, for a name computed in parentheses. In
  // "call (x)(1)" the first pair is the label and the second is left for ParamList.
  void LabelTarget(Stmt* s) {
    const Token& t = Peek();
    if (t.kind == TokKind::Ident && !IsKeyword(t.text)) {
      Next();
      s->label = t.text;
      s->labelOffset = t.offset;
    } else if (IsPunct("(")) {
      s->labelOffset = t.offset;
      Next();
      s->labelExpr = Expression();
      if (!failed_) Expect(")", "')'");
    } else {
      Fail(t, "expected a label name, or a label name computed in parentheses");
    }
  }

  // The caller has already seen the "(". An empty list is allowed, but a trailing comma is not:
  // after "(1," Expression meets ")" and fails.
  void ParamList(std::vector<ExprPtr>* params) {
    Next();  // (
    if (IsPunct(")")) {
      Next();
      return;
    }
    params->push_back(Expression());
    while (!failed_ && IsPunct(",")) {
      Next();
      params->push_back(Expression());
    }
    if (!failed_) Expect(")", "')' or ','");
  }

  StmtPtr Thread() {
    const Token& t = Next();
    if (IsWord("start")) {
      Next();
      auto s = NewStmt(StmtKind::ThreadStart, t);
      s->value = Expression();
      if (failed_) return nullptr;
      // The expression before "at" ends by itself, because a name cannot continue a finished
      // value. "start" and "at" are not in kKeywords, so they remain usable as variable names.
      if (!IsWord("at")) {
        Fail(Peek(), "expected 'at' and the label where the thread starts");
        return nullptr;
      }
      Next();
      LabelTarget(s.get());
      if (!failed_ && IsPunct("(")) ParamList(&s->params);
      return s;
    }
    if (IsWord("end")) {
      Next();
      auto s = NewStmt(StmtKind::ThreadEnd, t);
      if (!AtLineEnd()) s->value = Expression();
      return s;
    }
    Fail(Peek(), "expected 'thread start' or 'thread end'");
    return nullptr;
  }

  // Arguments have no separators: a value ends where the next argument's name begins. In "a=1 + 2
  // b" the argument a gets 1 + 2, and b is an argument without a value. An operator always
  // continues the value, so "a=1 -2" is one argument holding a subtraction.
  StmtPtr Command() {
    const Token& name = Next();
    auto s = NewStmt(StmtKind::Command, name);
    s->command = name.text;
    while (!failed_ && !AtLineEnd()) {
      const Token& a = Peek();
      if (a.kind != TokKind::Ident) {
        Fail(a, "expected an argument name but found " + Describe(a));
        return nullptr;
      }
      Next();
      CommandArg arg;
      arg.name = a.text;
      arg.line = a.line;
      arg.offset = a.offset;
      // An argument without one of these operators is a bare name and keeps the default op and
      // value. The set is the same as kOps in Assignment.
      if (Peek().kind == TokKind::Punct &&
          (Peek().text == "=" || Peek().text == "+=" || Peek().text == "-=" ||
           Peek().text == "*=" || Peek().text == "/=" || Peek().text == "%=" ||
           Peek().text == "&=" || Peek().text == "|=" || Peek().text == "^=")) {
        arg.op = Next().text;
        arg.value = Expression();
      }
      s->args.push_back(std::move(arg));
    }
    return s;
  }

  StmtPtr Assignment() {
    const Token& first = Peek();
    auto s = NewStmt(StmtKind::Assign, first);
    // The target is a single primary, so "x[2] += 1" parses x[2] and leaves the operator to be
    // read below.
    s->target = Primary();
    if (failed_) return nullptr;
    const Token& op = Peek();
    static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    bool ok = false;
    for (const char* o : kOps) ok = ok || IsPunct(o);
    if (!ok) {
      Fail(op, "expected an assignment ('=', '+=', ...) but found " + Describe(op));
      return nullptr;
    }
    s->op = Next().text;
    s->value = Expression();
    return s;
  }

  // Splits a message into literal and value pieces in reading order: "HP {a}/{b}" gives "HP ", a,
  // "/" and b. piece collects literal bytes together with their line offsets until a '{' or the
  // end of the text.
  StmtPtr TextLine(const Token& t) {
    auto s = NewStmt(StmtKind::Text, t);
    const std::string& text = t.text;
    TextPiece piece;
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '\\') {
        char e = i + 1 < text.size() ? text[i + 1] : '\0';
        // Braces need escaping because they delimit values. The stored offset is that of the
        // escaped character, not of its backslash.
        if (e == '{' || e == '}' || e == '\\') {
          piece.literal.push_back(e);
          piece.offsets.push_back(t.byteOffsets[i + 1]);
          i += 2;
          continue;
        }
        FailAt(t.line, t.byteOffsets[i], "unknown escape in text (the escapes are \\{, \\} and \\\\)");
        return nullptr;
      }
      if (c == '}') {
        FailAt(t.line, t.byteOffsets[i], "'}' without '{' in text (write \\} for the character)");
        return nullptr;
      }
      if (c != '{') {
        piece.literal.push_back(c);
        piece.offsets.push_back(t.byteOffsets[i]);
        ++i;
        continue;
      }
      // The first '}' closes the value, even one inside a string literal, so a value cannot
      // contain that character.
      size_t close = text.find('}', i + 1);
      if (close == std::string::npos) {
        FailAt(t.line, t.byteOffsets[i], "'{' in text is not closed with '}'");
        return nullptr;
      }
      // The literal collected so far must go in ahead of the value. piece is then replaced by a
      // new one, because a moved-from object has no guaranteed contents.
      if (!piece.literal.empty()) s->pieces.push_back(std::move(piece));
      piece = TextPiece();
      // LexRange reads the file's line rather than the token's text, so indexes are mapped back.
      // In the line "> a{b}" the '{' is at text index 1 and line offset 3 and the '}' at offset 5,
      // giving begin 4 and end 5, the single byte b.
      int begin = t.byteOffsets[i] + 1;
      int end = t.byteOffsets[close];
      std::vector<Token> tokens = LexRange(file_, t.line, begin, end, diags_);
      // Only the End token came back, so there is nothing to evaluate between the braces.
      if (tokens.size() == 1) {
        FailAt(t.line, t.byteOffsets[i], "empty '{}' in text");
        return nullptr;
      }
      // The value gets a parser of its own, with its own position and nesting count, but the same
      // diagnostics. Its error has already been reported, so only the flag is copied to this
      // parser.
      Parser sub(file_, tokens, diags_);
      TextPiece valuePiece;
      valuePiece.value = sub.StandaloneExpression();
      if (sub.Failed()) {
        failed_ = true;
        return nullptr;
      }
      s->pieces.push_back(std::move(valuePiece));
      i = close + 1;
    }
    if (!piece.literal.empty()) s->pieces.push_back(std::move(piece));
    return s;
  }

  // ---- expressions -------------------------------------------------------------------------

  ExprPtr NewExpr(ExprKind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = at.line;
    e->offset = at.offset;
    return e;
  }

  // Expressions nest at most this deep, so that no later pass recurses without bound.
  static constexpr int kMaxExprDepth = 200;

  ExprPtr Expression() {
    // Counts the expressions in progress, so nested parentheses, indexes and function arguments
    // hit the limit before they can exhaust the stack.
    if (++recursion_ > kMaxExprDepth) {
      Fail(Peek(), "expression is nested too deeply");
      --recursion_;
      return nullptr;
    }
    ExprPtr e = Binary(0);
    --recursion_;
    return e;
  }

  // Limits the height of the finished tree, which the recursion count does not cover: Binary
  // builds "1+1+1+..." in a loop, yet each step puts the tree one level deeper on the left. Call
  // it after the operands are attached, from the inside out, since it relies on their depths.
  bool CheckDepth(Expr* e) {
    for (const ExprPtr& o : e->operands)
      if (o && o->depth + 1 > e->depth) e->depth = o->depth + 1;
    if (e->depth > kMaxExprDepth) {
      FailAt(e->line, e->offset, "expression is nested too deeply");
      return false;
    }
    return true;
  }

  // A higher level binds tighter. 0 means the token is not a binary operator, which is how ")",
  // "," and "=" end an expression.
  static int Precedence(const std::string& op) {
    static const struct {
      const char* op;
      int level;
    } kLevels[] = {{"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6},
                   {"<", 7},  {">", 7},  {"<=", 7}, {">=", 7}, {"+", 8}, {"-", 8}, {"*", 9},
                   {"/", 9},  {"%", 9}};
    for (const auto& l : kLevels)
      if (op == l.op) return l.level;
    return 0;
  }

  // Takes operators whose level is above minLevel and leaves the rest to the caller. Passing the
  // operator's own level down makes equal operators group to the left: for 10-4-3 the inner call
  // reads 4 and stops at the second '-', since 8 is not above 8, giving (10-4)-3. In 1+2*3 the
  // inner call also takes the '*', as 9 is above 8.
  ExprPtr Binary(int minLevel) {
    ExprPtr left = Unary();
    while (!failed_ && Peek().kind == TokKind::Punct) {
      int level = Precedence(Peek().text);
      if (level == 0 || level <= minLevel) break;
      const Token& op = Next();
      ExprPtr right = Binary(level);
      if (failed_) return nullptr;
      auto e = NewExpr(ExprKind::Binary, op);
      // The node is placed at the start of its left operand, so a message about it points to where
      // the whole expression begins.
      e->line = left->line;
      e->offset = left->offset;
      e->text = op.text;
      e->operands.push_back(std::move(left));
      e->operands.push_back(std::move(right));
      if (!CheckDepth(e.get())) return nullptr;
      left = std::move(e);
    }
    return failed_ ? nullptr : std::move(left);
  }

  // Binds tighter than any binary operator, so "-a*b" is (-a)*b. The operand is parsed by Unary
  // again, which permits chains such as "!!x".
  ExprPtr Unary() {
    if (IsPunct("-") || IsPunct("!") || IsPunct("~") || IsPunct("+")) {
      const Token& op = Next();
      // A chain of signs recurses without passing through Expression, so it has to be counted here
      // as well.
      if (++recursion_ > kMaxExprDepth) {
        Fail(op, "expression is nested too deeply");
        return nullptr;
      }
      ExprPtr operand = Unary();
      --recursion_;
      if (failed_) return nullptr;
      auto e = NewExpr(ExprKind::Unary, op);
      e->text = op.text;
      e->operands.push_back(std::move(operand));
      if (!CheckDepth(e.get())) return nullptr;
      return e;
    }
    return Primary();
  }

  // Reads one value and leaves any operator after it to the caller. An array's index list belongs
  // to the value, and each index is a full expression.
  ExprPtr Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokKind::Int: {
        Next();
        auto e = NewExpr(ExprKind::Int, t);
        e->intValue = t.intValue;
        // 9223372036854775808 is only valid under a unary minus; the checker reports it
        // elsewhere. (Hexadecimal literals may use all 64 bits.)
        e->needsMinus = uint64_t(t.intValue) == 9223372036854775808ull && t.text[0] != '0';
        return e;
      }
      case TokKind::Real: {
        Next();
        auto e = NewExpr(ExprKind::Real, t);
        e->realValue = t.realValue;
        return e;
      }
      case TokKind::String: {
        Next();
        auto e = NewExpr(ExprKind::Str, t);
        e->text = t.text;
        e->textOffsets = t.byteOffsets;
        return e;
      }
      case TokKind::SysVar:
      case TokKind::Ident: {
        // The "(" test must come before the keyword test: int, real, str and val are reserved
        // words, yet "int(x)" is a valid value.
        if (t.kind == TokKind::Ident && IsPunct("(", 1)) return Function();
        if (t.kind == TokKind::Ident && IsKeyword(t.text)) {
          Fail(t, "'" + t.text + "' is a reserved word, not a value");
          return nullptr;
        }
        Next();
        auto e = NewExpr(t.kind == TokKind::SysVar ? ExprKind::SysVar : ExprKind::Var, t);
        e->text = t.text;
        if (IsPunct("[")) {
          Next();
          e->hasBrackets = true;
          // "name[]" refers to the whole array. It has no operands, and hasBrackets with whole
          // tells it apart from a plain "name".
          if (IsPunct("]")) {
            Next();
            e->whole = true;
            return e;
          }
          e->operands.push_back(Expression());
          while (!failed_ && IsPunct(",")) {
            Next();
            e->operands.push_back(Expression());
          }
          if (!failed_) Expect("]", "']' or ','");
        }
        if (!failed_) CheckDepth(e.get());
        return failed_ ? nullptr : std::move(e);
      }
      case TokKind::Punct:
        if (t.text == "(") {
          Next();
          // Parentheses add no node of their own; the grouping survives only in the shape of the
          // tree.
          ExprPtr e = Expression();
          if (!failed_) Expect(")", "')'");
          return failed_ ? nullptr : std::move(e);
        }
        [[fallthrough]];
      default:
        Fail(t, "expected a value but found " + Describe(t));
        return nullptr;
    }
  }

  // Called only when "(" follows the name, so the second Next can skip it unchecked. These
  // functions take exactly one argument, and a comma after it fails at Expect.
  ExprPtr Function() {
    const Token& name = Next();
    if (name.text != "str" && name.text != "val" && name.text != "int" && name.text != "real") {
      Fail(name, "unknown function '" + name.text + "' (the functions are str, val, int and real)");
      return nullptr;
    }
    auto e = NewExpr(ExprKind::Func, name);
    e->text = name.text;
    Next();  // (
    e->operands.push_back(Expression());
    if (!failed_) Expect(")", "')'");
    if (!failed_) CheckDepth(e.get());
    return failed_ ? nullptr : std::move(e);
  }
};

}  // namespace

// The comparison is exact and case-sensitive, so "If" is not reserved.
bool IsKeyword(const std::string& word) {
  for (const char* k : kKeywords)
    if (word == k) return true;
  return false;
}

// The tokens must come from the same file, because values in text lines are lexed again from its
// lines. Lines with errors are missing from the result, so a non-empty list does not mean that the
// file parsed without errors.
std::vector<StmtPtr> ParseFile(const SourceFile& file, const std::vector<Token>& tokens,
                               Diagnostics& diags) {
  Parser parser(file, tokens, diags);
  return parser.Run();
}
