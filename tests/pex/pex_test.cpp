// The compiled script as it ships, decoded strictly and held against the shipped source, and
// faults planted in it, each of which the decoder or the comparison must catch: bytes changed in
// the file, and files the writer makes from a source that says something else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pex/declarations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Opened in binary mode so that the bytes arrive unchanged, which matters because ReadBytes takes
// compiled files through here too. A path that cannot be opened gives an empty string, not an
// error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes through ReadText and converts each char to an unsigned byte, so a char holding 0xFA comes
// out as 0xFA whether or not char is signed.
Bytes ReadBytes(const fs::path& path) {
    std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

pex::File Decode(const Bytes& bytes) { return pex::Decode(bytes); }

// The error the decoder gives for bytes, or "" when it takes them.
std::string DecodeFailure(const Bytes& bytes) {
    // Only DecodeError counts as a rejection. Another exception, such as std::out_of_range, passes
    // through and fails the calling test, so a decoder that trips over bad bytes is not mistaken
    // for one that rejects them.
    try {
        Decode(bytes);
        return "";
    } catch (const pex::DecodeError& e) {
        return e.what();
    }
}

// Parses the shipped source afresh on each call and compares file with it. The tests read an empty
// result as agreement. The file name given here is the one RunWriter gives its source.
std::vector<std::string> AgainstShippedSource(const pex::File& file) {
    return pex::Differences(file, psc::Read(ReadText(VEL_PSC)), "VEL_PlayerInventoryHook.psc");
}

// Ends each line with a newline, so no lines give "". Comparing the result with "" therefore makes
// a failing test print the whole list of differences.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Runs the build's writer on a source text, as VEL_PlayerInventoryHook.psc in a folder of its own.
struct WriterRun {
    // The raw result of std::system. The tests rely on 0 meaning success and read nothing into
    // other values.
    int status;
    // What the command wrote to standard error, redirected into a file and read back.
    std::string errors;
    // Empty when the writer left no output file.
    Bytes pex;
};
// Writes source to a new folder, runs the writer on it through the shell, and brings the status,
// the error text and the output into memory before deleting the folder. The default time is fixed,
// so the compile time given to the writer does not depend on when the test runs.
WriterRun RunWriter(const std::string& source, long long time = 1700000000) {
    // ctest runs each test in a process of its own, several at once.
    static int runs = 0;
    // The process id keeps concurrent tests apart and the counter keeps the calls within one
    // process apart: process 4711 uses names ending in 4711-0, then 4711-1.
    fs::path dir =
        fs::path(testing::TempDir()) / ("vellum-pex-writer-" + std::to_string(getpid()) + "-" + std::to_string(runs++));
    // Process ids are reused, so a folder left by an interrupted run could have this name. Without
    // the removal, its old .pex could pass for the output of this run.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The base name must match the script's name, because the writer refuses a source whose
    // Scriptname differs from its file.
    fs::path psc = dir / "VEL_PlayerInventoryHook.psc", pex = dir / "VEL_PlayerInventoryHook.pex";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the command reads it.
    std::ofstream(psc, std::ios::binary) << source;
    // The single quotes keep a path with spaces in one argument.
    std::string command = std::string("'") + VEL_PYTHON + "' '" + VEL_PEX_WRITER + "' --time " + std::to_string(time) +
                          " '" + psc.string() + "' '" + pex.string() + "' 2>'" + (dir / "errors").string() + "'";
    // Members in a braced initializer are evaluated left to right, so the command has finished
    // before its error text and output are read. Reordering WriterRun's members, and these values
    // with them, would break that.
    WriterRun run{std::system(command.c_str()), ReadText(dir / "errors"), fs::exists(pex) ? ReadBytes(pex) : Bytes{}};
    fs::remove_all(dir);
    return run;
}

// Changes the first occurrence only, so from must be long enough to pick out the intended place.
// If it is absent, the test is marked as failed but goes on with the text unchanged; this shows
// when a planted fault no longer fits the shipped source.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the shipped source has no \"" << from << "\"";
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Where fields of the shipped file lie, found from the format's fixed layout: the header's three
// strings and the string table have lengths, and what follows them up to the first function's
// parameters has fixed sizes (no debug info, two user flags, one object, no variables or properties).
struct Layout {
    // Walks the file once from the start, adding up field sizes. Reads through at() throw
    // std::out_of_range when the file is too short.
    explicit Layout(const Bytes& b) {
        // Big-endian: the bytes 0x01 0x02 give 0x0102, or 258.
        auto u16 = [&](std::size_t at) { return std::size_t(b.at(at)) << 8 | b.at(at + 1); };
        // The fixed header takes 16 bytes: magic 4, version 2, game 2, compile time 8.
        std::size_t at = 16;
        // Each string is a two-byte length and then its text, so one of 5 characters moves the
        // offset by 7.
        for (int i = 0; i < 3; ++i) at += 2 + u16(at);
        stringCount = at;
        std::size_t count = u16(at);
        at += 2;
        for (std::size_t i = 0; i < count; ++i) {
            // Kept in table order, so a position in strings is the index that the rest of the file
            // uses to refer to that text.
            strings.emplace_back(b.begin() + at + 2, b.begin() + at + 2 + u16(at));
            at += 2 + u16(at);
        }
        stringTableEnd = at;
        // The flag is the byte right after the table, so both offsets are equal. Inserting at
        // stringTableEnd adds to the table and pushes the flag back.
        debugFlag = at;
        // Past the debug flag (1), the user flag count (2), two user flags of a name index and a
        // bit number (3 each) and the object count (2): 11 bytes in all.
        objectName = at + 1 + 2 + 2 * 3 + 2;
        objectSize = objectName + 2;
        // Past the four-byte size, the parent and the doc string.
        objectUserFlags = objectSize + 4 + 2 + 2;
        // Past the object's user flags (4), auto state, variable count, property count, state
        // count, the first state's name and its function count (2 each): 16 bytes. This holds only
        // while the variable and property counts are 0.
        firstFunction = objectUserFlags + 4 + 2 + 2 + 2 + 2 + 2 + 2;
        // Past the function's name, return type and doc string (2 each) and its user flags (4).
        firstFunctionFlags = firstFunction + 2 + 2 + 2 + 4;
        // Past the flags byte and the parameter count, so this is the first parameter's name; its
        // type lies 2 bytes further on.
        firstFunctionParams = firstFunctionFlags + 1 + 2;
    }
    std::size_t StringIndex(const std::string& text) const {
        for (std::size_t i = 0; i < strings.size(); ++i) {
            if (strings[i] == text) return i;
        }
        ADD_FAILURE() << "no string " << text;
        return 0;
    }
    std::vector<std::string> strings;
    // Byte offsets from the start of the file. stringCount too is the place where the count is
    // stored, not the count itself; the number of strings is strings.size().
    std::size_t stringCount, stringTableEnd, debugFlag, objectName, objectSize, objectUserFlags, firstFunction,
        firstFunctionFlags, firstFunctionParams;
};

// Overwrites two bytes in place, high byte first, so later offsets stay valid: 22 is stored as
// 0x00 0x16. Bits of value above the low 16 are dropped, and an offset past the end throws.
void PutU16(Bytes& b, std::size_t at, std::size_t value) {
    b.at(at) = std::uint8_t(value >> 8);
    b.at(at + 1) = std::uint8_t(value);
}

class ShippedPexTest : public testing::Test {
protected:
    // Must be declared before layout, which is built from it; members are initialized in
    // declaration order.
    Bytes shipped = ReadBytes(VEL_PEX);
    Layout layout{shipped};
};

TEST_F(ShippedPexTest, DecodesStrictlyAndDeclaresExactlyTheShippedSource) {
    ASSERT_FALSE(shipped.empty()) << VEL_PEX;
    pex::File file = Decode(shipped);
    EXPECT_EQ(Joined(AgainstShippedSource(file)), "");
    // What the source declares, read on its own: the comparison above is only as good as this.
    psc::Script source = psc::Read(ReadText(VEL_PSC));
    EXPECT_EQ(source.name, "VEL_PlayerInventoryHook");
    EXPECT_TRUE(source.hidden);
    std::vector<std::string> names;
    for (const psc::Function& f : source.functions) names.push_back(f.name);
    // Comparing whole vectors checks the order and the number of the functions as well as their
    // names.
    EXPECT_EQ(names,
              (std::vector<std::string>{"SetInt", "GetInt", "SetBool", "GetBool", "RemoveField", "RemoveAllFields"}));
    EXPECT_EQ(layout.strings.at(0), "VEL_PlayerInventoryHook");
    EXPECT_EQ(layout.strings.at(1), "");
}

TEST_F(ShippedPexTest, EveryProperPrefixIsRejected) {
    // Stops one byte short of the full size, since the whole file must decode. Size 0 covers the
    // empty file.
    for (std::size_t size = 0; size < shipped.size(); ++size) {
        std::string failure = DecodeFailure(Bytes(shipped.begin(), shipped.begin() + size));
        // An accepted prefix gives "", which lacks the phrase, so this checks both that the cut
        // file is rejected and that the error names an offset.
        ASSERT_NE(failure.find("at byte "), std::string::npos) << "a file cut to " << size << " bytes decodes";
    }
}

TEST_F(ShippedPexTest, PlantedByteFaultsAreCaught) {
    const Layout& l = layout;
    struct Case {
        const char* fault;
        // Changes a copy of the shipped file in place, and may lengthen it. The offsets in l
        // describe the unchanged file.
        std::function<void(Bytes&)> plant;
        const char* error;
    } cases[] = {
        {"a byte left over", [](Bytes& b) { b.push_back(0); }, "1 bytes follow the last object"},
        {"the magic number", [](Bytes& b) { b[0] = 0xDE; }, "the magic number is 0xDE57C0DE"},
        {"little-endian magic", [](Bytes& b) { std::swap(b[0], b[3]), std::swap(b[1], b[2]); }, "magic number"},
        {"version 3.1", [](Bytes& b) { b[5] = 1; }, "version 3.1, not 3.2"},
        {"version 4.2", [](Bytes& b) { b[4] = 4; }, "version 4.2, not 3.2"},
        {"another game", [](Bytes& b) { b[7] = 2; }, "game id 2, not 1"},
        {"a string index out of range", [&](Bytes& b) { PutU16(b, l.objectName, l.strings.size()); },
         "an object's name is string 22, but the table has 22"},
        {"a parameter type out of range", [&](Bytes& b) { PutU16(b, l.firstFunctionParams + 2, 0xFFFF); },
         "a parameter's type is string 65535"},
        {"one string fewer in the table", [&](Bytes& b) { PutU16(b, l.stringCount, l.strings.size() - 1); },
         "at byte "},
        {"an unused string",
         [&](Bytes& b) {
             // The count lies before the table, so the insertion that follows does not move it. It
             // goes from 22 to 23, making the added string number 22.
             PutU16(b, l.stringCount, l.strings.size() + 1);
             // A length of 6 in two bytes, then the text. Added at the end of the table, it leaves
             // the existing indexes alone, so the references later in the file still resolve and
             // being unused is the one fault.
             b.insert(b.begin() + l.stringTableEnd, {0, 6, 'u', 'n', 'u', 's', 'e', 'd'});
         },
         "string 22 \"unused\" is never used"},
        {"a duplicate string",
         [&](Bytes& b) {
             // The table already holds "Int", so the copy added as number 22 is the one the error
             // must name.
             PutU16(b, l.stringCount, l.strings.size() + 1);
             b.insert(b.begin() + l.stringTableEnd, {0, 3, 'I', 'n', 't'});
         },
         "string 22 \"Int\" is a duplicate"},
        {"a debug flag of 2", [&](Bytes& b) { b[l.debugFlag] = 2; }, "the debug info flag is 2, not 0 or 1"},
        {"an object size too large", [&](Bytes& b) { b[l.objectSize + 3]++; }, "but it takes"},
        {"an object size too small", [&](Bytes& b) { b[l.objectSize + 3]--; }, "but it takes"},
        {"a user flag the table lacks", [&](Bytes& b) { b[l.objectUserFlags + 3] |= 4; }, "the user flag table lacks"},
        {"a function flag beyond global and native", [&](Bytes& b) { b[l.firstFunctionFlags] |= 4; },
         "function SetInt has flags 0x7 beyond global and native"},
        {"code in a function",
         [&](Bytes& b) {
             // Each parameter is a name index and a type index, 4 bytes, so this is 14 bytes past
             // the first parameter. It fits SetInt, which has three parameters and, being native,
             // no locals.
             std::size_t count = l.firstFunctionParams + 3 * 4 + 2;  // past three parameters and the local count
             PutU16(b, count, 1);
             // The object grows by a byte while its stored size stays the same. The expected
             // message is the one about instructions, so the decoder has to report those before
             // the size.
             b.insert(b.begin() + count + 2, {0x00});  // nop
         },
         "function SetInt has 1 instructions"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the faults from adding up and the offsets valid after a
        // case that inserts bytes.
        Bytes faulty = shipped;
        c.plant(faulty);
        std::string failure = DecodeFailure(faulty);
        // If the decoder accepts the bytes, failure is "" and no expected text is found in it, so
        // a missed fault fails here too.
        EXPECT_NE(failure.find(c.error), std::string::npos)
            << c.fault << ": expected \"" << c.error << "\", got \"" << failure << "\"";
    }
}

// A file with what the shipped one lacks (debug info, variables of every value type, an auto
// property and one with handlers), written byte by byte here: values whose bytes are not
// symmetric, so that a field read in the wrong byte order shows.
class Builder {
public:
    Builder& U8(std::uint8_t v) { return Put(v, 1); }
    Builder& U16(std::uint16_t v) { return Put(v, 2); }
    Builder& U32(std::uint32_t v) { return Put(v, 4); }
    Builder& U64(std::uint64_t v) { return Put(v, 8); }
    // Writes the length and then the bytes, with no terminator. The length field has 16 bits, so s
    // must be no longer than 65535 bytes.
    Builder& Text(const std::string& s) {
        U16(std::uint16_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Public so that a part built separately can be measured and then copied into another Builder.
    Bytes bytes;

private:
    // Appends the lowest size bytes of v, highest first: 0x0A0B with size 2 gives 0x0A, then 0x0B.
    // Returning the builder is what lets the calls be chained in file order.
    Builder& Put(std::uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) bytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
};

TEST(PexDecoderTest, ReadsDebugInfoVariablesAndProperties) {
    // The decoder rejects duplicate and unused strings, so each entry here appears once and is
    // referred to somewhere below.
    const std::vector<std::string> strings = {"Counter", "",      "hidden", "conditional", "Quest",   "::count", "Int",
                                              "::ratio", "Float", "::name", "String",      "a name",  "::on",    "Bool",
                                              "::self",  "Count", "Ratio",  "value",       "GetState"};
    // The enumerators are indexes into strings and must stay in the same order: kQuest is 4
    // because "Quest" is the fifth entry. A string added to one list needs its counterpart at the
    // same place in the other.
    enum : std::uint16_t {
        kCounter,
        kEmpty,
        kHidden,
        kConditional,
        kQuest,
        kCount,
        kInt,
        kRatio,
        kFloat,
        kName,
        kString,
        kAName,
        kOn,
        kBool,
        kSelf,
        kCountProp,
        kRatioProp,
        kValue,
        kGetState
    };
    Builder b;
    b.U32(0xFA57C0DE).U8(3).U8(2).U16(1).U64(0x0102030405060708).Text("Counter.psc").Text("u").Text("m");
    b.U16(std::uint16_t(strings.size()));
    for (const std::string& s : strings) b.Text(s);
    b.U8(1).U64(0x1112131415161718).U16(1);  // debug info: one function of two instructions' lines
    // Object, state and function names, kind 0 for a regular function, then a line count of 2 and
    // the two line numbers.
    b.U16(kCounter).U16(kEmpty).U16(kGetState).U8(0).U16(2).U16(0x0A0B).U16(0x0C0D);
    // Each entry is a name and a bit number. Conditional is bit 1, so an object with that flag
    // stores 1 << 1, or 2; hidden is bit 0 and is stored as 1. The entries are deliberately not in
    // bit order.
    b.U16(2).U16(kConditional).U8(1).U16(kHidden).U8(0);
    // The object's body is built apart because its size has to be written in front of it.
    Builder o;
    o.U16(kQuest).U16(kEmpty).U32(2).U16(kEmpty);  // parent, doc, conditional, auto state
    o.U16(5);                                      // variables of each value type
    // Type 3 is an integer, and 0xFFFFFFFE is -2 in two's complement, so reading it as unsigned
    // would show.
    o.U16(kCount).U16(kInt).U32(0).U8(3).U32(0xFFFFFFFE);
    o.U16(kRatio).U16(kFloat).U32(0).U8(4).U32(0x40490FDB);  // 3.14159274f
    o.U16(kName).U16(kString).U32(0).U8(2).U16(kAName);
    o.U16(kOn).U16(kBool).U32(0).U8(5).U8(1);
    // A null value is its type byte alone, with nothing after it.
    o.U16(kSelf).U16(kCounter).U32(0).U8(0);
    o.U16(2);  // properties: an auto one, one with a read and a write handler
    // 0x07 is read, write and auto together. With the auto bit set, the name of the backing
    // variable follows instead of handlers.
    o.U16(kCountProp).U16(kInt).U16(kEmpty).U32(0).U8(0x07).U16(kCount);
    // 0x03 is read and write without auto, so two handlers follow, the read one first.
    o.U16(kRatioProp).U16(kFloat).U16(kEmpty).U32(1).U8(0x03);
    // The read handler. Handlers have no name, so it starts at the return type; the last three
    // zeros are the parameter, local and instruction counts.
    o.U16(kFloat).U16(kEmpty).U32(0).U8(0).U16(0).U16(0).U16(0);
    // The write handler: an empty return type and one Float parameter named value, then no locals
    // and no instructions.
    o.U16(kEmpty).U16(kEmpty).U32(0).U8(0).U16(1).U16(kValue).U16(kFloat).U16(0).U16(0);
    o.U16(1).U16(kEmpty).U16(1).U16(kGetState);  // one state with one function
    // Continues the function whose name ended the line above: it returns String and has no
    // parameters, one local and no instructions.
    o.U16(kString).U16(kEmpty).U32(0).U8(0).U16(0).U16(1).U16(kValue).U16(kString).U16(0);
    // The stored size counts its own four bytes as well as the body, hence the + 4.
    b.U16(1).U16(kCounter).U32(std::uint32_t(o.bytes.size() + 4));
    b.bytes.insert(b.bytes.end(), o.bytes.begin(), o.bytes.end());

    pex::File file = Decode(b.bytes);
    EXPECT_EQ(file.compileTime, 0x0102030405060708u);
    ASSERT_TRUE(file.hasDebugInfo);
    EXPECT_EQ(file.sourceTime, 0x1112131415161718u);
    ASSERT_EQ(file.debugFunctions.size(), 1u);
    EXPECT_EQ(file.debugFunctions[0].function, "GetState");
    EXPECT_EQ(file.debugFunctions[0].lines, (std::vector<std::uint16_t>{0x0A0B, 0x0C0D}));
    ASSERT_EQ(file.objects.size(), 1u);
    const pex::Object& object = file.objects[0];
    EXPECT_EQ(object.parent, "Quest");
    EXPECT_EQ(object.userFlags, 2u);
    ASSERT_EQ(object.variables.size(), 5u);
    EXPECT_EQ(object.variables[0].initial.integer, -2);
    // Exact comparison is right here: the literal rounds to the very float whose bits are
    // 0x40490FDB.
    EXPECT_EQ(object.variables[1].initial.real, 3.14159274f);
    EXPECT_EQ(object.variables[2].initial.text, "a name");
    EXPECT_TRUE(object.variables[3].initial.boolean);
    EXPECT_EQ(object.variables[4].initial.type, pex::Value::kNull);
    ASSERT_EQ(object.properties.size(), 2u);
    EXPECT_EQ(object.properties[0].autoVariable, "::count");
    ASSERT_EQ(object.properties[1].handlers.size(), 2u);
    EXPECT_EQ(object.properties[1].handlers[1].params.at(0).name, "value");
    ASSERT_EQ(object.states.at(0).functions.size(), 1u);
    EXPECT_EQ(object.states[0].functions[0].locals.at(0).type, "String");

    Bytes badValue = b.bytes;
    // Past the object's parent, doc, user flags, auto state and variable count, and the first
    // variable's name, type and user flags.
    std::size_t firstValueType = badValue.size() - o.bytes.size() + 12 + 8;
    // Confirms that the computed offset lands on the integer type byte of ::count before it is
    // changed. Otherwise a shift in the layout could corrupt some other field.
    ASSERT_EQ(badValue.at(firstValueType), 3);
    // 6 is the first number past the last value type, 5.
    badValue[firstValueType] = 6;
    EXPECT_NE(DecodeFailure(badValue).find("value type 6, not 0 to 5"), std::string::npos);
}

// Sources that say something else than the shipped one: the writer compiles each, the decoder
// takes the file, and the comparison with the shipped source must name the difference.
TEST(PexDeclarationTest, PlantedDeclarationFaultsAreCaught) {
    // The Replaced calls below run while the table is being built, so a phrase missing from the
    // source is reported before the first case is compiled.
    const std::string shipped = ReadText(VEL_PSC);
    struct Case {
        const char* fault;
        std::string source;
        const char* difference;
    } cases[] = {
        {"a wrong parameter type", Replaced(shipped, "Int aiValue", "Bool aiValue"),
         "function SetInt: parameter 3 (aiValue)'s type is \"Bool\", the source says \"Int\""},
        {"a wrong return type", Replaced(shipped, "Bool Function GetBool", "Int Function GetBool"),
         "function GetBool: the return type is \"Int\", the source says \"Bool\""},
        {"no return type", Replaced(shipped, "Int Function GetInt", "Function GetInt"),
         "function GetInt: the return type is \"None\", the source says \"Int\""},
        {"a function missing", Replaced(shipped, "Function RemoveAllFields(Form akForm) global native", ""),
         "function RemoveAllFields is missing"},
        {"a function too many", shipped + "Function Extra() global native\n", "function Extra is not in the source"},
        {"a parameter missing", Replaced(shipped, "(Form akForm, String asField) global", "(Form akForm) global"),
         "function RemoveField: the parameter count is 1, the source says 2"},
        {"a parameter renamed", Replaced(shipped, "Bool abDefault", "Bool abFallback"),
         "function GetBool: parameter 3's name is \"abFallback\", the source says \"abDefault\""},
        {"not global", Replaced(shipped, "Int aiDefault) global native", "Int aiDefault) native"),
         "function GetInt: global is 0, the source says 1"},
        {"another parent",
         Replaced(shipped, "VEL_PlayerInventoryHook Hidden", "VEL_PlayerInventoryHook extends Form Hidden"),
         "the parent is \"Form\", the source says \"\""},
        {"not hidden", Replaced(shipped, " Hidden\n", "\n"), "the script's user flags is 0, the source says 1"},
        {"another doc string", Replaced(shipped, "{Small named", "{Named"), "the script's doc string"},
        {"a differently spelled name", Replaced(shipped, "Function SetBool(", "Function SETBOOL("),
         "function SetBool is missing"},
    };
    for (const Case& c : cases) {
        WriterRun run = RunWriter(c.source);
        // Fatal, because after a failed run there may be no file to decode.
        ASSERT_EQ(run.status, 0) << c.fault << ": " << run.errors;
        std::string differences = Joined(AgainstShippedSource(Decode(run.pex)));
        // Looks for the expected line among the others, since one change can cause several: a
        // respelled function is both missing under its old name and extra under its new one.
        EXPECT_NE(differences.find(c.difference), std::string::npos)
            << c.fault << ": expected \"" << c.difference << "\" in:\n"
            << differences;
    }
}

TEST(PexWriterTest, TheSameSourceAndTimeGiveTheSameBytesAndTheTimeIsTheHeaders) {
    const std::string source = ReadText(VEL_PSC);
    // The two runs use different folders, so equal bytes also show that the folder's path does not
    // reach the output. The time has eight different bytes, so a wrong byte order would show in
    // the header.
    WriterRun one = RunWriter(source, 0x0102030405060708), two = RunWriter(source, 0x0102030405060708);
    ASSERT_EQ(one.status, 0) << one.errors;
    EXPECT_EQ(one.pex, two.pex);
    pex::File file = Decode(one.pex);
    EXPECT_EQ(file.compileTime, 0x0102030405060708u);
    EXPECT_EQ(file.sourceName, "VEL_PlayerInventoryHook.psc");
    EXPECT_EQ(Joined(AgainstShippedSource(file)), "");
    // The time is the one input that changed, so the bytes must differ.
    EXPECT_NE(RunWriter(source, 1).pex, one.pex);
}

TEST(PexWriterTest, ASourceItCannotReadFailsNamingTheLine) {
    struct Case {
        const char* source;
        // A part of the error text with the line number, counted from 1. An unclosed comment or
        // doc string is expected at the line that opens it, 2 in those cases, not at the end of
        // the file.
        const char* error;
    } cases[] = {
        {"", "VEL_PlayerInventoryHook.psc:1: no Scriptname line"},
        {"; nothing\nFunction F() global native\n", ".psc:2: the script must begin with 'Scriptname NAME'"},
        {"Scriptname Other Hidden\n", ".psc:1: the script is named Other, its file VEL_PlayerInventoryHook.psc"},
        {"Scriptname VEL_PlayerInventoryHook Hiden\n", ".psc:1: 'Hiden' is not a flag of a script"},
        {"Scriptname VEL_PlayerInventoryHook\n\nFunction F() global\n", ".psc:3: the function 'F' is not native"},
        {"Scriptname VEL_PlayerInventoryHook\nInt Property P Auto\n", ".psc:2: not a native function declaration"},
        {"Scriptname VEL_PlayerInventoryHook\nFunction F(Int a = 1) native\n",
         ".psc:2: the parameter 'Int a = 1' has a default value"},
        {"Scriptname VEL_PlayerInventoryHook\nFunction F(Int) native\n", ".psc:2: 'Int' is not a parameter"},
        {"Scriptname VEL_PlayerInventoryHook\nFunction F(Int a, Bool A) native\n",
         ".psc:2: the parameter 'A' is declared twice"},
        {"Scriptname VEL_PlayerInventoryHook\nFunction F() native\nFunction f() native\n",
         ".psc:3: the function 'f' is declared twice"},
        {"Scriptname VEL_PlayerInventoryHook\nFunction F() native native\n",
         ".psc:2: the flag 'native' is given twice"},
        {"Scriptname VEL_PlayerInventoryHook\n;/ open\n\n", ".psc:2: a block comment ;/ is not closed"},
        {"Scriptname VEL_PlayerInventoryHook\n{open\n\n", ".psc:2: a doc string { is not closed"},
        {"Scriptname VEL_PlayerInventoryHook\n\n{doc}\n", ".psc:3: a doc string must be on the line right after"},
        {"Scriptname VEL_PlayerInventoryHook\nFunction F() native\nEndFunction\n", ".psc:3: not a native function"},
    };
    for (const Case& c : cases) {
        WriterRun run = RunWriter(c.source);
        // These checks are not fatal, so one wrong case does not hide the results of those after
        // it.
        EXPECT_NE(run.status, 0) << c.source;
        EXPECT_NE(run.errors.find(c.error), std::string::npos)
            << "for the source:\n"
            << c.source << "expected \"" << c.error << "\", got: " << run.errors;
        // A rejected source must leave no output at all, not even a partial file.
        EXPECT_TRUE(run.pex.empty()) << "a file was written for:\n" << c.source;
    }
}

}  // namespace
