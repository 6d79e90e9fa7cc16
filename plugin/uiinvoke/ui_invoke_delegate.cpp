/*
 * Carries a call from the thread that queues it to the menu's movie, and lets the host handle the
 * same object through a hand-built function table. Both constructors install that table, whose
 * slots convert the +8 pointer back and forward to the members. SetArguments must come before
 * queueing, because Run reads the list as it finds it.
 */
#include "ui_invoke_delegate.h"

#include "abi.h"
#include "core/menus.h"
#include "core/ui.h"

namespace PapyrusUIFix {
namespace {

// The persistable-object table. Each slot gets `this` at the +8 base and converts it back.
void* Destroy(ISKSEObject* self, std::uint32_t flags) {
    UIInvokeDelegate* delegate = UIInvokeDelegate::FromObject(self);
    // Without kDeleteMemory only the destructor runs, and the storage stays with the caller.
    if (flags & abi::kDeleteMemory) {
        delete delegate;
    } else {
        delegate->~UIInvokeDelegate();
    }
    return self;
}

const char* ClassName(const ISKSEObject*) { return UIInvokeDelegate::kClassName; }

std::uint32_t ClassVersion(const ISKSEObject*) { return UIInvokeDelegate::kClassVersion; }

bool Save(ISKSEObject* self, const skse::SKSESerializationInterface* serialization) {
    return UIInvokeDelegate::FromObject(self)->Save(serialization);
}

bool Load(ISKSEObject* self, const skse::SKSESerializationInterface* serialization, std::uint32_t version) {
    return UIInvokeDelegate::FromObject(self)->Load(serialization, version);
}

constexpr ISKSEObjectTable kObjectTable{&Destroy, &ClassName, &ClassVersion, &Save, &Load};

}  // namespace

UIInvokeDelegate::UIInvokeDelegate() : ISKSEObject{&kObjectTable} {}

UIInvokeDelegate::UIInvokeDelegate(std::string menuName, std::string target)
    : ISKSEObject{&kObjectTable}, menuName(std::move(menuName)), target(std::move(target)) {}

UIInvokeDelegate::~UIInvokeDelegate() { ReleaseArguments(); }

void UIInvokeDelegate::SetArguments(const std::vector<std::int32_t>& values) {
    ReleaseArguments();
    // The list is empty here, so every element is new: {7, -2} becomes the Numbers 7 and -2.
    args.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ui::SetNumber(args[i], values[i]);
}

void UIInvokeDelegate::ReleaseArguments() {
    for (GFxValue& arg : args) ui::Release(arg);
    // Emptying the list keeps a later call, such as the destructor's, from releasing the same
    // values twice.
    args.clear();
}

void UIInvokeDelegate::Run() {
    // Looked up on each run, as no movie pointer is kept that could outlive its menu.
    GFxMovieView* movie = core::FindMenuMovie(menuName);
    if (!movie) return;  // the menu closed (or never opened): the call is dropped
    ui::InvokePath(movie, target.c_str(), nullptr, args.empty() ? nullptr : args.data(),
                   static_cast<std::uint32_t>(args.size()));
}

}  // namespace PapyrusUIFix
