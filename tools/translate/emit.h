// Emission: turns one discovered unit (a routine, or a body with its entry
// stubs) into C++ in the generated-routine form.  The instruction classes are
// rendered by member functions kept in one file per class.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "callee_flags.h"
#include "decoder.h"
#include "discovery.h"
#include "isa.h"

// The stack's top as generated code addresses it: SS adds no base, so ESP
// alone is a flat address (one host instruction where ESP is held wide).
inline constexpr const char* STACK_TOP = "FlatAddress{wide(c.esp)}";
// Where a call with register locals gives its callee ESP: the local, which
// the stores before the call leave out (write_piece), or the context's field
// in a routine that holds no local for ESP.
inline constexpr const char* ESP_ARGUMENT = "/*ESP_ARG*/";

// A PUSH of a 32-bit register other than ESP or of an immediate, or a POP
// into one: what a stack run is made of, with the steps of ESP between
// them (Emitter::stack_step; emit_stack.cpp).
bool stack_run_member(const Insn& insn);
// A near RET, a direct CALL or a near computed CALL whose target doesn't
// depend on ESP: it takes a run's ESP as the run left it, in flat-DS code
// (where no DS check sees the registers first), and steps it.
bool stack_run_end(const Insn& insn);

// The translation's switches; each optimisation can be turned off so that
// translated code can be compared with and without it.
struct EmitOptions {
    bool flat_ds = true;        // the DS analysis (off: every unit for any DS)
    bool flag_liveness = true;  // flags stored only where a reader can see them
    bool register_locals = true;  // guest registers in host locals inside a block
    bool direct_labels = true;    // known label changes jump straight to their block
    bool inline_callees = true;   // short callees placed at their call sites
    bool memory_base = true;      // the guest memory base in a local of each routine
    // With the memory base: the base in a host register that generated code
    // keeps for it (GCC's global register variable, R15), rather than a
    // local loaded at each entry and after each call; the module's table
    // functions, by which host code enters, set it.
    bool memory_register = true;
    // With register locals: the guest's EBX, EBP, ESI and EDI in host
    // registers that generated code keeps for them (GCC's global register
    // variables, RBX and R12 to R14, which host code keeps across its
    // calls), rather than in locals stored into the context and loaded
    // again around every guest call and at every entry and return.  The
    // context holds them only for host code: before a call of host code
    // that may read them and after one that may write them.
    bool pinned_registers = true;
    // With register locals: the x87 stack in one local per physical
    // register, the top kept at translation time within a routine, instead
    // of eight locals rotated at every push and pop.
    bool x87_slots = true;
    // With x87 slots: a jump into a block where a slot may have been
    // written on another way in loads that slot again where it goes on
    // unwritten, so that the loads where the locals are filled are dead
    // on the ways that write the slot.
    bool x87_edge_loads = true;
    // With x87 slots: a computed jump into the label switch keeps which
    // slots are dirty (turned with the slots) rather than counting all
    // eight as written, so that the stores before calls and exits of a
    // routine with a jump table cover only the slots written since the
    // last store, and edge loads apply in such routines too.
    bool x87_slot_flush = true;
    // With fused compares: an FCOMI whose flags the next instruction tests
    // has the condition tested on the two registers.
    bool x87_fused_compares = true;
    // With register locals and direct labels: the x87 locals are loaded
    // where the code first uses them after a call, a helper or an entry,
    // rather than after each of those, and stored before a computed jump
    // (the label switch takes them from the context); a jump between
    // blocks that differ in whether they hold them stores or loads them on
    // its way.
    bool x87_stretches = true;
    bool inline_strings = true;   // string instructions without a repeat done on the locals
    // A block that is a whole copy loop (MOVS; CMP of EDI with another
    // register; JNZ back, or a byte loaded with MOVZX and stored at the same
    // index down to 0: SUB of the index, 1; JAE back) moves all but the
    // loop's last element at once, and that one as the loop would.
    bool copy_loops = true;
    // Consecutive PUSHes and POPs of 32-bit registers and immediates, and
    // ADDs and SUBs of ESP and an immediate whose flags nothing reads,
    // address the stack from ESP as it was before the first of them, and
    // ESP is stepped once, after the last.
    bool stack_runs = true;
    bool return_flags = true;     // a return stores only the flags its callers may read
    // With register locals and the module's register summaries: a call
    // stores only the registers its callee may read or leave as they were
    // for code after it that reads them, and a jump out of the routine,
    // and a poll point, only those the code they reach may read.
    bool call_registers = true;
    // The same: a return stores only the registers its callers may read.
    bool return_registers = true;
    // With register locals: after a call or a helper, and where a routine
    // or a part is entered, only the registers and flags that the code
    // there may read before writing them are loaded (the others may hold
    // stale values, which no store reaches while they are dead).
    bool live_loads = true;
    // In a module no other guest module links with: a computed call stores
    // only the flags a routine it may reach reads, and such a routine
    // returns only those the code after computed calls reads.
    bool computed_call_flags = true;
    bool fused_compares = true;   // a compare's condition tested on its operands, not its flags
    bool live_flag_stores = true; // flag locals stored into the context only where a reader may see them
    // With register locals: DF in a local like the other flags, so that a
    // string instruction in a loop doesn't read it from the context at
    // each step (a store to guest memory might, for the compiler, change it).
    bool df_local = true;
    // The context's DF as the emitters name it: c.df, which register locals
    // rename, or (c).df, which stays on the context.
    const char* df() const { return df_local ? "c.df" : "(c).df"; }
    bool poll_compare = true;  // poll points test TIMER_DUE by timer_due (one compare on x86)
    // With direct labels: a routine goes straight to its entry's block, a
    // body and a part of a split unit are entered by a number the
    // translator gives each label they may be entered at (one indexed
    // jump), and a jump table too wide for a table of label addresses, or
    // with targets in other parts, is one indexed jump on the table's
    // index.  Off, every entry and such table goes through the label switch.
    bool indexed_dispatch = true;
    // With indexed dispatch: a part of a split unit loads the locals in each
    // of its ways in, where the compiler drops those the code there doesn't
    // read before it writes them, rather than all of them where it begins
    // (a short excursion from another part loads a few).
    bool narrow_part_entries = true;
    // With register locals: the segment bases the unit adds (ES, FS, GS, DS
    // for any DS) in host locals, loaded where the registers are and never
    // stored, so that a string instruction in a loop doesn't read ES's base
    // from the context at each step.
    bool segment_base_locals = true;
    // With register locals: a general register that serves as a lone
    // address base at least as often as a part writes it is held 64 bits
    // wide (zero-extended) there, so that a flat access through it and a
    // displacement is one host instruction.
    bool wide_registers = true;
    // The context's base of segment s (0 ES ... 5 GS) as the emitters name
    // it: c.segment_base[...], which register locals rename, or
    // (c).segment_base[...], which stays on the context.
    std::string segment_base(int s) const;
    // Whether generated code finds the memory base in its register, with no
    // local to load it into at an entry or after a call.
    bool memory_in_register() const { return memory_base && memory_register; }
    // Discovery: in an image without relocations, the 32-bit immediates of
    // MOV and PUSH that name code are entries where a relocation target
    // would be (not turned off with "all").
    bool immediate_entries = true;
    // The most generated text one host function of a unit may hold: a
    // larger routine or body is split by its labels into parts, each a
    // function of its own, so that no compiler process has to take it
    // whole (0: never split).
    std::size_t part_size = DEFAULT_PART_SIZE;
    static constexpr std::size_t DEFAULT_PART_SIZE = 1000000;
};

