// The decoder reads byte by byte from a cursor that knows where it is, so that every rejection
// names its offset. Integers are assembled from their bytes, most significant first, whatever the
// host's byte order.
#include "pex/pex_file.h"

#include <bit>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>

namespace pex {
namespace {

// Turns the bytes of a compiled script into a File in one forward pass, and prints a File as text.
// Decoder reads the header, string table, debug info, user flags and objects in that order; the
// order matters because later parts refer to strings by index and have their flag words tested
// against the user flag table. Reader holds the only position and checks the bytes left before
// each read. The first fault throws DecodeError, so a caller gets a complete File or none. Listing
// only formats what it is given and validates nothing.
constexpr std::uint32_t kMagic = 0xFA57C0DE;
constexpr std::uint8_t kMajor = 3;
constexpr std::uint8_t kMinor = 2;
constexpr std::uint16_t kGameSkyrim = 1;

// Looks at the caller's bytes without copying them, so they must outlive the reader. offset_ moves
// only after a length check and so never passes the end, which keeps the unsigned subtraction in
// Left() from wrapping.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Offset() const { return offset_; }
    std::size_t Left() const { return bytes_.size() - offset_; }

    // Takes the offset as an argument because the cursor has often moved on by the time a value is
    // judged. Callers save the offset of the field before reading it and pass that.
    [[noreturn]] void Fail(std::size_t at, const std::string& what) const {
        throw DecodeError("at byte " + std::to_string(at) + ": " + what);
    }

