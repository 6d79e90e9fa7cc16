/*
 * Answers the plugin's overlay and keyboard calls from state that the test sets up beforehand.
 * Each simulated slot body resolves the one shared overlay object, takes its lock, fills in a call
 * record, works out the answer from the overlay list, the keyboard state and the script, and files
 * the record before returning. Test-side setters change that same state under the same lock, and
 * one condition variable links the two sides: new script events wake a waiting poll, and recorded
 * calls wake a waiting test. Reset has to run before use, because it fills in the function table
 * and registers the interface.
 */
#include "vr_overlay.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "host_tables.h"
#include "ui_runtime.h"
#include "vr_runtime.h"

namespace sim {
namespace {

constexpr std::size_t kMaxKeyLength = 128;  // k_unVROverlayMaxKeyLength, also the name limit
// Overlays added as foreign count towards this limit too.
constexpr std::size_t kMaxOverlays = 64;
constexpr auto kPollWait = std::chrono::milliseconds(2);
constexpr auto kWaitLimit = std::chrono::seconds(20);

// A call through the interface of an earlier start of OpenVR reaches a runtime that is gone.
VrOverlay& Self(IVROverlay* iface) {
    // The stale interface is only reported; the call then carries on against the shared state.
    // IsCurrent takes the non-recursive lock_, so a slot body must call this before it locks, or
    // it would deadlock.
    VrOverlay& self = TheVrOverlay();
    if (!self.IsCurrent(iface)) Ui().Fault("IVROverlay called through an interface of an earlier start of OpenVR");
    return self;
}

// The first `count` characters of UTF-8 text (the keyboard counts characters, not bytes).
std::string FirstCharacters(const std::string& text, std::size_t count) {
    // A byte of the form 10xxxxxx continues a character, so only the other bytes are counted. The
    // loop stops at the start of character count + 1, which keeps the last character whole: for
    // "aéb" (4 bytes) and a count of 2 it stops at byte 3 and returns "aé".
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        bool starts = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        if (starts && seen++ == count) break;
    }
    return text.substr(0, end);
}

// Building a std::string from a null pointer is undefined, so null is recorded as empty text.
std::string Text(const char* text) { return text ? text : ""; }

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("IVROverlay ") + operation + " called; the plugin has no business there");
}

void* const* Table() {
    static const tables::VrOverlayFunctions functions{
        &VrOverlay::CreateOverlay,          &VrOverlay::DestroyOverlay,  &VrOverlay::PollNextOverlayEvent,
        &VrOverlay::ShowKeyboardForOverlay, &VrOverlay::GetKeyboardText, &VrOverlay::HideKeyboard,
        &Unexpected};
    return tables::VrOverlay(functions);
}

// Must run on the thread that made the call, since it stamps the current thread's id.
OverlayCall CallOf(std::size_t slot) {
    OverlayCall call;
    call.slot = slot;
    call.thread = std::this_thread::get_id();
    return call;
}

}  // namespace

VrOverlay& TheVrOverlay() {
    static VrOverlay overlay;
    return overlay;
}

void VrOverlay::Reset() {
    {
        std::lock_guard guard(lock_);
        iface.vtable = Table();
        current_ = &iface;
        overlays_.clear();
        // Handles start above 0 because keyboardFor_ uses 0 to mean that the keyboard is hidden.
        nextHandle_ = 0x1000;
        calls_.clear();
        showError_ = 0;
        script_.clear();
        nextEvent_ = 0;
        entry_.reset();
        terminates_ = true;
        pollWaits_ = true;
        keyboardFor_ = 0;
        keyboardUserValue_ = 0;
        keyboardText_.clear();
    }
    TheOpenVr().interfaces[IVROverlay_Version] = &iface;
}

bool VrOverlay::IsCurrent(const IVROverlay* candidate) const {
    std::lock_guard guard(lock_);
    return candidate == current_;
}

// Script, entry, recorded calls and the handle counter survive the end of a session, so a handle
// from before it is not given out again by the next start.
void VrOverlay::EndSession(bool startsAgain) {
    IVROverlay* next = nullptr;
    {
        std::lock_guard guard(lock_);
        // The interfaces of earlier starts stay readable, so a call through one reports itself.
        if (startsAgain) next = &earlier_.emplace_back(IVROverlay{Table()});
        // Null when OpenVR stays down, so a call through the old interface then counts as stale.
        current_ = next;
        overlays_.clear();
        keyboardFor_ = 0;
    }
    changed_.notify_all();
    TheOpenVr().NextStart(IVROverlay_Version, next);
}

// The key is not checked for duplicates here. The plugin can neither destroy this overlay nor show
// the keyboard for it, and LiveOverlays leaves it out.
VROverlayHandle_t VrOverlay::AddForeignOverlay(const std::string& key) {
    std::lock_guard guard(lock_);
    overlays_.push_back({nextHandle_++, key, true});
    return overlays_.back().handle;
}

// Stays in force for later attempts until it is set to 0 or Reset runs.
void VrOverlay::RefuseKeyboard(std::int32_t error) {
    std::lock_guard guard(lock_);
    showError_ = error;
}