// The general registers that pinned registers keep, and the host
// registers that hold them (all callee-saved in both x86-64 conventions,
// so that host code keeps them across its calls).  EBX isn't given RBX:
// GCC 12's register allocator stops with an internal error on some large
// routines of the corpus then.
struct PinnedRegister {
    const char* field;  // the context's field, and the local's name before "_"
    const char* host;
};
inline constexpr PinnedRegister PINNED[] = {{"ebx", "r14"}, {"ebp", "r12"}, {"esi", "r13"}, {"edi", "rbx"}};
inline constexpr uint8_t PINNED_REGISTERS = REGISTER_EBX | REGISTER_EBP | REGISTER_ESI | REGISTER_EDI;

// True when the generated text calls nothing but casts, guest memory
// accessors and helpers that work on values, and leaves nowhere: the
// guest registers can stay in host locals around it.
bool text_keeps_to_locals(const std::string& text);

// Turns the named optimisation off ("flat-ds", "flag-liveness", ..., or
// "all" for every optimisation; the discovery rule "immediate-entries"
// only by its name); false for a name that isn't one.
bool turn_off(EmitOptions& options, const std::string& name);
// The names turn_off knows, separated by spaces.
std::string optimisation_names();

// Index of a segment register into the context's `selectors` and
// `segment_base` (0 ES ... 5 GS), or -1; and the runtime's names of them.
int segment_index(ZydisRegister r);
inline constexpr const char* SEGMENT_NAMES[6] = {"SEG_ES", "SEG_CS", "SEG_SS", "SEG_DS", "SEG_FS", "SEG_GS"};

