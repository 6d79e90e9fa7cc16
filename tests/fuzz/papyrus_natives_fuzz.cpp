// The arguments of the nine Papyrus natives (vm_calls.h decodes and checks them); here the field
// store is emptied after each input through the plugin's own bridge.
#include "formdb/bridge.h"
#include "fuzz_host.h"
#include "vm_calls.h"

namespace fuzz {

void ClearFieldStore(const std::vector<TESForm*>& forms) {
    for (TESForm* form : forms) FormDB::RemoveAllFields(form->formID);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Start({}, &fuzz::MakeVmForms);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RunPapyrusNativesInput(data, size);
    fuzz::EndInput();
    return 0;
}
