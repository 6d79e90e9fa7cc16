/*
 * Sets, creates, reads and shares UI values, and keeps their reference counts right while doing
 * so. Release and AddRef are the base: the setters and Create functions release the old content
 * before writing the new, and ScopedValue ties the same two calls to C++ lifetime. Operations on a
 * movie go through slots of its table, those on a value through game routines found by offset. A
 * value must be initialised before it reaches any function that releases it, since its old type is
 * read first.
 */
#include "ui.h"

#include "game.h"
#include "abi.h"

namespace ui {
namespace {

namespace off = game::offsets;

// The member and invoke routines take this as a separate flag, as display objects and plain
// objects share those entry points.
bool IsDisplayObject(const GFxValue& v) { return v.GetType() == GFxValue::kType_DisplayObject; }

}  // namespace

// The fields are cleared after the routine has used them, so a second Release of the same value
// does nothing more.
void Release(GFxValue& value) {
    if (value.IsManaged()) {
        game::Routine<GfxReleaseFn>(off::kGfxRelease)(value.objectInterface, &value, value.data.obj);
        value.objectInterface = nullptr;
    }
    value.type = GFxValue::kType_Undefined;
    value.data.obj = nullptr;
}

// Call it on the copy after its fields have been copied; without it two values would release one
// reference.
void AddRef(GFxValue& value) {
    if (value.IsManaged()) {
        game::Routine<GfxAddRefFn>(off::kGfxAddRef)(value.objectInterface, &value, value.data.obj);
    }
}

void SetUndefined(GFxValue& value) { Release(value); }

void SetNull(GFxValue& value) {
    Release(value);
    value.type = GFxValue::kType_Null;
}

void SetBool(GFxValue& value, bool b) {
    Release(value);
    value.type = GFxValue::kType_Bool;
    value.data.boolean = b;
}

void SetNumber(GFxValue& value, double number) {
    Release(value);
    value.type = GFxValue::kType_Number;
    value.data.number = number;
}

// `text` must not come from the managed string `value` holds, because that reference is released
// first.
void SetStringRef(GFxValue& value, const char* text) {
    Release(value);
    value.type = GFxValue::kType_String;
    value.data.string = text;
}

const char* GetString(const GFxValue& value) {
    if (value.GetType() != GFxValue::kType_String) return nullptr;
    // A managed string is reached through one more pointer than a plain one. The result is
    // borrowed and lasts no longer than the value's text.
    return value.IsManaged() ? *value.data.managedString : value.data.string;
}

// As in SetStringRef, `text` must not belong to the old content of `out`.
void CreateString(GFxMovieView* movie, GFxValue* out, const char* text) {
    Release(*out);
    abi::CallSlot<void>(movie, movie_slot::kCreateString, out, text);
}

void CreateObject(GFxMovieView* movie, GFxValue* out) {
    Release(*out);
    // No class name and no constructor arguments: a plain object.
    abi::CallSlot<void>(movie, movie_slot::kCreateObject, out, static_cast<const char*>(nullptr),
                        static_cast<const GFxValue*>(nullptr), std::uint32_t{0});
}

void CreateArray(GFxMovieView* movie, GFxValue* out) {
    Release(*out);
    abi::CallSlot<void>(movie, movie_slot::kCreateArray, out);
}

void CreateFunction(GFxMovieView* movie, GFxValue* out, GFxFunctionHandler* handler) {
    Release(*out);
    abi::CallSlot<void>(movie, movie_slot::kCreateFunction, out, handler, static_cast<void*>(nullptr));
}

void SetVariable(GFxMovieView* movie, const char* path, const GFxValue& value, std::uint32_t setType) {
    abi::CallSlot<void>(movie, movie_slot::kSetVariable, path, &value, setType);
}

bool InvokePath(GFxMovieView* movie, const char* path, GFxValue* result, const GFxValue* args, std::uint32_t count) {
    return abi::CallSlot<bool>(movie, movie_slot::kInvoke, path, result, args, count);
}

bool SetMember(GFxValue& object, const char* name, const GFxValue& value) {
    return game::Routine<GfxSetMemberFn>(off::kGfxSetMember)(object.objectInterface, object.data.obj, name, &value,
                                                             IsDisplayObject(object));
}

bool Invoke(GFxValue& object, const char* name, GFxValue* result, const GFxValue* args, std::uint32_t count) {
    return game::Routine<GfxInvokeFn>(off::kGfxInvoke)(object.objectInterface, object.data.obj, result, name, args,
                                                       count, IsDisplayObject(object));
}

bool PushBack(GFxValue& array, const GFxValue& value) {
    return game::Routine<GfxPushBackFn>(off::kGfxPushBack)(array.objectInterface, array.data.obj, &value);
}

ScopedValue::ScopedValue(const ScopedValue& other) : value_(other.value_) { AddRef(value_); }

ScopedValue& ScopedValue::operator=(const ScopedValue& other) {
    // Assigning a value to itself must skip the release, which could drop the last reference
    // before AddRef takes a new one.
    if (this != &other) {
        Release(value_);
        value_ = other.value_;
        AddRef(value_);
    }
    return *this;
}

ScopedValue ScopedValue::CopyOf(const GFxValue& value) {
    ScopedValue copy;
    // The plain field copy takes no reference; the AddRef after it does, so `value` stays the
    // caller's to release.
    copy.value_ = value;
    AddRef(copy.value_);
    return copy;
}

// For a reference that someone else now accounts for: the destructor then finds an undefined value
// and has nothing to give back.
void ScopedValue::Abandon() {
    value_.type = GFxValue::kType_Undefined;
    value_.objectInterface = nullptr;
}

}  // namespace ui