    // Reads 1 to 8 bytes; the length check comes first, so a failed read consumes nothing. Each
    // step shifts the earlier bytes up: the bytes 01 02 give (1 << 8) | 2 = 258.
    std::uint64_t Unsigned(int size, const char* what) {
        if (Left() < static_cast<std::size_t>(size)) {
            Fail(offset_, std::string("the file ends inside ") + what + " (" + std::to_string(Left()) + " of " +
                              std::to_string(size) + " bytes left)");
        }
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) value = (value << 8) | bytes_[offset_++];
        return value;
    }
    std::uint8_t U8(const char* what) { return static_cast<std::uint8_t>(Unsigned(1, what)); }
    std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Unsigned(2, what)); }
    std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Unsigned(4, what)); }
    std::uint64_t U64(const char* what) { return Unsigned(8, what); }

    // A string is a two-byte length followed by that many bytes, without a terminator, so it may
    // be empty or contain NULs. A length of 5 with 3 bytes left is rejected, and the error names
    // the offset of the length field.
    std::string Text(const char* what) {
        std::size_t at = offset_;
        std::uint16_t length = U16(what);
        if (Left() < length) {
            Fail(at, std::string(what) + " of " + std::to_string(length) + " bytes runs past the end (" +
                         std::to_string(Left()) + " left)");
        }
        std::string text(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
        offset_ += length;
        return text;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Good for one Run, which moves file_ out at the end. used_ gathers the index of each table string
// that Ref resolves, for the check for unused strings.
class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    File Run() {
        ReadHeader();
        ReadStrings();
        ReadDebugInfo();
        ReadUserFlags();
        std::uint16_t count = in_.U16("the object count");
        for (std::uint16_t i = 0; i < count; ++i) file_.objects.push_back(ReadObject());
        if (in_.Left() != 0) in_.Fail(in_.Offset(), std::to_string(in_.Left()) + " bytes follow the last object");
        // This has to wait until everything is read, since the last object may hold the only
        // reference to a string. The header's names are stored inline and do not count as uses.
        // Offsets of table entries are not kept, so the message gives the index instead.
        for (std::size_t i = 0; i < file_.strings.size(); ++i) {
            if (!used_.count(i)) {
                throw DecodeError("string " + std::to_string(i) + " \"" + file_.strings[i] + "\" is never used");
            }
        }
        // file_ is a member, so without std::move the return would copy it.
        return std::move(file_);
    }

private:
    void ReadHeader() {
        std::uint32_t magic = in_.U32("the magic number");
        if (magic != kMagic) in_.Fail(0, "the magic number is " + Hex(magic) + ", not " + Hex(kMagic));
        file_.major = in_.U8("the major version");
        file_.minor = in_.U8("the minor version");
        if (file_.major != kMajor || file_.minor != kMinor) {
            // Header offsets are fixed up to here: the magic number takes bytes 0 to 3, the two
            // version bytes 4 and 5, and the game id starts at 6.
            in_.Fail(4, "version " + std::to_string(file_.major) + "." + std::to_string(file_.minor) + ", not 3.2");
        }
        file_.game = in_.U16("the game id");
        if (file_.game != kGameSkyrim) in_.Fail(6, "game id " + std::to_string(file_.game) + ", not 1 (Skyrim)");
        file_.compileTime = in_.U64("the compile time");
        file_.sourceName = in_.Text("the source file name");
        file_.user = in_.Text("the user name");
        file_.machine = in_.Text("the machine name");
    }

    void ReadStrings() {
        std::uint16_t count = in_.U16("the string count");
        std::set<std::string> seen;
        for (std::uint16_t i = 0; i < count; ++i) {
            std::size_t at = in_.Offset();
            std::string text = in_.Text("a string of the table");
            // The comparison is exact, so two spellings that differ only in case are separate
            // strings. The set takes a copy, leaving text intact for the message and for the move
            // below.
            if (!seen.insert(text).second)
                in_.Fail(at, "string " + std::to_string(i) + " \"" + text + "\" is a duplicate");
            file_.strings.push_back(std::move(text));
        }
    }

    // Resolves a two-byte index into the string table and marks it used. With 3 strings, indexes 0
    // to 2 are valid and 3 is rejected; an empty name also needs an index, that of an empty
    // string. The returned reference stays valid because the table no longer grows once
    // ReadStrings is done.
    const std::string& Ref(const char* what) {
        std::size_t at = in_.Offset();
        std::uint16_t index = in_.U16(what);
        if (index >= file_.strings.size()) {
            in_.Fail(at, std::string(what) + " is string " + std::to_string(index) + ", but the table has " +
                             std::to_string(file_.strings.size()));
        }
        used_.insert(index);
        return file_.strings[index];
    }

    void ReadDebugInfo() {
        std::size_t at = in_.Offset();
        std::uint8_t flag = in_.U8("the debug info flag");
        if (flag > 1) in_.Fail(at, "the debug info flag is " + std::to_string(flag) + ", not 0 or 1");
        file_.hasDebugInfo = flag == 1;
        // Without debug info, neither the modification time nor the function count is present, and
        // the user flag count comes next. Reading on would take its bytes for a time.
        if (!file_.hasDebugInfo) return;
        file_.sourceTime = in_.U64("the source's modification time");
        std::uint16_t count = in_.U16("the debug function count");
        for (std::uint16_t i = 0; i < count; ++i) {
            DebugFunction f;
            f.object = Ref("a debug entry's object");
            f.state = Ref("a debug entry's state");
            f.function = Ref("a debug entry's function");
            // Saved after the three names, so that the error points at the type byte and not at
            // the start of the entry.
            std::size_t kindAt = in_.Offset();
            f.kind = in_.U8("a debug entry's function type");
            if (f.kind > 2) in_.Fail(kindAt, "debug function type " + std::to_string(f.kind) + ", not 0, 1 or 2");
            std::uint16_t lines = in_.U16("a debug entry's line count");
            for (std::uint16_t l = 0; l < lines; ++l) f.lines.push_back(in_.U16("a line number"));
            file_.debugFunctions.push_back(std::move(f));
        }
    }

    void ReadUserFlags() {
        std::uint16_t count = in_.U16("the user flag count");
        std::set<std::string> names;
        std::set<int> bits;
        for (std::uint16_t i = 0; i < count; ++i) {
            std::size_t at = in_.Offset();
            std::string name = Ref("a user flag's name");
            std::uint8_t bit = in_.U8("a user flag's bit");
            // UserFlags shifts 1u by this number, and a shift of 32 or more would be undefined.
            if (bit >= 32)
                in_.Fail(at, "the user flag " + name + " has bit " + std::to_string(bit) + " of a 32-bit field");
            if (!names.insert(name).second || !bits.insert(bit).second) {
                in_.Fail(at, "the user flag " + name + " at bit " + std::to_string(bit) + " repeats a name or bit");
            }
            file_.userFlags.emplace_back(name, bit);
        }
    }

    // Accepts a flag word only if each bit set in it is declared in the table. With bits 0 and 1
    // declared the mask is 3, so 2 passes, while 4 fails because 4 & ~3 is 4. An empty table
    // admits only 0. ReadUserFlags must therefore have run before.
    std::uint32_t UserFlags(const char* what) {
        std::size_t at = in_.Offset();
        std::uint32_t value = in_.U32(what);
        std::uint32_t declared = 0;
        for (const auto& [name, bit] : file_.userFlags) declared |= 1u << bit;
        if (value & ~declared)
            in_.Fail(at, std::string(what) + " " + Hex(value) + " set a bit the user flag table lacks");
        return value;
    }

    Object ReadObject() {
        Object o;
        o.name = Ref("an object's name");
        // The stored size counts from its own first byte, leaving out the name index before it. An
        // object without variables, properties or states takes 20 bytes: 4 for the size, 2 each
        // for parent and doc, 4 for the flags, 2 for the auto state and 6 for the three counts.
        // The size does not limit the reads; it is compared with the distance covered once the
        // object has been read.
        std::size_t sizeAt = in_.Offset();
        std::uint32_t size = in_.U32("an object's size");
        o.parent = Ref("an object's parent");
        o.doc = Ref("an object's doc string");
        o.userFlags = UserFlags("an object's user flags");
        o.autoState = Ref("an object's auto state");
        std::uint16_t variables = in_.U16("the variable count");
        for (std::uint16_t i = 0; i < variables; ++i) o.variables.push_back(ReadVariable());
        std::uint16_t properties = in_.U16("the property count");
        for (std::uint16_t i = 0; i < properties; ++i) o.properties.push_back(ReadProperty());
        std::uint16_t states = in_.U16("the state count");
        for (std::uint16_t i = 0; i < states; ++i) {
            State s;
            s.name = Ref("a state's name");
            std::uint16_t functions = in_.U16("a state's function count");
            for (std::uint16_t f = 0; f < functions; ++f) {
                // In a state the name precedes the function body, whereas property handlers have
                // none. ReadFunction therefore takes the name as an argument instead of reading
                // it.
                std::string name = Ref("a function's name");
                s.functions.push_back(ReadFunction(name));
            }
            o.states.push_back(std::move(s));
        }
        std::size_t actual = in_.Offset() - sizeAt;
        if (size != actual) {
            in_.Fail(sizeAt, "the object " + o.name + " gives its size as " + std::to_string(size) + ", but it takes " +
                                 std::to_string(actual) + " bytes from its size field on");
        }
        return o;
    }

    ObjectVariable ReadVariable() {
        ObjectVariable v;
        v.name = Ref("a variable's name");
        v.type = Ref("a variable's type");
        v.userFlags = UserFlags("a variable's user flags");
        v.initial = ReadValue();
        return v;
    }

    // The type byte decides how many bytes follow: none for null, 2 for an identifier or string, 4
    // for an integer or float, 1 for a bool. An unknown type has to stop the decoding, because the
    // start of the next field could not be found.
    Value ReadValue() {
        Value v;
        std::size_t at = in_.Offset();
        std::uint8_t type = in_.U8("a value's type");
        switch (type) {
            case Value::kNull:
                break;
            case Value::kIdentifier:
            case Value::kString:
                v.text = Ref("a value's text");
                break;
            case Value::kInteger:
                // The four bytes are a two's complement number, so FFFFFFFF becomes -1.
                v.integer = static_cast<std::int32_t>(in_.U32("an integer value"));
                break;
            case Value::kFloat:
                // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0,
                // not 1065353216.0.
                v.real = std::bit_cast<float>(in_.U32("a float value"));
                break;
            case Value::kBool: {
                std::uint8_t b = in_.U8("a bool value");
                // The value is the byte right after the type byte, hence at + 1.
                if (b > 1) in_.Fail(at + 1, "a bool value of " + std::to_string(b));
                v.boolean = b == 1;
                break;
            }
            default:
                in_.Fail(at, "value type " + std::to_string(type) + ", not 0 to 5");
        }
        // Set only after the switch has turned away unknown numbers, so the cast yields a declared
        // enumerator.
        v.type = static_cast<Value::Type>(type);
        return v;
    }

    Property ReadProperty() {
        Property p;
        p.name = Ref("a property's name");
        p.type = Ref("a property's type");
        p.doc = Ref("a property's doc string");
        p.userFlags = UserFlags("a property's user flags");
        std::size_t at = in_.Offset();
        p.flags = in_.U8("a property's flags");
        if (p.flags & ~(Property::kRead | Property::kWrite | Property::kAuto)) {
            in_.Fail(at, "property " + p.name + " has flags " + Hex(p.flags) + " beyond read, write and auto");
        }
        // An auto property names its backing variable and has no handler functions, even if read
        // or write is also set. Otherwise the read handler comes before the write handler. With
        // both flags, handlers[0] reads and handlers[1] writes; with write alone, handlers[0] is
        // the write handler, so the flags are needed to tell them apart.
        if (p.flags & Property::kAuto) {
            p.autoVariable = Ref("an auto property's variable");
        } else {
            if (p.flags & Property::kRead) p.handlers.push_back(ReadFunction(""));
            if (p.flags & Property::kWrite) p.handlers.push_back(ReadFunction(""));
        }
        return p;
    }

    Function ReadFunction(std::string name) {
        Function f;
        f.name = std::move(name);
        f.returnType = Ref("a function's return type");
        f.doc = Ref("a function's doc string");
        f.userFlags = UserFlags("a function's user flags");
        std::size_t at = in_.Offset();
        f.flags = in_.U8("a function's flags");
        if (f.flags & ~(Function::kGlobal | Function::kNative)) {
            in_.Fail(at, "function " + f.name + " has flags " + Hex(f.flags) + " beyond global and native");
        }
        std::uint16_t params = in_.U16("a function's parameter count");
        for (std::uint16_t i = 0; i < params; ++i) {
            Variable v;
            v.name = Ref("a parameter's name");
            v.type = Ref("a parameter's type");
            f.params.push_back(std::move(v));
        }
        std::uint16_t locals = in_.U16("a function's local count");
        for (std::uint16_t i = 0; i < locals; ++i) {
            Variable v;
            v.name = Ref("a local's name");
            v.type = Ref("a local's type");
            f.locals.push_back(std::move(v));
        }
        std::size_t codeAt = in_.Offset();
        f.instructionCount = in_.U16("a function's instruction count");
        // Instructions would follow directly after the count. Since none are parsed, the end of
        // the function would be unknown and everything after it would be misread, so any count but
        // 0 ends the decoding.
        if (f.instructionCount != 0) {
            in_.Fail(codeAt, "function " + f.name + " has " + std::to_string(f.instructionCount) +
                                 " instructions; this decoder reads declarations only");
        }
        return f;
    }

    // The 32-bit parameter also widens the one-byte flags passed in, which a stream would
    // otherwise print as a character.
    static std::string Hex(std::uint32_t value) {
        std::ostringstream out;
        out << "0x" << std::hex << std::uppercase << value;
        return out.str();
    }

    Reader in_;
    File file_;
    std::set<std::size_t> used_;
};

// Each word brings its own leading space, so the result can follow the closing parenthesis
// directly: both flags give " global native", none gives an empty string.
std::string Flags(std::uint8_t flags) {
    std::string text;
    if (flags & Function::kGlobal) text += " global";
    if (flags & Function::kNative) text += " native";
    return text;
}

// Escapes newlines and double quotes, which keeps a doc string of several lines on one line of the
// listing. Other characters, backslashes included, pass through unchanged, so the text cannot
// always be turned back exactly. Each branch builds a std::string because the branches of the
// conditional need a common type.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// Formats seconds since the Unix epoch in UTC, so the output does not depend on the machine's time
// zone: 0 gives "1970-01-01 00:00:00 UTC". A four-digit year makes 23 characters plus the
// terminator, within the 32 of the buffer.
std::string UtcTime(std::uint64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

}  // namespace

// The File holds its own copies of all text, so the input bytes may be released once this returns.
File Decode(std::span<const std::uint8_t> bytes) { return Decoder(bytes).Run(); }

std::string Listing(const File& file) {
    std::ostringstream out;
    // The version numbers are single bytes, which a stream would print as characters without
    // int(); the same goes for the flag bits below.
    out << "version " << int(file.major) << "." << int(file.minor) << ", game " << file.game << ", compiled "
        << file.compileTime << " (" << UtcTime(file.compileTime) << ") from " << file.sourceName << " by "
        << Quoted(file.user) << " on " << Quoted(file.machine) << "\n";
    out << file.strings.size() << " strings; debug info: " << (file.hasDebugInfo ? "yes" : "none") << "\n";
    out << "user flags:";
    for (const auto& [name, bit] : file.userFlags) out << " " << name << "=bit " << int(bit);
    out << "\n";
    for (const Object& o : file.objects) {
        // Flag words are printed in decimal, so bits 0 and 1 together show as 3.
        out << "object " << o.name << " extends " << Quoted(o.parent) << ", user flags " << o.userFlags
            << ", auto state " << Quoted(o.autoState) << "\n";
        out << "  doc " << Quoted(o.doc) << "\n";
        out << "  " << o.variables.size() << " variables, " << o.properties.size() << " properties\n";
        for (const State& s : o.states) {
            out << "  state " << Quoted(s.name) << ", " << s.functions.size() << " functions\n";
            for (const Function& f : s.functions) {
                out << "    " << f.returnType << " Function " << f.name << "(";
                for (std::size_t i = 0; i < f.params.size(); ++i) {
                    out << (i ? ", " : "") << f.params[i].type << " " << f.params[i].name;
                }
                out << ")" << Flags(f.flags) << "  ; doc " << Quoted(f.doc) << ", user flags " << f.userFlags << ", "
                    << f.locals.size() << " locals, " << f.instructionCount << " instructions\n";
            }
        }
    }
    return out.str();
}

}  // namespace pex
