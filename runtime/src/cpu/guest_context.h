// The guest processor: registers, flags, x87 state, segment bases and the
// tables through which control passes between guest code and the runtime.
// Generated routines read and write these fields directly, so the layout is
// shared by every generated module.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu/routine_map.h"

struct Host;
struct GuestContext;

// A generated or replacement routine: runs guest code from one entry until a
// guest return sets `next_eip`.
using GuestRoutine = void (*)(GuestContext&);
// An emulated API function: reads its arguments from the guest stack, leaves
// its result in EAX, pops the return address into `next_eip` (and, stdcall,
// its arguments).
using HleHandler = void (*)(GuestContext&);

// Guest address 0xF0000000 + i is import slot i.
inline constexpr uint32_t IMPORT_SLOT_BASE = 0xF0000000u;

struct ImportSlot {
    std::string name;
    HleHandler handler = nullptr;
};

// Index of a segment in `segment_base` and `selectors`.
enum SegmentIndex : int { SEG_ES = 0, SEG_CS = 1, SEG_SS = 2, SEG_DS = 3, SEG_FS = 4, SEG_GS = 5 };

// The Host is owned here but defined by the host layer; this keeps the
// processor's header free of every subsystem.
struct HostDeleter {
    void operator()(Host* host) const;
};

struct GuestContext {
    std::vector<ImportSlot> imports;
    std::optional<std::string> import_trace_filter;
    uint32_t error_watch_present = 0;  // 1 when `error_watch` holds an address
    uint32_t error_watch = 0;
    RoutineMap routines;
    std::unique_ptr<Host, HostDeleter> host;
    std::unordered_map<uint32_t, std::string> probes;
    std::unordered_map<uint32_t, uint32_t> probe_hits;
    std::unordered_map<uint32_t, uint64_t> entry_counts;
    uint32_t segment_base[6] = {0, 0, 0, 0, 0, 0};
    double fpu_st[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint64_t fpu_top = 0;
    uint8_t* mem = nullptr;
    uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0;
    uint32_t esp = 0x6FFFFF00u, ebp = 0, esi = 0, edi = 0;
    uint32_t next_eip = 0;
    uint16_t selectors[6] = {0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
    uint32_t thread_block = 0x7FFD0000u;
    uint16_t fpu_control = 0x027F;
    uint8_t cf = 0, zf = 0, sf = 0, of = 0, df = 0;
    uint8_t fpu_cc[4] = {0, 0, 0, 0};  // C0, C1, C2, C3
    bool trace_services = false;
    // The two tests at a routine's entry, made as one (`entry_hooks`):
    // `trace_routines`, and `resuming`, which the dispatch sets when it runs
    // a routine to resume its code after a call (a continuation) rather
    // than from its entry; the routine clears it at once and resumes after
    // the call its continuation `resume_index` names (next_eip holds that
    // call's return address, as when the call returns).
    uint32_t resume_index = 0;
    // A resume on its way (a longjmp back to the instruction after its
    // setjmp's call, `resume_address`): the dispatch found the routine that
    // holds it as a continuation, and the frames it jumped out of return at
    // once, as for a return that isn't theirs, until an activation of that
    // routine takes it up (`take_resume`) and goes on there, in its own host
    // frame: the host stack keeps to the depth of the guest's calls.
    GuestRoutine resume_routine = nullptr;
    uint32_t resume_address = 0;
    union {
        struct {
            bool trace_routines;
            bool resuming;
        };
        uint16_t entry_hooks = 0;
    };
    uint8_t parity_byte = 1;

    GuestContext();
    ~GuestContext();
    GuestContext(const GuestContext&) = delete;
    GuestContext& operator=(const GuestContext&) = delete;

    double& st(unsigned i) { return fpu_st[(fpu_top + i) & 7]; }
};

// Guest memory: guest address A is host address mem + A.  An address formed
// in 32-bit arithmetic never leaves the window (the window has a guard
// behind it for accesses that straddle its top).  The forms on a base
// pointer serve generated code, which keeps `mem` in a local: the base never
// changes while the game runs, but a compiler that sees a guest store
// through it must otherwise read the field again after every store.
//
// A `FlatAddress` is a memory operand's address as generated code forms it
// in the flat model: the 32-bit sum of its base and scaled index, plus its
// displacement in 64 bits, so that the compiler folds the displacement into
// the host access.  The offset lies in [-2 GiB, 6 GiB), where the window's
// mirrors (sys/guest_memory.h) show the guest byte at the offset modulo
// 4 GiB.  The accesses below take it as a host offset; anything else that
// wants a guest address gets the wrapped 32-bit value.
struct FlatAddress {
    int64_t offset;
    constexpr operator uint32_t() const { return uint32_t(offset); }
};

// A register's value as a flat address's 64-bit offset: the context's field
// or a 32-bit local, or a local that generated code holds 64 bits wide (the
// 32-bit value zero-extended), which then needs no widening of its own.
constexpr int64_t wide(uint32_t x) { return x; }
constexpr int64_t wide(uint64_t x) { return int64_t(x); }

// The accesses take either form of address: a guest address (any integer,
// taken as 32 bits) or a flat one (its host offset).
template <typename A>
concept GuestAddress = std::same_as<A, FlatAddress> || std::convertible_to<A, uint32_t>;
constexpr int64_t host_offset(uint32_t a) { return a; }
constexpr int64_t host_offset(FlatAddress a) { return a.offset; }

inline uint8_t* guest_ptr(const GuestContext& c, GuestAddress auto a) { return c.mem + host_offset(a); }

template <typename T>
inline T guest_load(const uint8_t* mem, GuestAddress auto a) {
    T v;
    std::memcpy(&v, mem + host_offset(a), sizeof v);
    return v;
}
template <typename T>
inline void guest_store(uint8_t* mem, GuestAddress auto a, T v) {
    std::memcpy(mem + host_offset(a), &v, sizeof v);
}
template <typename T>
inline T guest_load(const GuestContext& c, GuestAddress auto a) {
    return guest_load<T>(c.mem, a);
}
template <typename T>
inline void guest_store(const GuestContext& c, GuestAddress auto a, T v) {
    guest_store(c.mem, a, v);
}
inline uint8_t load_u8(const uint8_t* mem, GuestAddress auto a) { return guest_load<uint8_t>(mem, a); }
inline uint16_t load_u16(const uint8_t* mem, GuestAddress auto a) { return guest_load<uint16_t>(mem, a); }
inline uint32_t load_u32(const uint8_t* mem, GuestAddress auto a) { return guest_load<uint32_t>(mem, a); }
inline uint64_t load_u64(const uint8_t* mem, GuestAddress auto a) { return guest_load<uint64_t>(mem, a); }
inline float load_f32(const uint8_t* mem, GuestAddress auto a) { return guest_load<float>(mem, a); }
inline double load_f64(const uint8_t* mem, GuestAddress auto a) { return guest_load<double>(mem, a); }
inline void store_u8(uint8_t* mem, GuestAddress auto a, uint8_t v) { guest_store(mem, a, v); }
inline void store_u16(uint8_t* mem, GuestAddress auto a, uint16_t v) { guest_store(mem, a, v); }
inline void store_u32(uint8_t* mem, GuestAddress auto a, uint32_t v) { guest_store(mem, a, v); }
inline void store_u64(uint8_t* mem, GuestAddress auto a, uint64_t v) { guest_store(mem, a, v); }
inline void store_f32(uint8_t* mem, GuestAddress auto a, float v) { guest_store(mem, a, v); }
inline void store_f64(uint8_t* mem, GuestAddress auto a, double v) { guest_store(mem, a, v); }
inline uint8_t load_u8(const GuestContext& c, GuestAddress auto a) { return load_u8(c.mem, a); }
inline uint16_t load_u16(const GuestContext& c, GuestAddress auto a) { return load_u16(c.mem, a); }
inline uint32_t load_u32(const GuestContext& c, GuestAddress auto a) { return load_u32(c.mem, a); }
inline uint64_t load_u64(const GuestContext& c, GuestAddress auto a) { return load_u64(c.mem, a); }
inline float load_f32(const GuestContext& c, GuestAddress auto a) { return load_f32(c.mem, a); }
inline double load_f64(const GuestContext& c, GuestAddress auto a) { return load_f64(c.mem, a); }
inline void store_u8(const GuestContext& c, GuestAddress auto a, uint8_t v) { store_u8(c.mem, a, v); }
inline void store_u16(const GuestContext& c, GuestAddress auto a, uint16_t v) { store_u16(c.mem, a, v); }
inline void store_u32(const GuestContext& c, GuestAddress auto a, uint32_t v) { store_u32(c.mem, a, v); }
inline void store_u64(const GuestContext& c, GuestAddress auto a, uint64_t v) { store_u64(c.mem, a, v); }
inline void store_f32(const GuestContext& c, GuestAddress auto a, float v) { store_f32(c.mem, a, v); }
inline void store_f64(const GuestContext& c, GuestAddress auto a, double v) { store_f64(c.mem, a, v); }

inline void guest_push(GuestContext& c, uint32_t v) {
    c.esp -= 4;
    store_u32(c, c.esp, v);
}
inline uint32_t guest_pop(GuestContext& c) {
    uint32_t v = load_u32(c, c.esp);
    c.esp += 4;
    return v;
}
// Argument n (1, 2, ...) of an emulated function: the u32 at ESP + 4n.
inline uint32_t stack_arg(const GuestContext& c, unsigned n) { return load_u32(c, c.esp + 4 * n); }

// Ends an emulated function: result in EAX, return address into `next_eip`,
// the return address and `stdcall_args` arguments popped.
inline void hle_return(GuestContext& c, uint32_t result, unsigned stdcall_args = 0) {
    c.eax = result;
    c.next_eip = load_u32(c, c.esp);
    c.esp += 4 + 4 * stdcall_args;
}

// A generated routine's return as the context holds it: the way out of its
// every exit but a RET, which gives its own.
[[gnu::always_inline]] inline GuestReturn context_return(const GuestContext& c) { return guest_return(c.next_eip, c.esp); }
// A generated routine's return into the context, for host code that called
// its own function.
[[gnu::always_inline]] inline void take_return(GuestContext& c, GuestReturn r) {
    c.next_eip = return_eip(r);
    c.esp = static_cast<uint32_t>(return_esp(r));
}

// Runs the routine or import slot at a guest address.
void dispatch_guest_call(GuestContext& c, uint32_t address);
// The same for the computed transfers of generated code (a computed call, a
// label outside the routine, a part's transfer out of its unit): a target
// among the routine map's recent ones enters its routine's own function at
// once, by a tail call where the transfer is one; any other takes
// dispatch_remembering, which runs it as dispatch_guest_call does (its
// return is then the context's) and keeps a generated routine it found among
// the rows while no probe is set (probes are set before the guest starts).
// Both live on the context's own thread.
void dispatch_remembering(GuestContext& c, uint32_t address);
// The call is given ESP, which goes to the context only for a miss (a
// recent target's routine takes it as its argument).  A miss takes its
// return from the context: given back in registers from both ways, the
// pair costs the compiler a shuffle of registers after every call.  Always
// inlined, as every inline function generated code calls must be: an
// out-of-line copy in a generated shard would follow the shards' calling
// convention (cmake/GuestModule.cmake), and host code might link to it.
[[gnu::always_inline]] inline GuestReturn call_computed(GuestContext& c, uint32_t address, uint32_t esp) {
    if (const GuestInner routine = c.routines.recent(address)) [[likely]]
        return routine(c, uint64_t{esp});
    c.esp = esp;
    dispatch_remembering(c, address);
    return context_return(c);
}
// dispatch_remembering with the return it leaves in the context, for a
// computed transfer that generated code ends its routine with: it tests the
// recent targets itself and calls their routine in the return, so that the
// transfer stays a tail call (a call whose aggregate result comes from an
// inlined function is none).
GuestReturn dispatch_returning(GuestContext& c, uint32_t address);
// The same for host code that starts a guest call (the game's entry,
// callbacks, interrupts): a resume that none of the call's frames took up
// (its routine's activation lies below this host code, or there is none)
// goes on here, in a new activation of its routine.
void run_guest_call(GuestContext& c, uint32_t address);

// While a resume is on its way, `next_eip` holds this, which no frame's
// return address is (none lies among the import slots).
inline constexpr uint32_t RESUME_ON_ITS_WAY = 0xFFFFFFFFu;

// For a frame whose call came back with a failed test: true when a resume
// on its way is for `own` (the frame's continuation routine), which then
// resumes its code in this activation (with `resume_index`; `next_eip`
// holds the address, as when the call returns), the frames above it gone.
inline bool take_resume(GuestContext& c, GuestRoutine own) {
    if (c.resume_routine != own) return false;
    c.resume_routine = nullptr;
    c.next_eip = c.resume_address;
    return true;
}
// The routine-entry hook, called while `trace_routines` is on.
void count_and_trace(GuestContext& c, uint32_t address);
// Trace text of stack argument n.
std::string format_trace_argument(const GuestContext& c, uint32_t n);