void VrOverlay::ScriptEvents(const std::vector<std::uint32_t>& types) {
    {
        std::lock_guard guard(lock_);
        // Delivered events stay in the list, with nextEvent_ marking the next one, so appending
        // never disturbs the position.
        script_.insert(script_.end(), types.begin(), types.end());
    }
    changed_.notify_all();
}

void VrOverlay::SetEntry(std::string text) {
    std::lock_guard guard(lock_);
    // Read when the keyboard is shown, so a change while it is up waits for the next showing. An
    // empty string counts as an entry and replaces the existing text.
    entry_ = std::move(text);
}

void VrOverlay::SetPollWaits(bool waits) {
    std::lock_guard guard(lock_);
    pollWaits_ = waits;
}

void VrOverlay::SetTerminatesText(bool terminates) {
    std::lock_guard guard(lock_);
    terminates_ = terminates;
}

std::vector<OverlayCall> VrOverlay::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void VrOverlay::ClearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

std::vector<OverlayCall> VrOverlay::CallsTo(std::size_t slot) const {
    std::lock_guard guard(lock_);
    std::vector<OverlayCall> found;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
                 [slot](const OverlayCall& call) { return call.slot == slot; });
    return found;
}

std::size_t VrOverlay::LiveOverlays() const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(overlays_.begin(), overlays_.end(), [](const Overlay& o) { return !o.foreign; }));
}

bool VrOverlay::KeyboardShown() const {
    std::lock_guard guard(lock_);
    return keyboardFor_ != 0;
}

bool VrOverlay::WaitForCalls(std::size_t slot, std::size_t count) {
    std::unique_lock guard(lock_);
    // The condition is tested before waiting, so calls already made count, back to the last
    // ClearCalls.
    return changed_.wait_for(guard, kWaitLimit, [&] {
        return static_cast<std::size_t>(std::count_if(
                   calls_.begin(), calls_.end(), [slot](const OverlayCall& c) { return c.slot == slot; })) >= count;
    });
}