// Host names of generated functions.
std::string routine_name(uint32_t entry);
std::string body_name(uint32_t first_entry);
// The name of the function through which host code enters a generated one
// (the module's table and its continuations name these): generated code
// keeps none of the host's callee-saved registers, so this one saves them
// around it.
std::string held_name(const std::string& routine);

class Emitter {
public:
    // `callees`, when given, tells which flags the module's routines read
    // and write, so that a call or a jump to one needs only the flags it
    // reads stored; without it every flag is stored before each.
    // `registers` does the same for the general registers.
    Emitter(CodeReader& code, const Discovery& discovery, std::size_t unit, const std::vector<bool>& any_ds,
            const EmitOptions& options, const CalleeFlagsMap* callees = nullptr,
            const CalleeRegistersMap* registers = nullptr);
    // The unit's definitions: the routine, or the body and its stubs.
    std::string emit();
    // The same in pieces that may go to different files: one for each part
    // of a unit that is split, the first with the unit's entry functions.
    std::vector<std::string> emit_parts();
    // Declarations of the part functions emit_parts defined (empty when the
    // unit isn't split).
    std::string part_declarations() const;
    // After emit_parts: the addresses after the unit's calls at which its
    // code can be resumed (continuations, ascending), and the routine that
    // resumes it there (with `resuming` set and the address's index in
    // resume_index).
    const std::vector<uint32_t>& continuations() const { return continuations_; }
    std::string continuation_routine() const;
    // The declaration of that routine when it is one of its own (a body's).
    std::string continuation_declaration() const;

private:
    struct Block {
        uint32_t label = 0;
        std::vector<const Insn*> insns;
        // How control leaves the block when its last instruction goes on:
        // into the next label, a tail call of another entry, or a transfer
        // to a constant address that has no code.
        enum class End : uint8_t { label, entry, outside, none } end = End::none;
        uint32_t next = 0;
        uint8_t live_out = 0;
        uint8_t live_in = 0;
    };

    // Blocks and flag liveness.
    void build_blocks();
    void analyse_flags();
    std::vector<uint32_t> successors(const Block& b) const;
    uint8_t exit_reads(const Block& b) const;
    uint8_t exit_reads(const Block& b, uint8_t all, uint8_t returned, const std::vector<uint32_t>* table,
                       const std::function<uint8_t(uint32_t)>& leaving) const;
    uint8_t returned_flags() const;
    CalleeFlags callee_flags(uint32_t target) const;
    CalleeFlags computed_call_flags() const;

