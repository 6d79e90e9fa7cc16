// A strict decoder of compiled Papyrus scripts (.pex, the Skyrim family: big-endian, version 3.2,
// game 1), written apart from the build's writer so that the tests check its output against the
// format rather than against itself. Every string reference is resolved to its text.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pex {

// A file the decoder rejects; what() names the byte offset and what was wrong there.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Value {
    enum Type : std::uint8_t { kNull = 0, kIdentifier = 1, kString = 2, kInteger = 3, kFloat = 4, kBool = 5 };
    Type type = kNull;
    std::string text;  // identifier or string
    std::int32_t integer = 0;
    float real = 0;
    bool boolean = false;
};

struct Variable {
    std::string name;
    std::string type;
};

struct Function {
    static constexpr std::uint8_t kGlobal = 0x01;
    static constexpr std::uint8_t kNative = 0x02;

    std::string name;  // empty for a property's handler
    std::string returnType;
    std::string doc;
    std::uint32_t userFlags = 0;
    std::uint8_t flags = 0;
    std::vector<Variable> params;
    std::vector<Variable> locals;
    std::uint16_t instructionCount = 0;  // always 0: a file with code is rejected
};

struct ObjectVariable {
    std::string name;
    std::string type;
    std::uint32_t userFlags = 0;
    Value initial;
};

struct Property {
    static constexpr std::uint8_t kRead = 0x01;
    static constexpr std::uint8_t kWrite = 0x02;
    static constexpr std::uint8_t kAuto = 0x04;

    std::string name;
    std::string type;
    std::string doc;
    std::uint32_t userFlags = 0;
    std::uint8_t flags = 0;
    std::string autoVariable;
    std::vector<Function> handlers;  // read, then write, as the flags give them
};

struct State {
    std::string name;
    std::vector<Function> functions;
};

struct Object {
    std::string name;
    std::string parent;
    std::string doc;
    std::uint32_t userFlags = 0;
    std::string autoState;
    std::vector<ObjectVariable> variables;
    std::vector<Property> properties;
    std::vector<State> states;
};

struct DebugFunction {
    std::string object, state, function;
    std::uint8_t kind = 0;  // 0 regular, 1 property getter, 2 setter
    std::vector<std::uint16_t> lines;
};

struct File {
    std::uint8_t major = 0, minor = 0;
    std::uint16_t game = 0;
    std::uint64_t compileTime = 0;
    std::string sourceName, user, machine;
    std::vector<std::string> strings;
    bool hasDebugInfo = false;
    std::uint64_t sourceTime = 0;
    std::vector<DebugFunction> debugFunctions;
    std::vector<std::pair<std::string, std::uint8_t>> userFlags;  // name, bit index
    std::vector<Object> objects;
};

// Decodes a whole file. Throws DecodeError on a wrong magic, version or game; a string index out of
// range; a duplicate or unused string; a count or size that disagrees with the bytes; flags or
// value types the format does not have; any instruction (this decoder reads declarations only);
// and a byte left over after the last object.
File Decode(std::span<const std::uint8_t> bytes);

// The file as text, one declaration a line, for a person to read.
std::string Listing(const File& file);

}  // namespace pex
