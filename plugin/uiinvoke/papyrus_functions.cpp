#include "papyrus_functions.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "abi.h"
#include "core/host.h"
#include "core/log.h"
#include "core/menus.h"
#include "core/object_factory.h"
#include "core/ui_task.h"
#include "core/papyrus_native.h"
#include "core/ui.h"
#include "ui_invoke_delegate.h"

namespace PapyrusUIFix {
namespace {

constexpr const char* kClassName = "UI";

bool HasText(const char* text) { return text && *text; }

// Natives without flags may run on a VM thread while the UI thread drives the same movie, so the
// assignment waits for the UI thread like the calls do; the menu is looked up there too.
class SetIntTask : public ui::UITask<SetIntTask> {
public:
    SetIntTask(std::string menuName, std::string target, std::int32_t value)
        : menuName_(std::move(menuName)), target_(std::move(target)), value_(value) {}

    void Run() {
        GFxMovieView* movie = core::FindMenuMovie(menuName_);
        if (!movie) return;
        ui::ScopedValue number(value_);
        ui::SetVariable(movie, target_.c_str(), *number, kSetVar_Sticky);
    }

private:
    std::string menuName_;
    std::string target_;
    std::int32_t value_;
};

// While the game has no UI the host would drop a task unrun and never free it, so the call is
// dropped here instead.
bool CanQueue(const char* menuName, const char* target) {
    return HasText(menuName) && HasText(target) && g_taskInterface && ui::HostRunsUiTasks();
}

void SetInt(const char* menuName, const char* target, std::int32_t value) {
    if (!CanQueue(menuName, target)) return;
    g_taskInterface->AddUITask(new SetIntTask(menuName, target, value));
}

// From the add-UI-task call on, the host owns the delegate.
void QueueCall(const char* menuName, const char* target, const std::vector<std::int32_t>& values) {
    if (!CanQueue(menuName, target)) return;
    auto delegate = std::make_unique<UIInvokeDelegate>(menuName, target);
    delegate->SetArguments(values);
    g_taskInterface->AddUITask(delegate.release());
}

void InvokeInt(const char* menuName, const char* target, std::int32_t value) { QueueCall(menuName, target, {value}); }

// The array's elements arrive as integers: Int as is, Float truncated toward zero, Bool 0 or 1,
// anything else 0; a None array is empty, and an empty one calls the function without arguments.
void InvokeIntA(const char* menuName, const char* target, const std::vector<std::int32_t>& values) {
    QueueCall(menuName, target, values);
}

// The registry keeps only the factory's table pointer, so a temporary factory is enough.
void RegisterDelegateFactory() {
    if (!g_objectInterface || !g_objectInterface->GetObjectRegistry) return;
    ObjectRegistry* registry = g_objectInterface->GetObjectRegistry();
    if (!registry) return;
    ConcreteSKSEObjectFactory<UIInvokeDelegate> factory;
    abi::CallSlot<void>(registry, object_registry_slot::kRegisterFactory,
                        static_cast<const ISKSEObjectFactory*>(&factory));
}

}  // namespace

bool RegisterPapyrusFunctions(VMClassRegistry* registry) {
    try {
        RegisterDelegateFactory();
        papyrus::RegisterNative<&SetInt>(registry, "SetInt", kClassName);
        papyrus::RegisterNative<&InvokeInt>(registry, "InvokeInt", kClassName);
        papyrus::RegisterNative<&InvokeIntA>(registry, "InvokeIntA", kClassName);
    } catch (const std::exception& e) {
        LOG_ERROR("Registering the UI invoke Papyrus functions failed: %s", e.what());
    } catch (...) {
        LOG_ERROR("Registering the UI invoke Papyrus functions failed");
    }
    return true;
}

}  // namespace PapyrusUIFix
