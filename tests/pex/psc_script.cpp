// The source is cut into tokens (words, punctuation, doc strings, line ends), then read one
// statement a line.
#include "pex/psc_script.h"

#include <cctype>

namespace psc {
namespace {

// A line end is a token of its own with empty text, because statements are closed by line ends.
// The line number is where the token starts, which for a doc string is the line of its opening
// brace.
struct Token {
    enum Kind { kWord, kPunct, kDoc, kEnd } kind;
    std::string text;
    int line;
};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw ReadError("line " + std::to_string(line) + ": " + what);
}

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 0x7F.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The list is never empty: a closing kEnd is added even for an empty source. Parser relies on
// this, since it treats the last token as a stop it can't move beyond.
std::vector<Token> Tokens(std::string_view s) {
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            // The token carries the number of the line it closes; only then does the count move
            // on.
            tokens.push_back({Token::kEnd, "", line++});
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (s.substr(i, 2) == ";/") {
            // The search starts after the opener, so the slash in ";/;" can't also serve as the
            // start of the closing mark. This branch has to come before the plain ';' one, which
            // would otherwise take ";/" for a comment to the end of the line.
            std::size_t end = s.find("/;", i + 2);
            if (end == std::string_view::npos) Fail(line, "unclosed block comment");
            // Line ends inside the comment are counted but give no kEnd, so a statement may
            // continue after a block comment that spans lines.
            for (std::size_t k = i; k < end; ++k) line += s[k] == '\n';
            i = end + 2;
        } else if (c == ';') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '{') {
            std::size_t end = s.find('}', i);
            if (end == std::string_view::npos) Fail(line, "unclosed doc string");
            std::string doc;
            for (std::size_t k = i + 1; k < end; ++k) {
                if (s[k] != '\r') doc += s[k];
            }
            tokens.push_back({Token::kDoc, doc, line});
            for (char d : doc) line += d == '\n';
            i = end + 1;
        } else if (IsWordChar(c)) {
            std::size_t start = i;
            while (i < s.size() && IsWordChar(s[i])) ++i;
            tokens.push_back({Token::kWord, std::string(s.substr(start, i - start)), line});
        } else if (std::string_view("()[],=").find(c) != std::string_view::npos) {
            tokens.push_back({Token::kPunct, std::string(1, c), line});
            ++i;
        } else {
            Fail(line, std::string("unexpected character '") + c + "'");
        }
    }
    tokens.push_back({Token::kEnd, "", line});
    return tokens;
}

// Only the token's text is lowered, so the keyword has to be passed in lower case.
bool Is(const Token& t, std::string_view keyword) {
    if (t.kind != Token::kWord || t.text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(t.text[i])) != keyword[i]) return false;
    }
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    Script Run() {
        SkipEnds();
        if (!Is(Peek(), "scriptname")) Fail(Peek().line, "the source does not begin with Scriptname");
        ReadScriptname();
        // Where the next doc string goes: the script's own text first, later that of the function
        // just read, and null when none may follow.
        std::string* doc = &script_.doc;
        while (true) {
            // EndOfStatement has already taken the declaration's own line end, so even one more
            // here means a blank or comment-only line in between.
            if (SkipEnds() > 0) doc = nullptr;  // a doc string is on the line right after its declaration
            const Token& t = Peek();
            if (t.kind == Token::kEnd) break;
            if (t.kind == Token::kDoc) {
                if (!doc) Fail(t.line, "a doc string belongs to nothing");
                *doc = Next().text;
                doc = nullptr;
                EndOfStatement();
                continue;
            }
            script_.functions.push_back(ReadFunction());
            // Taken anew after each push_back, which may move the functions and leave an older
            // pointer dangling.
            doc = &script_.functions.back().doc;
        }
        // The move is needed because a member, unlike a local, would be copied. It empties the
        // parser's script, so Run is good for one call.
        return std::move(script_);
    }

private:
    const Token& Peek() const { return tokens_[pos_]; }
    // Stays on the last token instead of stepping past it, so Peek is valid at any time and a
    // source that breaks off fails with a line number.
    const Token& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool AtLastEnd() const { return pos_ == tokens_.size() - 1; }
    // Leaves the final kEnd in place, so a kEnd that Peek shows afterwards means the source is
    // used up.
    int SkipEnds() {
        int skipped = 0;
        for (; Peek().kind == Token::kEnd && !AtLastEnd(); ++skipped) ++pos_;
        return skipped;
    }
    void EndOfStatement() {
        if (Peek().kind != Token::kEnd) Fail(Peek().line, "unexpected '" + Peek().text + "'");
        Next();
    }
    std::string Word(const char* what) {
        const Token& t = Next();
        if (t.kind != Token::kWord) Fail(t.line, std::string("expected ") + what);
        return t.text;
    }
    void Punct(char c) {
        const Token& t = Next();
        if (t.kind != Token::kPunct || t.text[0] != c) Fail(t.line, std::string("expected '") + c + "'");
    }
    // The brackets are joined to the name whatever the spacing, so "Int [ ]" gives "Int[]".
    std::string Type() {
        std::string type = Word("a type");
        if (Peek().kind == Token::kPunct && Peek().text == "[") {
            Next();
            Punct(']');
            type += "[]";
        }
        return type;
    }

    void ReadScriptname() {
        Next();
        script_.name = Word("the script's name");
        while (Peek().kind == Token::kWord) {
            const Token& t = Next();
            if (Is(t, "extends")) {
                script_.parent = Word("the parent script");
            } else if (Is(t, "hidden")) {
                script_.hidden = true;
            } else if (Is(t, "conditional")) {
                script_.conditional = true;
            } else {
                Fail(t.line, "unknown script flag " + t.text);
            }
        }
        EndOfStatement();
    }

    // Reads, for example, "Int Function Add(Int a, Int b) global native": a first word other than
    // the keyword is taken as the return type, and the keyword must then follow.
    Function ReadFunction() {
        Function f;
        int line = Peek().line;
        if (!Is(Peek(), "function")) {
            f.returnType = Type();
            if (!Is(Peek(), "function")) Fail(line, "expected a function declaration");
        } else {
            f.returnType = "None";
        }
        Next();
        f.name = Word("the function's name");
        Punct('(');
        while (!(Peek().kind == Token::kPunct && Peek().text == ")")) {
            // A comma is required before each parameter but the first. After a trailing comma, as
            // in "(Int a,)", Type meets the ')' and fails.
            if (!f.params.empty()) Punct(',');
            Parameter p;
            p.type = Type();
            p.name = Word("a parameter's name");
            f.params.push_back(std::move(p));
        }
        Punct(')');
        while (Peek().kind == Token::kWord) {
            const Token& t = Next();
            if (Is(t, "global")) {
                f.global = true;
            } else if (Is(t, "native")) {
                f.native = true;
            } else {
                Fail(t.line, "unknown function flag " + t.text);
            }
        }
        // A function without the flag would have a body on the following lines, which this parser
        // has no rules for, so it is refused here.
        if (!f.native) Fail(line, "the function " + f.name + " is not native");
        EndOfStatement();
        return f;
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    Script script_;
};

}  // namespace

Script Read(std::string_view source) { return Parser(Tokens(source)).Run(); }

}  // namespace psc
