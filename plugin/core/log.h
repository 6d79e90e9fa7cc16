// The plugin's log: one file per game start under the documents folder, plus standard output for
// the serious levels. A line is exactly the formatted message.
#pragma once

#include <cstdarg>

namespace logging {

enum Level : int { kFatal = 0, kError = 1, kWarning = 2, kMessage = 3 };

// Opens "<documents>\My Games\Skyrim VR\SKSE\Vellum-VR.log", falling back to .log0 ... .log4.
void Open();

// Query's thresholds: the console gets fatal and error, the file everything.
void SetThresholds(int console, int file);

// MinGW's C++ library formats with its ISO printf (%zu, %lld), so the checks follow GNU's rules there
// rather than the system printf's.
#if defined(__MINGW32__)
void Write(Level level, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
#else
void Write(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif
void WriteV(Level level, const char* format, std::va_list args);

// The line a failed argument check writes: "Assertion failed in <unit> (<line>): <condition>".
void ArgumentCheckFailed(const char* unit, int line, const char* condition);

}  // namespace logging

#define LOG_MESSAGE(...) ::logging::Write(::logging::kMessage, __VA_ARGS__)
#define LOG_WARNING(...) ::logging::Write(::logging::kWarning, __VA_ARGS__)
#define LOG_ERROR(...) ::logging::Write(::logging::kError, __VA_ARGS__)
#define LOG_FATAL(...) ::logging::Write(::logging::kFatal, __VA_ARGS__)

// Checks a UI function's argument; on failure writes the check line and evaluates to false.
// `unit` is the source path the log names ("plugin\\settings"); the line is the code's own text.
#define ARG_CHECK_TEXT(unit, line, ok, text) ((ok) ? true : (::logging::ArgumentCheckFailed(unit, line, text), false))
#define ARG_CHECK_AT(unit, line, cond) ARG_CHECK_TEXT(unit, line, cond, #cond)
#define ARG_CHECK(unit, cond) ARG_CHECK_AT(unit, __LINE__, cond)
// A check of args->args[index] (inside a UI function's Invoke): a missing argument fails it
// without being read.
#define ARG_CHECK_ARG_AT(unit, line, index, cond) ARG_CHECK_TEXT(unit, line, args->numArgs > (index) && (cond), #cond)
#define ARG_CHECK_ARG(unit, index, cond) ARG_CHECK_ARG_AT(unit, __LINE__, index, cond)
