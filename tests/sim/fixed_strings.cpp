/*
 * Interns texts behind one lock for the game's make, set and release routines. Make serves both
 * make and set: overwriting the slot is enough, because pool entries carry no reference count that
 * the old value would have to give back.
 */
#include "fixed_strings.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "image.h"

namespace sim {
namespace {

std::mutex g_poolLock;

BSFixedString* Make(BSFixedString* self, const char* text) {
    self->data = Intern(text);
    return self;
}

// The pool keeps every text, so giving a reference back only empties the slot.
void Release(BSFixedString* self) { self->data = nullptr; }

}  // namespace

const char* Intern(const char* text) {
    static std::unordered_map<std::string, std::unique_ptr<std::string>> pool;
    std::lock_guard guard(g_poolLock);
    std::string key = text ? text : "";
    // The map holds pointers to heap strings, so growing the table leaves earlier c_str() results
    // in place.
    auto& entry = pool[key];
    if (!entry) entry = std::make_unique<std::string>(key);
    return entry->c_str();
}

void InstallFixedStringRoutines() {
    auto& image = GameImage::Get();
    image.InstallRoutine(game::offsets::kFixedStringMake, reinterpret_cast<const void*>(&Make));
    image.InstallRoutine(game::offsets::kFixedStringSet, reinterpret_cast<const void*>(&Make));
    image.InstallRoutine(game::offsets::kFixedStringRelease, reinterpret_cast<const void*>(&Release));
}

}  // namespace sim