    // Register liveness (emit_registers.cpp): which registers the code
    // after each instruction, and after each block, may read, so that the
    // stores where control leaves for other code keep only those (and
    // those the code it reaches may read).
    void analyse_registers();
    CalleeRegisters callee_registers(uint32_t target) const;
    uint8_t returned_registers() const;
    uint8_t register_exit_reads(const Block& b) const;
    // The registers that may be read after the stores of the pieces of
    // an instruction's text (`control`: a jump, branch or return), and
    // after those of the way out at a block's end.
    uint8_t observed_registers(const Insn& insn, bool control) const;
    uint8_t observed_registers_leaving(const Block& b) const;
    std::map<uint32_t, uint8_t> registers_after_;  // instruction address -> registers live after it
    std::map<uint32_t, uint8_t> registers_out_;    // label -> registers live where its block ends
    std::map<uint32_t, uint8_t> registers_in_;     // label -> registers live where its block begins
    // The locals to load where control enters a block (`label`), and after
    // an instruction that reaches the context: those the code from there
    // may read before writing them (every one without live-loads).
    uint32_t loads_at(uint32_t label) const;
    uint32_t loads_after(const Insn& insn) const;

    // Output helpers.
    template <typename... Args>
    void line(fmt::format_string<Args...> f, Args&&... args) {
        out_ += indent_;
        out_ += fmt::format(f, std::forward<Args>(args)...);
        out_ += '\n';
    }
    void open(const std::string& head);
    void close(const std::string& tail = "}");

    // Register locals: while a routine runs, the registers, flags and x87
    // stack live in host locals; they are stored into the context before
    // anything that reaches it (a helper, a call, a way out of the routine,
    // a timer poll that runs) and loaded again after it.
    struct Piece {
        std::string text;
        enum class Kind : uint8_t { local, context, control } kind = Kind::local;
        // The flags whose locals the piece's stores must keep: those that
        // may be read (or seen by a caller) after its stores.
        uint8_t observed = FLAGS_ALL;
        // The same for the registers.
        uint8_t observed_registers = REGISTERS_ALL;
        // The locals a context piece loads again after it (bits as the
        // dirty sets): those the code after it may read.
        uint32_t reload = ~0u;
        // The piece names the x87 locals (or moves the stack): with x87
        // stretches they are loaded before it where they aren't.
        bool x87 = false;
        // The flags the instruction overwrites that nothing reads after
        // it: its text needn't compute them, so their locals may hold what
        // came before, which no store is owed.
        uint8_t overwritten = 0;
    };
    void collect_block(const Block& b);
    std::string reload_mem(const std::string& indent) const;
    // The stores before a piece that reaches the context and the loads
    // after it, with the pinned registers where it reaches host code.
    uint32_t pinned_stores(const Piece& p, uint32_t dirty) const;
    uint32_t pinned_loads(const Piece& p, uint32_t locals, uint32_t live) const;
    uint32_t write_piece(const Piece& p, uint32_t dirty, bool write);
    bool dispatches(const Block& b) const;
    void analyse_dirty(std::size_t part);
    void write_blocks();
    std::map<uint32_t, uint32_t> dirty_in_;  // label -> locals dirty where its block begins
    uint32_t default_dirty_ = 0;             // dirty where the default arm may be reached
    uint32_t dispatch_dirty_ = 0;            // with x87 slots: dirty in the switch after a computed jump
    bool dispatch_ = false;                  // a computed jump enters the switch directly
    std::map<uint32_t, std::vector<Piece>> pieces_;
    uint32_t used_ = 0;  // the locals the part's text names (bits as the dirty sets)
    uint8_t wide_ = 0;   // the general registers whose locals the part holds 64 bits wide
    // The general registers whose locals are the pinned host registers
    // (held 64 bits wide; bits as the dirty sets): none without pinned
    // registers.
    uint32_t pinned_ = 0;
    // The x87 stack by physical register (x87_slots): the top as the
    // translation knows it, counted from the top_ local (0..7), where each
    // block begins and where the piece being written stands; slots_ when
    // the part keeps the stack so (every block reached at one depth).
    void analyse_depth(std::size_t part);
    static std::string turn_slots(unsigned by);
    std::string edge_loads(const std::string& line_text, uint32_t dirty) const;
    std::map<uint32_t, unsigned> depth_in_;
    // With x87 stretches: whether each block of the part begins with the
    // x87 locals loaded (x87_in_) and ends so (x87_out_), and whether they
    // are where the piece being written stands.
    bool x87_stretches() const {
        return options_.register_locals && options_.direct_labels && options_.x87_stretches;
    }
    void analyse_x87(std::size_t part);
    std::vector<uint32_t> direct_successors(const Block& b) const;
    std::string switch_label(uint32_t label) const;  // where the label switch enters a block
    std::string x87_edge(const std::string& line_text, uint32_t dirty) const;
    std::map<uint32_t, bool> x87_in_, x87_out_;
    bool x87_live_ = true;
    std::map<const Piece*, unsigned> depth_after_;  // after a piece that reaches the context
    unsigned depth_ = 0;
    bool slots_ = false;

