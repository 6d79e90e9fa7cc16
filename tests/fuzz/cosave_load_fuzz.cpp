// The co-save record handed to the UI invoke delegate's Load (cosave_calls.h); here the loaded
// delegate's own fields are read too: the fields the parse found, the handle as the host resolved
// it, no arguments.
#include <string_view>

#include "cosave_calls.h"
#include "fuzz_host.h"
#include "uiinvoke/ui_invoke_delegate.h"

using PapyrusUIFix::UIInvokeDelegate;

namespace {

static_assert(std::string_view(UIInvokeDelegate::kClassName) == "Vellum-UIInvokeDelegate" &&
              UIInvokeDelegate::kClassVersion == 1);

void CheckLoaded(ISKSEObject* object, const fuzz::CoSaveForm& expected, std::uint64_t handle) {
    UIInvokeDelegate& delegate = *UIInvokeDelegate::FromObject(object);
    fuzz::Require(delegate.menuName == expected.menu, "Load read another menu name");
    fuzz::Require(delegate.target == expected.target, "Load read another target");
    fuzz::Require(delegate.persistedValue == expected.value, "Load read another value");
    fuzz::Require(delegate.persistedHandle == handle, "Load kept a handle the host did not give");
    fuzz::Require(delegate.args.empty(), "a loaded delegate has arguments");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RunCoSaveInput(data, size, &CheckLoaded);
    fuzz::EndInput();
    return 0;
}
