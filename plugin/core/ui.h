// Operations on UI values and movies, through the game's routines and the movie's table.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx.h"

namespace ui {

// Releases a managed value and leaves it undefined; other values just become undefined.
void Release(GFxValue& value);
// Takes a reference for a copy of a managed value.
void AddRef(GFxValue& value);

void SetUndefined(GFxValue& value);
void SetNull(GFxValue& value);
void SetBool(GFxValue& value, bool b);
void SetNumber(GFxValue& value, double number);
// An unmanaged String: `text` must outlive every use of the value by the runtime.
void SetStringRef(GFxValue& value, const char* text);

// The 8-bit text of a String value (managed or not); null for other kinds.
const char* GetString(const GFxValue& value);

void CreateString(GFxMovieView* movie, GFxValue* out, const char* text);
void CreateObject(GFxMovieView* movie, GFxValue* out);
void CreateArray(GFxMovieView* movie, GFxValue* out);
void CreateFunction(GFxMovieView* movie, GFxValue* out, GFxFunctionHandler* handler);
// One source declares no result for set-variable, so none is read.
void SetVariable(GFxMovieView* movie, const char* path, const GFxValue& value, std::uint32_t setType);
bool InvokePath(GFxMovieView* movie, const char* path, GFxValue* result, const GFxValue* args, std::uint32_t count);

// Object and array operations on a value holding an Object, Array or display object.
bool SetMember(GFxValue& object, const char* name, const GFxValue& value);
bool Invoke(GFxValue& object, const char* name, GFxValue* result, const GFxValue* args, std::uint32_t count);
bool PushBack(GFxValue& array, const GFxValue& value);

// Owns one UI value: releases it when it goes, takes a reference when copied.
class ScopedValue {
public:
    ScopedValue() = default;
    explicit ScopedValue(double number) { SetNumber(value_, number); }
    ScopedValue(const ScopedValue& other);
    ScopedValue& operator=(const ScopedValue& other);
    // Takes a reference of its own to a value it is given.
    static ScopedValue CopyOf(const GFxValue& value);
    ~ScopedValue() { Release(value_); }

    GFxValue* get() { return &value_; }
    const GFxValue* get() const { return &value_; }
    GFxValue& operator*() { return value_; }
    const GFxValue& operator*() const { return value_; }
    GFxValue* operator->() { return &value_; }
    const GFxValue* operator->() const { return &value_; }
    // Forgets the reference without releasing it.
    void Abandon();

private:
    GFxValue value_{};
};

}  // namespace ui