    // Parts of a split unit: the part of each label (of the instructions
    // from it to the next label); a unit that isn't split is one part.
    // part_ is the one being emitted.
    void cut_parts();
    std::size_t part_of(uint32_t address) const;
    std::string part_name(std::size_t part) const;
    bool same_part(uint32_t target) const { return internal(target) && part_of(target) == part_; }
    bool split() const { return parts_ > 1; }
    std::map<uint32_t, std::size_t> label_part_;
    std::size_t parts_ = 1;
    std::size_t part_ = 0;

    // Entering a unit (emit_entry.cpp).  Labels a part is entered at (the
    // unit's entries and the targets of other parts' jumps), each part's
    // ascending: a part's own number of one is PART_FIRST_LABEL + its index.
    void number_part_entries();
    uint32_t part_number(uint32_t label) const;
    std::string part_state_text(uint32_t label) const;  // the state that enters a part at the label
    // Ways out of the function being emitted: a return, and a tail call.
    std::string leave() const;
    std::string unwind() const;
    std::string computed_tail(const std::string& address) const;
    std::string tail_return(const std::string& call);
    // The entry of a unit's function (or part) after its locals are loaded,
    // the resume block after its loop, a body's resume routine, and a split
    // unit's function that runs its parts.
    void entry_dispatch();
    // Each way into the unit's function loads the locals itself (those
    // loads_at gives for its label), rather than all of them where it begins.
    bool narrow_entries_ = false;
    // A routine's own function takes ESP from its caller as an argument:
    // with this, into its local, which begins dirty (the caller stored
    // none); without, into the context where the function begins.
    bool esp_argument_ = false;
    std::string entry_loads(uint32_t label) const;
    std::string all_loads() const;  // into the label switch, which may reach any label
    void resume_block(const std::string& reload);
    void resume_hook(const char* resume_label);
    std::string parts_runner();
    std::string hook_test() const;
    // The index form of a table jump (emit_control.cpp's emit_jump).
    bool emit_indexed_table(const Insn& insn, const std::vector<uint32_t>& table);
    static constexpr uint32_t PART_FIRST_LABEL = 2;
    std::vector<std::vector<uint32_t>> part_entries_;
    std::vector<std::string> tail_targets_;  // a split unit's tail calls, run by its parts runner
    // Continuations: every one of the unit's, and in the part being written
    // the x87 depth where each resumes.
    std::vector<uint32_t> continuations_;
    struct Resume {
        uint32_t address;
        unsigned depth;
        bool loads;  // the code at the label loads every local itself
    };
    std::vector<Resume> resumes_;
    bool resumable() const { return !continuations_.empty(); }
    bool part_resumable() const;  // the part being emitted holds a continuation
    bool continues_at(uint32_t address) const;
    void find_continuations();
    // The mark after a call whose code may be resumed (at its return
    // address): write_piece puts the resume label there.
    void resume_point(uint32_t after);
    void emit_insn(const Insn& insn, uint8_t live);
    void emit_stop(const Insn& insn);

