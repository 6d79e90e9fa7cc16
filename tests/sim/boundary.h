// Every call the simulated host makes into an object of the plugin. Natively these are raw slot
// calls as the real host numbers its slots; on Windows they go through code compiled in the MSVC
// ABI, so that a table laid out the g++ way would send the call to the wrong function.
#pragma once

#include <cstdint>

#include "gfx.h"
#include "menu.h"
#include "papyrus.h"
#include "skse.h"
#include "skse_objects.h"
#include "tasks.h"

namespace sim::boundary {

void InvokeFunctionHandler(GFxFunctionHandler* handler, GFxFunctionArgs* args);
void RunUiTask(UIDelegate_v1* task);
void DisposeUiTask(UIDelegate_v1* task);
// A menu open/close sink's slot 1.
EventResult SinkReceiveEvent(BSTEventSink_MenuOpenCloseEvent* sink, const MenuOpenCloseEvent* event,
                             BSTEventSource* source);

// A Papyrus function object, slot by slot (the script VM's calls).
void* NativeDestroy(NativeFunction* fn, std::uint32_t flags);                                        // 00
BSFixedString* NativeGetName(NativeFunction* fn);                                                   // 01
BSFixedString* NativeGetClassName(NativeFunction* fn);                                              // 02
BSFixedString* NativeGetStateName(NativeFunction* fn);                                              // 03
std::uint64_t NativeGetReturnType(NativeFunction* fn);                                              // 04 by value
std::uint32_t NativeGetParamCount(NativeFunction* fn);                                              // 05
void NativeGetParam(NativeFunction* fn, std::uint32_t index, BSFixedString* name, std::uint64_t* type);  // 06
std::uint32_t NativeGetStackFrameSize(NativeFunction* fn);                                          // 07
bool NativeIsNative(NativeFunction* fn);                                                            // 08
bool NativeIsStatic(NativeFunction* fn);                                                            // 09
bool NativeIsEmpty(NativeFunction* fn);                                                             // 0A
std::uint32_t NativeGetFunctionType(NativeFunction* fn);                                            // 0B
std::uint32_t NativeGetUserFlags(NativeFunction* fn);                                               // 0C
BSFixedString* NativeGetDocString(NativeFunction* fn);                                              // 0D
void NativeInsertLocals(NativeFunction* fn, VMStackFrame* frame);                                   // 0E
std::uint64_t NativeCall(NativeFunction* fn, void* stack, void* errorLogger, VMClassRegistry* vm,
                         NativeCallState state);  // 0F
BSFixedString* NativeGetSourceFilename(NativeFunction* fn);                                         // 10
bool NativeTranslateIpToLine(NativeFunction* fn, std::uint32_t ip, std::uint32_t* line);            // 11
bool NativeGetVarNameForStackIndex(NativeFunction* fn, std::uint32_t index, BSFixedString* name);   // 12
bool NativeCanBeCalledFromTasklets(NativeFunction* fn);                                             // 13
void NativeSetCallableFromTasklets(NativeFunction* fn, bool callable);                              // 14
bool NativeHasCallback(NativeFunction* fn);                                                         // 15
bool NativeRun(NativeFunction* fn, VMValue* base, VMClassRegistry* registry, std::uint32_t stackId, VMValue* result,
               VMStackFrame* frame);                                                                // 16

// A persistable object, through its table at the persistable-object base (the +8 base of a class
// whose first base is a UI task); `object` is the address of that base.
void* ObjectDestroy(ISKSEObject* object, std::uint32_t flags);                                      // 0
const char* ObjectClassName(const ISKSEObject* object);                                             // 1
std::uint32_t ObjectClassVersion(const ISKSEObject* object);                                        // 2
bool ObjectSave(ISKSEObject* object, const skse::SKSESerializationInterface* serialization);        // 3
bool ObjectLoad(ISKSEObject* object, const skse::SKSESerializationInterface* serialization, std::uint32_t version);  // 4
// A persistable object's factory (as the object registry stores it).
ISKSEObject* FactoryCreate(const ISKSEObjectFactory* factory);                                      // 1
const char* FactoryClassName(const ISKSEObjectFactory* factory);                                    // 2

}  // namespace sim::boundary
