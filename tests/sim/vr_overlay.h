// The simulated IVROverlay_018 of openvr_api.dll: overlays by key, the one overlay keyboard, a
// scripted stream of keyboard events and the text the user enters. Every call is recorded with its
// arguments and the thread it came from; a slot the plugin has no business calling is a fault.
//
// The keyboard: ShowKeyboardForOverlay shows it for one overlay (or answers `showError`); it starts
// with the existing text cut to the character limit, unless the test scripted what the user types.
// Polling that overlay takes the scripted events one per call; 1200 (closed) or 1202 (done) hides
// the keyboard. With nothing scripted a poll waits briefly for an event and answers false. The
// keyboard's limit counts characters of UTF-8 text; reading the text writes at most size - 1 bytes
// and a terminator, and answers the size the whole text needs.
//
// OpenVR may shut down, or shut down and start again: every overlay goes and the keyboard with
// them, the init token changes, and a new start has an interface at a new address. A call through
// the interface of an earlier start is a fault.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"

namespace sim {

// Error codes of EVROverlayError the simulation answers with.
enum OverlayError : std::int32_t {
    kOverlayError_None = 0,
    kOverlayError_UnknownOverlay = 10,
    kOverlayError_OverlayLimitExceeded = 13,
    kOverlayError_KeyTooLong = 15,
    kOverlayError_NameTooLong = 16,
    kOverlayError_KeyInUse = 17,
    kOverlayError_InvalidParameter = 20,
    kOverlayError_RequestFailed = 23,
    kOverlayError_KeyboardAlreadyInUse = 26,
};

// One call that reached the interface; only the fields of that slot's parameters are filled.
struct OverlayCall {
    std::size_t slot = 0;
    std::thread::id thread;
    VROverlayHandle_t handle = 0;
    std::string key, name;        // CreateOverlay
    std::uint32_t inputMode = 0;  // ShowKeyboardForOverlay
    std::uint32_t lineMode = 0;
    std::string description;
    std::uint32_t maxChars = 0;
    std::string existingText;
    bool minimal = false;
    std::uint64_t userValue = 0;
    std::uint32_t size = 0;   // PollNextOverlayEvent's record size, GetKeyboardText's buffer size
    std::int64_t answer = 0;  // what the call returned (bool as 0/1)
};

class VrOverlay {
public:
    IVROverlay iface;  // the interface of the first start

    // A fresh interface, registered under "IVROverlay_018" in the simulated openvr_api.dll.
    void Reset();

    // An overlay that another application created, so its key is in use.
    VROverlayHandle_t AddForeignOverlay(const std::string& key);
    // What ShowKeyboardForOverlay answers; 0 shows the keyboard.
    void RefuseKeyboard(std::int32_t error);
    // Events the keyboard sends, in order (1201 typed, 1200 closed, 1202 done, anything else).
    void ScriptEvents(const std::vector<std::uint32_t>& types);
    // The text the user ends up with (instead of the existing text the keyboard starts with).
    void SetEntry(std::string text);
    // false: a poll with nothing to deliver answers at once (a user who walked away, in fast time).
    void SetPollWaits(bool waits);
    // false: GetKeyboardText fills the whole buffer without a terminator when the text is too long
    // (the runtime's behaviour there is not documented; both readings are simulated).
    void SetTerminatesText(bool terminates);

    // OpenVR shuts down; with `startsAgain`, it starts again at once.
    void EndSession(bool startsAgain);
    bool IsCurrent(const IVROverlay* candidate) const;

    std::vector<OverlayCall> Calls() const;
    void ClearCalls();
    std::vector<OverlayCall> CallsTo(std::size_t slot) const;
    std::size_t LiveOverlays() const;
    bool KeyboardShown() const;

    // Waits until at least `count` calls to `slot` were made; false after a generous time-out.
    bool WaitForCalls(std::size_t slot, std::size_t count);

    // Slot bodies.
    static std::int32_t CreateOverlay(IVROverlay*, const char* key, const char* name, VROverlayHandle_t* handle);
    static std::int32_t DestroyOverlay(IVROverlay*, VROverlayHandle_t handle);
    static bool PollNextOverlayEvent(IVROverlay*, VROverlayHandle_t handle, VREvent_t* event, std::uint32_t size);
    static std::int32_t ShowKeyboardForOverlay(IVROverlay*, VROverlayHandle_t handle, std::uint32_t inputMode,
                                               std::uint32_t lineMode, const char* description, std::uint32_t maxChars,
                                               const char* existingText, bool minimal, std::uint64_t userValue);
    static std::uint32_t GetKeyboardText(IVROverlay*, char* buffer, std::uint32_t size);
    static void HideKeyboard(IVROverlay*);

private:
    struct Overlay {
        VROverlayHandle_t handle;
        std::string key;
        bool foreign;
    };

    void Record(OverlayCall call);
    Overlay* Find(VROverlayHandle_t handle);
    bool KeyInUse(const std::string& key) const;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    IVROverlay* current_ = &iface;  // null while OpenVR is shut down
    std::deque<IVROverlay> earlier_;  // the interfaces of later starts, kept for the process
    std::vector<Overlay> overlays_;
    VROverlayHandle_t nextHandle_ = 0x1000;
    std::vector<OverlayCall> calls_;
    std::int32_t showError_ = 0;
    std::vector<std::uint32_t> script_;
    std::size_t nextEvent_ = 0;
    std::optional<std::string> entry_;
    bool terminates_ = true;
    bool pollWaits_ = true;
    VROverlayHandle_t keyboardFor_ = 0;  // 0 while the keyboard is hidden
    std::uint64_t keyboardUserValue_ = 0;
    std::string keyboardText_;
};

VrOverlay& TheVrOverlay();

}  // namespace sim
