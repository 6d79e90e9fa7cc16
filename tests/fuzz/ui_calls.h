// The arguments of the ten UI functions on the plugin object, decoded from a fuzzer's bytes. The
// native target and the shipped DLL's driver under Wine read the same bytes the same way, so one
// corpus serves both; what differs (how the plugin's own threads are watched, how the input
// handler registry is emptied) each side supplies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/ui_runtime.h"

namespace fuzz {

// Settings with a value of every kind and a menu's defaults file ("menu"), written into the plugin
// folder before Load.
void WriteUiSettings();

// One input: a few calls, each naming a function and 0 to 8 arguments of any kind. Ends with every
// registration the calls asked for handed to EmptyRegistry; the caller ends the input.
void RunUiFunctionsInput(const std::uint8_t* data, std::size_t size);

// A handler object and method name that RegisterInputHandler was given.
struct Registration {
    sim::Value object;
    sim::Value method;
};

// Supplied by each side. The ids of the process's threads; a wait until every thread that is not in
// `before` has ended (the keyboard's worker), failing when one outlives a generous deadline.
std::vector<std::uint64_t> Threads();
void AwaitWorkers(const std::vector<std::uint64_t>& before);
// Takes every registration out of the plugin's registry again, giving back its reference, and
// fails when one stays.
void EmptyRegistry(const std::vector<Registration>& registered);

}  // namespace fuzz