    // Control transfers (emit_control.cpp).
    bool internal(uint32_t target) const;
    // A direct call of an entry's routine, giving it ESP as `esp` spells it
    // where the callee is a routine's own function.
    std::string callee(uint32_t target, const std::string& esp) const;
    bool takes_esp(uint32_t target) const;
    void goto_label(uint32_t target, bool poll);  // label change inside the unit
    void poll_point();  // the timers serviced here when they are due
    void transfer(uint32_t from, uint32_t target);  // leave the block for target, polling on back-edges
    void tail_call(uint32_t target, uint32_t at);  // `at`: the address the DS check names
    // The DS check before control leaves for `target` (0: unknown code),
    // when this unit runs with any DS and the target may not.
    void ds_check(uint32_t target, uint32_t at);
    bool any_ds() const { return any_ds_[unit_index_]; }
    void emit_jump(const Insn& insn);
    void emit_branch(const Insn& insn);
    void emit_call(const Insn& insn);
    bool emit_inlined_call(const Insn& insn, uint32_t target);
    bool emit_inlined_tail(uint32_t target);
    std::vector<const Insn*> short_callee(uint32_t target) const;
    std::optional<std::string> short_callee_text(const std::vector<const Insn*>& body, uint8_t live_out);
    void place_short_callee(uint32_t target, const std::string& text, const Insn& ret_insn,
                            std::optional<uint32_t> known);
    // The instruction just emitted was a jump whose target was placed
    // inline: its stores are a return's.
    bool inlined_tail_ = false;
    // Set by emit_inlined_call: the call's callee was placed at the site.
    bool inlined_call_ = false;
    void emit_ret(const Insn& insn);
    void emit_fallthrough(const Block& b);
    std::string condition(ZydisMnemonic m) const;
    // A CMP or TEST whose next instruction tests a condition of its flags:
    // the condition on the compare's operands (empty for the conditions of
    // OF or PF alone, which stay on the flags).
    std::string fused_condition(const Insn& compare, ZydisMnemonic m) const;
    bool fuses(const Insn& compare, const Insn& next) const;
    std::size_t fused_reader(const Block& b, std::size_t at) const;
    // FCOMI and its forms: the condition on the two registers compared
    // (x87-fused-compares; empty for a condition that isn't fused).
    bool is_fcomi(ZydisMnemonic m) const;
    std::string fcomi_condition(const Insn& compare, ZydisMnemonic m) const;
    std::string operand_value(const Insn& insn, int i, unsigned bits) const;
    const Insn* fused_ = nullptr;  // the compare the instruction being emitted follows, when they fuse
    // Before the first instruction of a block that is a whole copy loop:
    // the text that moves all but the loop's last element at once (false,
    // and nothing written, for any other block).  emit_stack.cpp.
    bool emit_copy_loop(const Block& b);
    // A stack run (stack_runs): how far ESP has moved in the run so far but
    // not yet been stepped, and whether the instruction being emitted is
    // followed by another of the run (and so leaves ESP unstepped).
    int32_t stack_offset_ = 0;
    bool defer_stack_ = false;
    std::string stack_at(int32_t offset) const;  // emit_stack.cpp
    std::optional<int32_t> stack_step(const Insn& insn, uint8_t live) const;  // emit_stack.cpp
    void step_stack(int32_t offset);             // emit_stack.cpp
    void push_return(const std::string& value);  // emit_control.cpp

