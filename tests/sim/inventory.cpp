/*
 * Exports the entry object once, passes that same managed value to each callback, and releases it
 * after the last.
 */
#include "inventory.h"

#include "host.h"

namespace sim {

void CallInventoryCallbacks(Movie* movie, const Value& object, InventoryEntryData* entry) {
    GFxValue handed{};
    Ui().Export(object, movie, &handed);
    for (auto callback : Host::Get().inventoryCallbacks) callback(&movie->view, &handed, entry);
    Ui().Release(&handed);
}

}  // namespace sim
