// vellum-pex-check FILE.pex FILE.psc: decodes a compiled script strictly, prints what it declares,
// and holds it against its source. Exit status 0 when the file decodes and declares exactly the
// source's script, 1 otherwise (each fault printed), 2 when a file cannot be read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pex/declarations.h"

namespace {

bool ReadFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.pex FILE.psc\n", argv[0]);
        return 2;
    }
    std::string pexBytes, source;
    for (auto [path, bytes] : {std::pair{argv[1], &pexBytes}, std::pair{argv[2], &source}}) {
        if (!ReadFile(path, *bytes)) {
            std::fprintf(stderr, "vellum-pex-check: cannot read %s\n", path);
            return 2;
        }
    }
    try {
        pex::File file = pex::Decode({reinterpret_cast<const std::uint8_t*>(pexBytes.data()), pexBytes.size()});
        std::printf("%s (%zu bytes):\n%s", argv[1], pexBytes.size(), pex::Listing(file).c_str());
        psc::Script script = psc::Read(source);
        std::string sourceName = std::filesystem::path(argv[2]).filename().string();
        std::vector<std::string> differences = pex::Differences(file, script, sourceName);
        for (const std::string& line : differences) std::printf("vellum-pex-check: %s\n", line.c_str());
        if (!differences.empty()) return 1;
        std::printf("vellum-pex-check: %s declares exactly the script of %s\n", argv[1], argv[2]);
        return 0;
    } catch (const pex::DecodeError& e) {
        std::printf("vellum-pex-check: %s: %s\n", argv[1], e.what());
    } catch (const psc::ReadError& e) {
        std::printf("vellum-pex-check: %s: %s\n", argv[2], e.what());
    }
    return 1;
}