    // Operands (emit_operands.cpp).
    std::string reg_read(ZydisRegister r) const;
    std::string reg_write(ZydisRegister r, const std::string& value) const;
    // A segment register (0 ES ... 5 GS) loaded with a selector.
    std::string segment_load(int segment, const std::string& selector) const;
    std::string address(const ZydisDecodedOperand& op) const;  // with its segment base
    // An offset in a segment (0 ES ... 5 GS) as a linear address.
    bool adds_base(int segment) const;
    std::string segment_address(int segment, const std::string& offset) const;
    std::string offset(const ZydisDecodedOperand& op) const;   // base + index*scale + disp only
    std::string register_sum(const ZydisDecodedOperand& op) const;  // base + index*scale, or empty
    // A flat-model 32-bit operand's address as the offset of a `FlatAddress`
    // (guest memory's host offset, displacement added in 64 bits); none
    // where a segment base is added or the address is 16-bit.
    std::optional<std::string> flat_address(const Insn& insn, const ZydisDecodedOperand& op) const;
    // The address to access the operand at: flat where it can be.
    std::string access_address(const Insn& insn, const ZydisDecodedOperand& op) const;
    // Reads and writes of operand i; a memory operand is addressed through
    // the local `ea`, which `bind_address` declares once per instruction: a
    // `FlatAddress` where it can be, which is its guest address wherever a
    // uint32_t is wanted.
    void bind_address(const Insn& insn);
    std::string read(const Insn& insn, int i) const;
    std::string write(const Insn& insn, int i, const std::string& value) const;
    // Guest memory accessors name the memory through mem(): the routine's
    // local copy of the base, or the context.
    const char* mem() const { return options_.memory_base ? "mem" : "c"; }
    std::string load(unsigned bits, const std::string& addr) const;
    std::string store(unsigned bits, const std::string& addr, const std::string& value) const;
    static std::string imm(const Insn& insn, int i, unsigned bits);
    static std::string hex(uint32_t v);
    static std::string mask(unsigned bits);
    static unsigned width(const Insn& insn, int i);

    // Flag stores from a, b, r of a given width (emit_integer.cpp).
    void result_flags(unsigned w, uint8_t live);
    void flag(uint8_t live, uint8_t bit, const std::string& field, const std::string& value);

    // Instruction classes.
    bool emit_integer(const Insn& insn, uint8_t live);   // emit_integer.cpp
    bool emit_bits(const Insn& insn, uint8_t live);      // emit_bits.cpp
    bool emit_multiply(const Insn& insn, uint8_t live);  // emit_integer.cpp
    bool emit_stack(const Insn& insn, uint8_t live);     // emit_stack.cpp
    bool emit_string_io(const Insn& insn, uint8_t live); // emit_stack.cpp
    bool emit_string_inline(const Insn& insn, uint8_t live);  // emit_stack.cpp
    std::string string_step(const Insn& insn) const;           // emit_stack.cpp
    bool emit_x87(const Insn& insn, uint8_t live);       // emit_x87.cpp

    // The x87 register stack (emit_x87.cpp).
    std::string st(unsigned i) const;
    void fpu_push(const std::string& value);
    bool x87_locals() const { return options_.register_locals && !x87_on_context_; }
    bool x87_on_context_ = false;  // an instruction rendered on the context's registers, between stores and loads
    void fpu_pop(unsigned n);
    std::string fpu_memory_value(const ZydisDecodedOperand& op) const;
    void fpu_compare(const std::string& b);

    CodeReader& code_;
    const Discovery& d_;
    std::size_t unit_index_;
    const Unit& unit_;
    const std::vector<bool>& any_ds_;
    EmitOptions options_;
    const CalleeFlagsMap* callees_;
    const CalleeRegistersMap* registers_;
    std::map<uint32_t, Block> blocks_;
    std::map<uint32_t, uint8_t> live_after_;  // instruction address -> flags to store
    std::string out_;
    std::string indent_;
};
