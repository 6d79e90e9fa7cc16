// The calls the simulated host makes into plugin objects, on Windows: each must reach the slot the
// MSVC-built host uses with the arguments in the host's order, and hand back what the slot
// answered; an object laid out the g++ way must miss. This is what shows that the Windows tests
// check the DLL against the host's ABI and not only against g++'s.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/boundary.h"

namespace {

using Word = std::uint64_t;

// What the last slot called saw: its number, `this`, and the next five argument words.
struct Hit {
    int slot = -1;
    const void* self = nullptr;
    std::array<Word, 5> words{};
};
Hit g_hit;

// Every slot answers a word whose low byte is 1 (a true bool) and whose next byte is its number.
constexpr Word Answer(int slot) { return 0xA500000000000001ull | (Word(slot) << 8); }

template <int Slot>
Word Record(const void* self, Word a1, Word a2, Word a3, Word a4, Word a5) {
    g_hit = {Slot, self, {a1, a2, a3, a4, a5}};
    return Answer(Slot);
}

// A member function returning a class by value gets the result's address after `this`, fills it
// and answers it.
constexpr Word kReturnedType = 0x0123456789ABCDEFull;
Word RecordReturnedType(const void* self, Word out, Word, Word, Word, Word) {
    g_hit = {4, self, {out}};
    *reinterpret_cast<Word*>(out) = kReturnedType;
    return out;
}

using SlotFn = Word (*)(const void*, Word, Word, Word, Word, Word);

template <std::size_t... Slots>
constexpr std::array<SlotFn, sizeof...(Slots)> RecordingTable(std::index_sequence<Slots...>) {
    return {&Record<static_cast<int>(Slots)>...};
}

// An object whose every slot records its own number.
struct RecordingObject {
    const SlotFn* vtable;
    std::uint32_t refCount = 1;
};

// An argument word as the slot must see it; only the low `bytes` bytes of a narrow one count.
struct Arg {
    Word value;
    int bytes = 8;
};

template <class T>
T* As(Word address) {
    return reinterpret_cast<T*>(address);
}

struct BoundaryCall {
    const char* name;
    int slot;                                    // the host's slot for it
    std::function<Word(void* object)> call;      // makes the call; what it answered, as a word
    std::vector<Arg> args;                       // what the slot gets after `this`
    std::optional<Word> answer;                  // what the call must answer, if it answers
    bool returnsClass = false;                   // the slot returns a class by value
};

NativeFunction* fn(void* o) { return static_cast<NativeFunction*>(o); }
ISKSEObject* object(void* o) { return static_cast<ISKSEObject*>(o); }
const ISKSEObjectFactory* factory(void* o) { return static_cast<const ISKSEObjectFactory*>(o); }
Word word(const void* p) { return reinterpret_cast<Word>(p); }

constexpr Word kA = 0x1111111111111110, kB = 0x2222222222222220, kC = 0x3333333333333330,
               kD = 0x4444444444444440;
constexpr Word kLow32 = 0xFFFFFFFF;

std::vector<BoundaryCall> Calls() {
    namespace b = sim::boundary;
    return {
        {"InvokeFunctionHandler", 1,
         [](void* o) {
             b::InvokeFunctionHandler(static_cast<GFxFunctionHandler*>(o), As<GFxFunctionArgs>(kA));
             return Word{0};
         },
         {{kA}}, {}},
        {"RunUiTask", 0, [](void* o) { return b::RunUiTask(static_cast<UIDelegate_v1*>(o)), Word{0}; }, {}, {}},
        {"DisposeUiTask", 1, [](void* o) { return b::DisposeUiTask(static_cast<UIDelegate_v1*>(o)), Word{0}; }, {}, {}},
        {"SinkReceiveEvent", 1,
         [](void* o) {
             return Word{b::SinkReceiveEvent(static_cast<BSTEventSink_MenuOpenCloseEvent*>(o),
                                             As<const MenuOpenCloseEvent>(kA), As<BSTEventSource>(kB))};
         },
         {{kA}, {kB}}, Answer(1) & kLow32},

        {"NativeDestroy (delete)", 0x00, [](void* o) { return word(b::NativeDestroy(fn(o), 1)); }, {{1, 4}}, {}},
        {"NativeDestroy (destroy only)", 0x00, [](void* o) { return word(b::NativeDestroy(fn(o), 0)); },
         {{0, 4}}, {}},
        {"NativeGetName", 0x01, [](void* o) { return word(b::NativeGetName(fn(o))); }, {}, Answer(0x01)},
        {"NativeGetClassName", 0x02, [](void* o) { return word(b::NativeGetClassName(fn(o))); }, {}, Answer(0x02)},
        {"NativeGetStateName", 0x03, [](void* o) { return word(b::NativeGetStateName(fn(o))); }, {}, Answer(0x03)},
        {"NativeGetReturnType", 0x04, [](void* o) { return b::NativeGetReturnType(fn(o)); }, {}, kReturnedType, true},
        {"NativeGetParamCount", 0x05, [](void* o) { return Word{b::NativeGetParamCount(fn(o))}; }, {},
         Answer(0x05) & kLow32},
        {"NativeGetParam", 0x06,
         [](void* o) { return b::NativeGetParam(fn(o), 7, As<BSFixedString>(kA), As<std::uint64_t>(kB)), Word{0}; },
         {{7, 4}, {kA}, {kB}}, {}},
        {"NativeGetStackFrameSize", 0x07, [](void* o) { return Word{b::NativeGetStackFrameSize(fn(o))}; }, {},
         Answer(0x07) & kLow32},
        {"NativeIsNative", 0x08, [](void* o) { return Word{b::NativeIsNative(fn(o))}; }, {}, 1},
        {"NativeIsStatic", 0x09, [](void* o) { return Word{b::NativeIsStatic(fn(o))}; }, {}, 1},
        {"NativeIsEmpty", 0x0A, [](void* o) { return Word{b::NativeIsEmpty(fn(o))}; }, {}, 1},
        {"NativeGetFunctionType", 0x0B, [](void* o) { return Word{b::NativeGetFunctionType(fn(o))}; }, {},
         Answer(0x0B) & kLow32},
        {"NativeGetUserFlags", 0x0C, [](void* o) { return Word{b::NativeGetUserFlags(fn(o))}; }, {},
         Answer(0x0C) & kLow32},
        {"NativeGetDocString", 0x0D, [](void* o) { return word(b::NativeGetDocString(fn(o))); }, {}, Answer(0x0D)},
        {"NativeInsertLocals", 0x0E,
         [](void* o) { return b::NativeInsertLocals(fn(o), As<VMStackFrame>(kA)), Word{0}; }, {{kA}}, {}},
        {"NativeCall", 0x0F,
         [](void* o) {
             return Word{b::NativeCall(fn(o), As<void>(kA), As<void>(kB), As<VMClassRegistry>(kC), kD)};
         },
         {{kA}, {kB}, {kC}, {kD}}, Answer(0x0F) & kLow32},
        {"NativeGetSourceFilename", 0x10, [](void* o) { return word(b::NativeGetSourceFilename(fn(o))); }, {},
         Answer(0x10)},
        {"NativeTranslateIpToLine", 0x11,
         [](void* o) { return Word{b::NativeTranslateIpToLine(fn(o), 9, As<std::uint32_t>(kA))}; }, {{9, 4}, {kA}},
         1},
        {"NativeGetVarNameForStackIndex", 0x12,
         [](void* o) { return Word{b::NativeGetVarNameForStackIndex(fn(o), 5, As<BSFixedString>(kA))}; },
         {{5, 4}, {kA}}, 1},
        {"NativeCanBeCalledFromTasklets", 0x13, [](void* o) { return Word{b::NativeCanBeCalledFromTasklets(fn(o))}; },
         {}, 1},
        {"NativeSetCallableFromTasklets", 0x14,
         [](void* o) { return b::NativeSetCallableFromTasklets(fn(o), true), Word{0}; }, {{1, 1}}, {}},
        {"NativeHasCallback", 0x15, [](void* o) { return Word{b::NativeHasCallback(fn(o))}; }, {}, 1},
        {"NativeRun", 0x16,
         [](void* o) {
             return Word{b::NativeRun(fn(o), As<VMValue>(kA), As<VMClassRegistry>(kB), 0x600D, As<VMValue>(kC),
                                      As<VMStackFrame>(kD))};
         },
         {{kA}, {kB}, {0x600D, 4}, {kC}, {kD}}, 1},

        {"ObjectDestroy (delete)", 0, [](void* o) { return word(b::ObjectDestroy(object(o), 1)); }, {{1, 4}}, {}},
        {"ObjectClassName", 1, [](void* o) { return word(b::ObjectClassName(object(o))); }, {}, Answer(1)},
        {"ObjectClassVersion", 2, [](void* o) { return Word{b::ObjectClassVersion(object(o))}; }, {},
         Answer(2) & kLow32},
        {"ObjectSave", 3,
         [](void* o) { return Word{b::ObjectSave(object(o), As<const skse::SKSESerializationInterface>(kA))}; },
         {{kA}}, 1},
        {"ObjectLoad", 4,
         [](void* o) {
             return Word{b::ObjectLoad(object(o), As<const skse::SKSESerializationInterface>(kA), 3)};
         },
         {{kA}, {3, 4}}, 1},
        {"FactoryCreate", 1, [](void* o) { return word(b::FactoryCreate(factory(o))); }, {}, Answer(1)},
        {"FactoryClassName", 2, [](void* o) { return word(b::FactoryClassName(factory(o))); }, {}, Answer(2)},
    };
}

TEST(MsvcBoundaryTest, EachCallReachesTheHostsSlotWithItsArgumentsAndAnswer) {
    for (const BoundaryCall& c : Calls()) {
        SCOPED_TRACE(c.name);
        auto slots = RecordingTable(std::make_index_sequence<0x20>());
        if (c.returnsClass) slots[c.slot] = &RecordReturnedType;
        RecordingObject object{slots.data()};
        g_hit = {};
        Word answered = c.call(&object);
        EXPECT_EQ(g_hit.slot, c.slot);
        EXPECT_EQ(g_hit.self, &object);
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            Word mask = c.args[i].bytes == 8 ? ~Word{0} : (Word{1} << (8 * c.args[i].bytes)) - 1;
            EXPECT_EQ(g_hit.words[i] & mask, c.args[i].value) << "argument " << i + 1;
        }
        if (c.answer) {
            EXPECT_EQ(answered, *c.answer);
        }
    }
}

