// What a crashed test process prints before it ends: the exception, the thread, and the return
// addresses on the crashed thread's stack as module+offset (tools/symbolize.sh turns those of
// Vellum-VR.dll into functions and lines; addr2line those of wine_tests.dll).
#pragma once

#include <windows.h>

// Writes the report to standard error, each line starting with `who` and a space.
void PrintCrash(const char* who, const EXCEPTION_POINTERS* info);
