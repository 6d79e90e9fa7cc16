// A queued ActionScript call into an open menu with integer arguments: the UI natives make one,
// the host runs it on the UI thread and then disposes of it. It is also a persistable host object
// with a class name, a version and a co-save form, of which the argument list is not part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ui_task.h"
#include "gfx.h"
#include "skse_objects.h"

namespace PapyrusUIFix {

// Bases in the host's order: the UI task at +0 (Run, Dispose; no destructor slot), the persistable
// object at +8 (destructor, ClassName, ClassVersion, Save, Load). Calls through the +8 table arrive
// with `this` at +8; the conversion to the delegate adjusts it back.
class UIInvokeDelegate : public ui::UITask<UIInvokeDelegate>, public ISKSEObject {
public:
    static constexpr const char* kClassName = "Vellum-UIInvokeDelegate";
    static constexpr std::uint32_t kClassVersion = 1;

    // An empty delegate, as the factory makes it for the host to load.
    UIInvokeDelegate();
    UIInvokeDelegate(std::string menuName, std::string target);
    // Releases every argument value.
    ~UIInvokeDelegate();
    UIInvokeDelegate(const UIInvokeDelegate&) = delete;
    UIInvokeDelegate& operator=(const UIInvokeDelegate&) = delete;

    // One UI Number argument per value, in order.
    void SetArguments(const std::vector<std::int32_t>& values);

    // On the UI thread: calls `target` in the menu's movie, or nothing when the menu is not open.
    void Run();
    bool Save(const skse::SKSESerializationInterface* serialization) const;
    bool Load(const skse::SKSESerializationInterface* serialization, std::uint32_t version);

    ISKSEObject* AsObject() { return this; }
    static UIInvokeDelegate* FromObject(ISKSEObject* object) { return static_cast<UIInvokeDelegate*>(object); }

    std::vector<GFxValue> args;  // every element a UI Number
    std::string menuName;        // as the menu manager registers the menu
    std::string target;          // the ActionScript path the movie's invoke takes
    std::uint32_t persistedValue = 0;
    std::uint64_t persistedHandle = 0;  // a game object handle, remapped on Load

private:
    void ReleaseArguments();
};

}  // namespace PapyrusUIFix
