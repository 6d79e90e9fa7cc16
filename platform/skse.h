// The script extender's plugin interface: the handshake records and the interface records that
// query-interface hands out. Every record is plain data and plain function pointers; the host owns
// them all and they live for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>

struct GFxMovieView;
struct GFxValue;
struct VMClassRegistry;
struct UIDelegate_v1;
struct TaskDelegate;
struct ObjectRegistry;

namespace skse {

inline constexpr std::uint32_t kRuntimeVR_1_4_15 = 0x010400F1;

enum InterfaceId : std::uint32_t {
    kInterface_Scaleform = 1,
    kInterface_Papyrus = 2,
    kInterface_Serialization = 3,
    kInterface_Task = 4,
    kInterface_Object = 6,
};

// Given to Query and Load; the plugin only reads it.
struct SKSEInterface {
    std::uint32_t skseVersion;                         // 00
    std::uint32_t runtimeVersion;                      // 04
    std::uint32_t editorVersion;                       // 08
    std::uint32_t isEditor;                            // 0C
    void* (*QueryInterface)(std::uint32_t id);         // 10 null for an unknown id
    std::uint32_t (*GetPluginHandle)();                // 18 valid only inside Query and Load
    std::uint32_t (*GetReleaseIndex)();                // 20
    const void* (*GetPluginInfo)(const char* name);    // 28
};
static_assert(sizeof(SKSEInterface) == 0x30);
static_assert(offsetof(SKSEInterface, QueryInterface) == 0x10);

// Filled by Query in memory that the host owns; the host keeps the name pointer.
struct PluginInfo {
    std::uint32_t infoVersion;  // 00 must be 1
    const char* name;           // 08
    std::uint32_t version;      // 10
};
static_assert(sizeof(PluginInfo) == 0x18);
static_assert(offsetof(PluginInfo, name) == 0x08 && offsetof(PluginInfo, version) == 0x10);

// Called once per menu movie with the plugin's object in that movie; the result is ignored.
using RegisterScaleformCallback = bool (*)(GFxMovieView* movie, GFxValue* pluginObject);
// Called for each inventory entry object while the menu asks for extended data.
using InventoryCallback = void (*)(GFxMovieView* movie, GFxValue* object, void* entry);

struct SKSEScaleformInterface {
    std::uint32_t version;                                                  // 00 2
    bool (*Register)(const char* name, RegisterScaleformCallback callback);  // 08 keeps the name pointer
    void (*RegisterForInventory)(InventoryCallback callback);               // 10
};
static_assert(sizeof(SKSEScaleformInterface) == 0x18);

using RegisterPapyrusCallback = bool (*)(VMClassRegistry* registry);

struct SKSEPapyrusInterface {
    std::uint32_t version;                             // 00 1
    bool (*Register)(RegisterPapyrusCallback callback); // 08
};
static_assert(sizeof(SKSEPapyrusInterface) == 0x10);

// The host runs a UI task on the UI thread: Run, then Dispose, under its queue lock. It drops the
// task without either call while the game's UI does not exist yet.
struct SKSETaskInterface {
    std::uint32_t version;                      // 00 2
    void (*AddTask)(TaskDelegate* task);        // 08
    void (*AddUITask)(UIDelegate_v1* task);     // 10
};
static_assert(sizeof(SKSETaskInterface) == 0x18);

struct SKSEObjectInterface {
    std::uint32_t version;                          // 00 1
    void* (*GetDelayFunctorManager)();              // 08
    ObjectRegistry* (*GetObjectRegistry)();         // 10
    void* (*GetPersistentObjectStorage)();          // 18
};
static_assert(sizeof(SKSEObjectInterface) == 0x20);

struct SKSESerializationInterface;

// The co-save's events, each registered per plugin handle (valid inside Query and Load). The host
// calls revert before a save is loaded and when a new game starts; save while the game is saved,
// with the plugin's part of the co-save open for writing; load once a save is loaded, with the
// records of the plugin's unique ID to read; form-delete when a form is deleted, with its handle.
using SerializationCallback = void (*)(SKSESerializationInterface* serialization);
using FormDeleteCallback = void (*)(std::uint64_t handle);

// The co-save interface (id 3), also handed to persistable objects' Save and Load. Records are the
// plugin's own, under its unique ID: a type and a version of its choice, then bytes.
// read-record-data clamps a request to what is left of the current record and answers the count
// read (0 at its end); get-next-record-info skips the unread rest of the record before. The two
// resolve functions map a saved form ID (or handle) to the current load order: mod index 0xFF (made
// at run time) stays, 0xFE remaps the light-mod index in bits 12-23, a mod that is gone fails.
struct SKSESerializationInterface {
    std::uint32_t version;                                                                  // 00 4
    void (*SetUniqueID)(std::uint32_t plugin, std::uint32_t uid);                           // 08
    void (*SetRevertCallback)(std::uint32_t plugin, SerializationCallback callback);         // 10
    void (*SetSaveCallback)(std::uint32_t plugin, SerializationCallback callback);           // 18
    void (*SetLoadCallback)(std::uint32_t plugin, SerializationCallback callback);           // 20
    void (*SetFormDeleteCallback)(std::uint32_t plugin, FormDeleteCallback callback);        // 28
    bool (*WriteRecord)(std::uint32_t type, std::uint32_t version, const void* buffer, std::uint32_t length);  // 30
    bool (*OpenRecord)(std::uint32_t type, std::uint32_t version);                          // 38 always true
    bool (*WriteRecordData)(const void* buffer, std::uint32_t length);                      // 40 always true
    bool (*GetNextRecordInfo)(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);  // 48
    std::uint32_t (*ReadRecordData)(void* buffer, std::uint32_t length);                    // 50 bytes read
    bool (*ResolveHandle)(std::uint64_t handle, std::uint64_t* out);                        // 58
    bool (*ResolveFormId)(std::uint32_t formId, std::uint32_t* out);                        // 60
};
static_assert(offsetof(SKSESerializationInterface, SetUniqueID) == 0x08);
static_assert(offsetof(SKSESerializationInterface, SetFormDeleteCallback) == 0x28);
static_assert(offsetof(SKSESerializationInterface, WriteRecord) == 0x30);
static_assert(offsetof(SKSESerializationInterface, WriteRecordData) == 0x40);
static_assert(offsetof(SKSESerializationInterface, GetNextRecordInfo) == 0x48);
static_assert(offsetof(SKSESerializationInterface, ReadRecordData) == 0x50);
static_assert(offsetof(SKSESerializationInterface, ResolveHandle) == 0x58);
static_assert(offsetof(SKSESerializationInterface, ResolveFormId) == 0x60);
static_assert(sizeof(SKSESerializationInterface) == 0x68);

}  // namespace skse
