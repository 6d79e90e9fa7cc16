// The fuzz driver of the shipped DLL under Wine (launcher.exe --fuzz): the five native fuzz targets'
// kinds of input, decoded as they decode them, replayed from their corpora and generated from a
// seed, each reaching Vellum-VR.dll through msvc_host.dll. fuzz_dll_host.cpp plays the targets'
// host; fuzz_dll_texts.cpp holds the kinds that reach the plugin as files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The driver's entry; arguments after "--fuzz" (fuzz_dll.cpp says which).
int RunFuzz(const std::vector<std::string>& args);

// Prints what was running when a check failed or the process crashed, and keeps that input in a
// file for a replay; called by Fail and by the crash handlers.
void ReportFailure();

// The settings file (and the user file beside it) of a settings input, put in place before Load;
// its defaults file, if any, becomes the defaults file "fuzzdefaults".
void PlaceSettingsAtLoad(const std::string& input);
// After Load: reads what the loaded settings hold through the getters, plain and with defaults.
void CheckLoadedSettings();
// A settings input read as the defaults files a menu names, in the running game.
void RunDefaultsInput(const std::uint8_t* data, std::size_t size, std::uint64_t serial);
// The native Lua copy target's bytes, made into the settings text that builds the same tables,
// read through the getters as a defaults file.
void RunLuaTablesInput(const std::uint8_t* data, std::size_t size, std::uint64_t serial);

}  // namespace fuzz
