// A form field store for tests: a main script whose four store functions record every call they
// get, and answer Form_GetVal as the test says. Read what they received with the Lua API, under
// the script lock.
#pragma once

#include <string>
#include <vector>

// Globals of the script: `received` (every call, in order), `answer` (what Form_GetVal returns;
// DEFAULT, the start value, returns the default it was given), `answers` (form ID -> answer, ahead
// of `answer`), `answerNothing` (Form_GetVal returns no value at all).
extern const char* const kRecordingStore;

// One call the store received: the function and its arguments as "number 20", "string \"a\"",
// "boolean true", "nil".
struct StoreCall {
    std::string function;
    std::vector<std::string> args;
};

std::vector<StoreCall> ReceivedCalls();
// Runs a chunk of Lua in g_lua under the lock, such as "answer = 2.9".
void RunLua(const std::string& chunk);
// The height of g_lua's stack, read under the lock.
int StackHeight();
// Starts a fresh g_lua on the shipped scripts, as the game does; false when they define no store.
bool StartShippedStore();