// Classes declared the natural C++ way and compiled by g++: their tables hold two destructors
// (complete, then deleting) where MSVC has one, so every later slot is one further on.
int g_ran = 0;
int g_destroyed = 0;

struct GxxHandler {
    virtual ~GxxHandler() { ++g_destroyed; }
    virtual void Invoke(GFxFunctionArgs*) { ++g_ran; }
    std::uint32_t refCount = 1;
};

struct GxxTask {
    virtual ~GxxTask() { ++g_destroyed; }
    virtual void Run() { ++g_ran; }
    virtual void Dispose() { ++g_ran; }
};

struct GxxSink {
    virtual ~GxxSink() { ++g_destroyed; }
    virtual EventResult ReceiveEvent(const MenuOpenCloseEvent*, BSTEventSource*) { return ++g_ran, kEvent_Continue; }
};

TEST(MsvcBoundaryTest, ObjectsLaidOutTheGxxWayHaveADestructorRunInsteadOfTheCall) {
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        // Slot 1 is g++'s deleting destructor, which frees the object.
        {"Invoke on a handler",
         [] {
             GFxFunctionArgs args{};
             sim::boundary::InvokeFunctionHandler(reinterpret_cast<GFxFunctionHandler*>(new GxxHandler), &args);
         }},
        {"ReceiveEvent on a sink",
         [] {
             MenuOpenCloseEvent event{};
             sim::boundary::SinkReceiveEvent(reinterpret_cast<BSTEventSink_MenuOpenCloseEvent*>(new GxxSink), &event,
                                             nullptr);
         }},
        // Slot 0 is g++'s complete destructor, which leaves the memory.
        {"Run on a task with a destructor",
         [] {
             auto* task = new GxxTask;
             sim::boundary::RunUiTask(reinterpret_cast<UIDelegate_v1*>(task));
             ::operator delete(task);
         }},
    };
    for (const Case& c : cases) {
        g_ran = g_destroyed = 0;
        c.call();
        EXPECT_EQ(g_ran, 0) << c.what;
        EXPECT_EQ(g_destroyed, 1) << c.what;
    }
}

}  // namespace
