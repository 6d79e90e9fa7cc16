#include "system_text.h"

#include "os.h"
#include "text.h"

namespace core {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

void AppendEightBit(std::string_view bytes, std::string& out) {
    std::u16string wide;
    if (os::DecodeEightBit(bytes, wide)) {
        out += text::Utf16ToUtf8(wide);
        return;
    }
    for (char byte : bytes) {
        out += os::DecodeEightBit(std::string_view(&byte, 1), wide) ? text::Utf16ToUtf8(wide) : kReplacement;
    }
}

}  // namespace

std::string Utf8Name(const std::string& name) {
    std::u16string wide;
    if (text::IsUtf8(name) || !os::DecodeEightBit(name, wide)) return name;
    return text::Utf16ToUtf8(wide);
}

// A run of 8-bit text goes on over ASCII bytes, which may be the second byte of a double-byte
// character (code page 932) and read the same in every code page, and ends at a UTF-8 sequence of
// more than one byte.
std::string Utf8Line(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    std::size_t run = std::string_view::npos;  // where the current run of 8-bit text began
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = text::Utf8SequenceAt(line, i);
        if (length == 0 || (length == 1 && run != std::string_view::npos)) {
            if (run == std::string_view::npos) run = i;
            ++i;
            continue;
        }
        if (run != std::string_view::npos) AppendEightBit(line.substr(run, i - run), out);
        run = std::string_view::npos;
        out.append(line.substr(i, length));
        i += length;
    }
    if (run != std::string_view::npos) AppendEightBit(line.substr(run), out);
    return out;
}

}  // namespace core