// The caller must hold lock_.
void VrOverlay::Record(OverlayCall call) {
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

// The caller must hold lock_. The pointer goes into the vector, so adding or erasing an overlay
// invalidates it.
VrOverlay::Overlay* VrOverlay::Find(VROverlayHandle_t handle) {
    auto found =
        std::find_if(overlays_.begin(), overlays_.end(), [handle](const Overlay& o) { return o.handle == handle; });
    return found == overlays_.end() ? nullptr : &*found;
}

bool VrOverlay::KeyInUse(const std::string& key) const {
    return std::any_of(overlays_.begin(), overlays_.end(), [&](const Overlay& o) { return o.key == key; });
}

std::int32_t VrOverlay::CreateOverlay(IVROverlay* iface, const char* key, const char* name, VROverlayHandle_t* handle) {
    VrOverlay& self = Self(iface);
    std::lock_guard guard(self.lock_);
    OverlayCall call = CallOf(overlay_slot::kCreateOverlay);
    call.key = Text(key);
    call.name = Text(name);
    std::int32_t error = kOverlayError_None;
    // The first failing check decides the answer. A refused call leaves *handle unwritten and is
    // recorded with handle 0.
    if (!key || !name || !handle) {
        error = kOverlayError_InvalidParameter;
    } else if (call.key.size() > kMaxKeyLength) {
        // Length is in bytes without the terminator: 128 passes, 129 is refused.
        error = kOverlayError_KeyTooLong;
    } else if (call.name.size() > kMaxKeyLength) {
        error = kOverlayError_NameTooLong;
    } else if (self.KeyInUse(call.key)) {
        error = kOverlayError_KeyInUse;
    } else if (self.overlays_.size() >= kMaxOverlays) {
        error = kOverlayError_OverlayLimitExceeded;
    } else {
        self.overlays_.push_back({self.nextHandle_++, call.key, false});
        *handle = self.overlays_.back().handle;
        call.handle = *handle;
    }
    call.answer = error;
    self.Record(std::move(call));
    return error;
}

std::int32_t VrOverlay::DestroyOverlay(IVROverlay* iface, VROverlayHandle_t handle) {
    VrOverlay& self = Self(iface);
    std::lock_guard guard(self.lock_);
    OverlayCall call = CallOf(overlay_slot::kDestroyOverlay);
    call.handle = handle;
    Overlay* overlay = self.Find(handle);
    // Another application's overlay gets the same answer as a handle that does not exist.
    if (!overlay || overlay->foreign) {
        call.answer = kOverlayError_UnknownOverlay;
    } else {
        self.overlays_.erase(self.overlays_.begin() + (overlay - self.overlays_.data()));
        if (self.keyboardFor_ == handle) self.keyboardFor_ = 0;
    }
    std::int32_t error = static_cast<std::int32_t>(call.answer);
    self.Record(std::move(call));
    return error;
}

bool VrOverlay::PollNextOverlayEvent(IVROverlay* iface, VROverlayHandle_t handle, VREvent_t* event,
                                     std::uint32_t size) {
    VrOverlay& self = Self(iface);
    std::unique_lock guard(self.lock_);
    OverlayCall call = CallOf(overlay_slot::kPollNextOverlayEvent);
    call.handle = handle;
    call.size = size;
    if (size != kVREventSize) Ui().Fault("PollNextOverlayEvent with a record size other than 48");
    // Events go only to the overlay that holds the keyboard. With 1201, 1202, 1201 scripted, two
    // polls take the first two, and the third event stays queued until the keyboard is shown
    // again.
    auto pending = [&] { return self.keyboardFor_ == handle && self.nextEvent_ < self.script_.size(); };
    // A poll with nothing to deliver gives the test a moment to script more, without spinning.
    if (!pending() && self.pollWaits_) self.changed_.wait_for(guard, kPollWait, pending);
    // Tested again because the wait releases the lock and may end by time-out. A null event
    // pointer leaves the event in the script.
    if (pending() && event) {
        VREvent_t record{};
        record.eventType = self.script_[self.nextEvent_++];
        // The keyboard record: 8 bytes of new input, then the user value given to the keyboard.
        if (record.eventType == VREvent_KeyboardCharInput) record.data[0] = 'x';
        std::memcpy(record.data + 8, &self.keyboardUserValue_, sizeof self.keyboardUserValue_);
        std::memcpy(event, &record, std::min<std::size_t>(size, sizeof record));
        if (record.eventType == VREvent_KeyboardClosed || record.eventType == VREvent_KeyboardDone) {
            // keyboardText_ is kept, so the text can still be read after the keyboard has closed.
            self.keyboardFor_ = 0;
        }
        call.answer = 1;
    }
    bool delivered = call.answer != 0;
    self.Record(std::move(call));
    return delivered;
}

std::int32_t VrOverlay::ShowKeyboardForOverlay(IVROverlay* iface, VROverlayHandle_t handle, std::uint32_t inputMode,
                                               std::uint32_t lineMode, const char* description, std::uint32_t maxChars,
                                               const char* existingText, bool minimal, std::uint64_t userValue) {
    VrOverlay& self = Self(iface);
    std::lock_guard guard(self.lock_);
    OverlayCall call = CallOf(overlay_slot::kShowKeyboardForOverlay);
    call.handle = handle;
    call.inputMode = inputMode;
    call.lineMode = lineMode;
    call.description = Text(description);
    call.maxChars = maxChars;
    call.existingText = Text(existingText);
    call.minimal = minimal;
    call.userValue = userValue;
    // An unknown overlay is reported before a busy keyboard, and that before the scripted refusal.
    // Showing it again for the same overlay also counts as busy.
    Overlay* overlay = self.Find(handle);
    if (!overlay || overlay->foreign) {
        call.answer = kOverlayError_UnknownOverlay;
    } else if (self.keyboardFor_ != 0) {
        call.answer = kOverlayError_KeyboardAlreadyInUse;
    } else if (self.showError_ != 0) {
        call.answer = self.showError_;
    } else {
        self.keyboardFor_ = handle;
        self.keyboardUserValue_ = userValue;
        // The limit cuts a scripted entry just as it cuts the existing text.
        self.keyboardText_ = FirstCharacters(self.entry_.value_or(call.existingText), maxChars);
    }
    std::int32_t error = static_cast<std::int32_t>(call.answer);
    self.Record(std::move(call));
    return error;
}

std::uint32_t VrOverlay::GetKeyboardText(IVROverlay* iface, char* buffer, std::uint32_t size) {
    VrOverlay& self = Self(iface);
    std::lock_guard guard(self.lock_);
    OverlayCall call = CallOf(overlay_slot::kGetKeyboardText);
    call.size = size;
    const std::string& text = self.keyboardText_;
    std::size_t copied = 0;
    // A size of 0 writes nothing and needs no buffer, which lets a caller ask for the length
    // first.
    if (!buffer && size > 0) {
        Ui().Fault("GetKeyboardText without a buffer");
    } else if (size > 0) {
        bool fits = text.size() < size;
        // With "hello" and a size of 4, the terminating mode copies "hel" plus a terminator and
        // answers 6; the other copies "hell" with no terminator and answers 4. At size 6 both
        // write the whole text and its terminator, answering 6 and 5. The cut is by bytes, so it
        // can split a multi-byte character.
        copied = fits || !self.terminates_ ? std::min<std::size_t>(text.size(), size) : size - 1;
        std::memcpy(buffer, text.data(), copied);
        if (copied < size) buffer[copied] = '\0';
    }
    // As measured: the size the whole text needs, its terminator included. The other reading
    // answers what it copied.
    call.answer = static_cast<std::int64_t>(self.terminates_ ? text.size() + 1 : copied);
    self.Record(std::move(call));
    return static_cast<std::uint32_t>(call.answer);
}

void VrOverlay::HideKeyboard(IVROverlay* iface) {
    VrOverlay& self = Self(iface);
    std::lock_guard guard(self.lock_);
    // Hides the keyboard whichever overlay holds it; when it is already hidden, the call is still
    // recorded.
    self.keyboardFor_ = 0;
    self.Record(CallOf(overlay_slot::kHideKeyboard));
}

}  // namespace sim
