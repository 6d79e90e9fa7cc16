// What a Papyrus source of native declarations declares, read by the tests on their own so that a
// compiled file can be held against its source: the Scriptname line, doc strings and native
// function declarations, with comments. Keywords are matched without regard to case, as the
// compiler does; names and types are kept as spelled.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace psc {

// A source the reader does not understand; what() names the line.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Parameter {
    std::string type;
    std::string name;
};

struct Function {
    std::string name;
    std::string returnType;  // "None" when the declaration names none
    std::vector<Parameter> params;
    bool global = false;
    bool native = false;
    std::string doc;
};

struct Script {
    std::string name;
    std::string parent;  // "" when the script extends nothing
    bool hidden = false;
    bool conditional = false;
    std::string doc;  // the text between the braces, line breaks as "\n"
    std::vector<Function> functions;
};

Script Read(std::string_view source);

}  // namespace psc
