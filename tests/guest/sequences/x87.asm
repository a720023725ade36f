; The x87 set at 53-bit precision (the runner loads the control word 0x027F):
; loads, stores, arithmetic, compares, the status and control words,
; rounding modes and stack wrap.  Operands come from tables of chosen values,
; picked by a hash of a register, so that every case meets other values and
; the edge cases (zeros, halves, NaN, infinities, the integer ranges) meet
; each other.  Each sequence keeps to what the processor computes the same
; at double precision: a result leaves the register stack or is stored once.
%include "seq.inc"

[section .rodata]
align 8
xvals:
    dq 0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, -1.5
    dq 2.5, -2.5, 3.5, 3.0, -7.0, 10.0, 0.1, -0.3333333333333333
    dq 1.0e5, -1.0e-5, 123456.789, -2147483648.0, 2147483647.5, 32767.5, -32768.4, 9.2e18
    dq 1.0e300, -1.0e-300, __Infinity__, -__Infinity__, __QNaN__, 9.300000000000001e18, 0.75, -4.0
xfloats:
    dd 0.0, -0.0, 1.0, -2.5, 0.1, 3.4e38, -1.0e-40, 1.0e-45
    dd __Infinity__, __QNaN__, 16777217.0, -0.75, 65504.0, 7.0, -1.0e10, 0.33333334
; 80-bit reals: 1.0, -3.0, a quiet NaN, an infinity, the largest double, a
; value below the double range, one above it, the smallest normal double
xtwords:
    dw 0, 0, 0, 0x8000, 0x3FFF
    dw 0, 0, 0, 0xC000, 0xC000
    dw 0, 0, 0, 0xC000, 0x7FFF
    dw 0, 0, 0, 0x8000, 0xFFFF
    dw 0xF800, 0xFFFF, 0xFFFF, 0xFFFF, 0x43FE
    dw 0, 0, 0, 0x8000, 0x0001
    dw 0, 0, 0, 0x8000, 0x7000
    dw 0, 0, 0, 0x8000, 0x3C01
; Operands of the transcendental instructions: the first eight lie in the
; domain of F2XM1; the last five are beyond the reach of FCOS's reduction.
xsmall:
    dq 0.0, -0.0, 0.5, -1.0, 1.0, 0.25, -0.75, 1.0e-10
    dq -1.0e-20, 0.9, 3.0, -2.5, 1.0e300, -9.3e18, __Infinity__, __QNaN__
xcw:
    dw 0x027F, 0x067F, 0x0A7F, 0x0E7F
; FRNDINT's operands, each rounded in all four modes: halves and the values
; either side of them, negative ones, the last halves below 2^52, integers
; past 2^52 and past 2^63, the largest double, denormals, zeros, infinities
; and quiet NaNs of both signs.
xrndint:
    dq 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994
    dq 0.25, -0.75, 7.000000000000001, -6.999999999999999, 4503599627370495.5, -4503599627370494.5, 2251799813685248.5, -1.0e15
    dq 4503599627370497.0, -9007199254740993.0, 9.300000000000001e18, -1.0e19, 1.7976931348623157e308, 0x0000000000000001, 0x800FFFFFFFFFFFFF, 0x0010000000000000
    dq 0.0, -0.0, __Infinity__, -__Infinity__, __QNaN__, 0xFFF8000000000001, 123456.5, -2147483648.5
[section .text]

; XV reg: push the double chosen by a hash of reg (reg is overwritten).
%macro XV 1
    imul %1, %1, 0x9E3779B1
    shr %1, 27
    fld qword [xvals + %1*8]
%endmacro
; XF reg: push the float chosen by a hash of reg.
%macro XF 1
    imul %1, %1, 0x9E3779B1
    shr %1, 28
    fld dword [xfloats + %1*4]
%endmacro
; XS reg, shift: push the transcendental operand chosen by a hash of reg.
%macro XS 2
    imul %1, %1, 0x9E3779B1
    shr %1, %2
    fld qword [xsmall + %1*8]
%endmacro
; RC reg: load the control word with the rounding field chosen by reg.
%macro RC 1
    and %1, 3
    fldcw [xcw + %1*2]
%endmacro
; The status word's condition codes and top, without the exception bits the
; context doesn't keep.
%macro STATUS 0
    fnstsw ax
    mov al, 0
%endmacro

SEQ x87_load_store,   {XV eax}, {fst qword [ebp+0]}, {fst dword [ebp+8]}, {fstp qword [ebp+16]}, {XF ebx}, {fst qword [ebp+24]}, {fstp dword [ebp+32]}
SEQ x87_fld_st,       {XV eax}, {XV ebx}, {fld st1}, {fld st1}, {fstp qword [ebp+0]}, {fstp qword [ebp+8]}
SEQ x87_fild,         {fild word [ebp+0]}, {fild dword [ebp+4]}, {fild qword [ebp+8]}, {fstp qword [ebp+16]}, {fstp qword [ebp+24]}, {fstp qword [ebp+32]}
SEQ x87_fild_regs,    {mov [ebp+0], eax}, {mov [ebp+4], ebx}, {fild dword [ebp+0]}, {fild qword [ebp+0]}, {fild word [ebp+4]}
; An 80-bit real that no double holds loads rounded and stays so: only its
; double is stored.
SEQ x87_m80,          {and eax, 7}, {lea eax, [eax+eax*4]}, {fld tword [xtwords + eax*2]}, {fstp qword [ebp+0]}
SEQ x87_m80_store,    {XV eax}, {fstp tword [ebp+0]}, {XF ebx}, {fstp tword [ebp+10]}
SEQ x87_constants,    {fldz}, {fld1}, {fldl2e}, {fldln2}, {fldlg2}, {fldpi}, {fldl2t}
SEQ x87_add,          {XV eax}, {XV ebx}, {fadd st0, st1}
SEQ x87_sub,          {XV eax}, {XV ebx}, {fsub st0, st1}
SEQ x87_subr,         {XV eax}, {XV ebx}, {fsubr st0, st1}
SEQ x87_mul,          {XV eax}, {XV ebx}, {fmul st0, st1}
SEQ x87_div,          {XV eax}, {XV ebx}, {fdiv st0, st1}
SEQ x87_divr,         {XV eax}, {XV ebx}, {fdivr st0, st1}
SEQ x87_to_sti,       {XV eax}, {XV ebx}, {XV ecx}, {fsub st2, st0}, {fdivr st1, st0}, {fld st0}, {fsubr st3, st0}, {fdiv st2, st0}
SEQ x87_popping,      {XV eax}, {XV ebx}, {XV ecx}, {XV edx}, {faddp st1, st0}, {fsubp st1, st0}, {fdivrp st1, st0}
SEQ x87_popping2,     {XV eax}, {XV ebx}, {XV ecx}, {XV edx}, {XV esi}, {XV edi}, {fmulp st3, st0}, {fsubrp st3, st0}, {fdivp st3, st0}
SEQ x87_memory_ops,   {XV eax}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {XV ebx}, {fstp qword [ebp+0]}, {XF ecx}, {fstp dword [ebp+8]}, {fadd qword [ebp+0]}, {fxch st1}, {fsub dword [ebp+8]}, {fxch st2}, {fsubr qword [ebp+0]}, {fxch st3}, {fmul dword [ebp+8]}, {fxch st4}, {fdiv qword [ebp+0]}, {fxch st5}, {fdivr dword [ebp+8]}
SEQ x87_integer_ops,  {XV eax}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {fiadd word [ebp+0]}, {fxch st1}, {fisub dword [ebp+4]}, {fxch st2}, {fisubr word [ebp+8]}, {fxch st3}, {fimul dword [ebp+12]}, {fxch st4}, {fidiv word [ebp+16]}, {fxch st5}, {fidivr dword [ebp+20]}
SEQ x87_xch_chs_abs,  {XV eax}, {XV ebx}, {XV ecx}, {fxch st2}, {fchs}, {fxch}, {fabs}, {fxch st1}
SEQ x87_st_forms,     {XV eax}, {XV ebx}, {XV ecx}, {fst st2}, {fstp st1}, {fld st0}, {fstp st0}
SEQ x87_sqrt,         {XV eax}, {fsqrt}
SEQ x87_frndint,      {RC ecx}, {XV eax}, {frndint}, {XV ebx}, {frndint}
; Every operand of xrndint in every rounding mode, the results stored in
; mode order.
SEQ x87_frndint_modes, {xor ecx, ecx}, {.mode: fldcw [xcw + ecx*2]}, {xor esi, esi}, {.value: fld qword [xrndint + esi*8]}, {frndint}, {mov eax, ecx}, {shl eax, 5}, {add eax, esi}, {fstp qword [ebp + eax*8]}, {inc esi}, {cmp esi, 32}, {jb .value}, {inc ecx}, {cmp ecx, 4}, {jb .mode}, {fldcw [xcw]}
SEQ x87_fist,         {RC ecx}, {XV eax}, {fist word [ebp+0]}, {fist dword [ebp+2]}, {fistp qword [ebp+6]}, {XV ebx}, {fistp word [ebp+14]}, {XV edx}, {fistp dword [ebp+16]}
SEQ x87_fscale,       {XV eax}, {XV ebx}, {fscale}
; FPREM repeated while C2 reports a partial remainder, as compiled code does.
SEQ x87_fprem,        {XV eax}, {XV ebx}, {fprem}, {fnstsw ax}, {test ah, 4}, {jnz $-7}, {STATUS}
SEQ x87_fxam,         {XV eax}, {fxam}, {STATUS}
SEQ x87_fxam_float,   {XF eax}, {fxam}, {STATUS}
SEQ x87_fcom,         {XV eax}, {XV ebx}, {fcom st1}, {STATUS}
SEQ x87_fcomp_mem,    {XV eax}, {fcomp qword [ebp+0]}, {STATUS}, {XV ebx}, {fcom dword [ebp+8]}, {fnstsw [ebp+12]}, {and byte [ebp+12], 0}
SEQ x87_fcompp,       {XV eax}, {XV ebx}, {fcompp}, {STATUS}
SEQ x87_fucom,        {XV eax}, {XV ebx}, {XV ecx}, {fucom st2}, {STATUS}, {mov edx, eax}, {fucomp st1}, {fucompp}, {STATUS}
SEQ x87_ficom,        {XV eax}, {ficom word [ebp+0]}, {STATUS}, {mov edx, eax}, {ficomp dword [ebp+4]}, {STATUS}
SEQ x87_ftst,         {XV eax}, {ftst}, {STATUS}
SEQ x87_sahf,         {XV eax}, {XV ebx}, {fcompp}, {fnstsw ax}, {sahf}, {setb cl}, {sete ch}, {setp dl}, {seta dh}, {setbe bl}, {mov al, 0}
SEQ x87_fcomi,        {XV eax}, {XV ebx}, {fcomi st0, st1}, {setb cl}, {sete ch}, {setp dl}, {fucomip st0, st1}, {seta dh}, {setnp bl}
; Branches and SETcc on FCOMI's flags, each condition compiled code tests,
; after the popping and the plain forms (NaN and equal operands among them).
SEQ x87_fcomi_branch, {XV eax}, {XV ebx}, {xor ecx, ecx}, {fucomi st0, st1}, {jp .unordered}, {fcomi st0, st1}, {jbe .not_above}, {or ecx, 1}, {.not_above: fucomi st0, st1}, {jnz .differ}, {or ecx, 2}, {.differ: fcomi st0, st1}, {jb .below}, {or ecx, 4}, {.below: fucomip st0, st1}, {ja .above}, {or ecx, 8}, {.above: jmp .done}, {.unordered: fucomip st0, st1}, {jnp .done}, {or ecx, 16}, {.done: fld st0}, {fcomip st0, st1}, {sete dl}, {fld1}, {fucomi st0, st1}, {setnb dh}, {fucomip st0, st1}, {setp bl}, {fld1}, {fcomip st0, st1}, {setnbe bh}, {fld1}, {fucomip st0, st1}, {jnb .end}, {or ecx, 32}, {.end: fld st0}, {fucomip st0, st0}, {setz al}, {mov ah, 0}
SEQ x87_fcmov,        {XV eax}, {XV ebx}, {XV edx}, {fcmovb st0, st1}, {fcmovne st0, st2}, {fcmovbe st0, st1}, {fcmovu st0, st2}, {fcmovnb st0, st1}, {fcmove st0, st2}, {fcmovnbe st0, st1}, {fcmovnu st0, st2}
SEQ x87_control,      {fnstcw [ebp+0]}, {RC eax}, {fnstcw [ebp+2]}, {fninit}, {fnstcw [ebp+4]}, {STATUS}
SEQ x87_fninit,       {XV eax}, {XV ebx}, {fcom st1}, {fninit}, {STATUS}, {fldcw [xcw]}
SEQ x87_wrap,         {XV eax}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {fld st0}, {STATUS}, {mov edx, eax}, {fstp st0}, {fstp st0}, {fstp st0}, {fstp st0}, {fstp st0}, {fstp st0}, {fstp st0}, {fstp st0}, {fld1}, {fldz}, {STATUS}
SEQ x87_wrap_top,     {fld1}, {fstp st0}, {fld1}, {fstp st0}, {fld1}, {fld1}, {fstp st0}, {fstp st0}, {fld1}, {STATUS}
SEQ x87_no_state,     {XV eax}, {fwait}, {fnclex}, {fnop}, {ffree st3}
; The host's math functions may round differently from the processor's
; microcode: the test allows these sequences a few units in the last place.
SEQ x87_f2xm1_approx, {XS eax, 29}, {f2xm1}
SEQ x87_fyl2x_approx, {XV ebx}, {XS eax, 28}, {fabs}, {fyl2x}
SEQ x87_fcos_approx,  {XS eax, 28}, {fcos}, {STATUS}, {and ah, 0xFD}
; The stack's depth across blocks.  Paths that push and pop differently meet
; again at one depth (after FCOM, FNSTSW AX, SAHF and a branch on it); loops
; keep values on the stack across their back edge, with a branch inside;
; callees push and pop (one placed at the call, one with a branch of its
; own that stays a call), the paths meeting after the calls; a computed
; jump leaves with values on the stack; FXCH chains reorder it.  (The
; return addresses the calls leave below ESP and the jump's target are
; cleared: the two images differ there.)
SEQ x87_depth_branch, {XV eax}, {XV ebx}, {fcom st1}, {fnstsw ax}, {sahf}, {jb .less}, {fxch st1}, {fld st0}, {jmp .join}, {.less: fld1}, {fxch st2}, {.join: fstp qword [ebp+0]}, {fchs}, {mov al, 0}
SEQ x87_depth_branch2, {XV eax}, {XV ebx}, {fucomp st1}, {fnstsw ax}, {sahf}, {jp .nan}, {ja .above}, {fld st0}, {fabs}, {jmp .join}, {.above: fldz}, {jmp .join}, {.nan: fld1}, {.join: fxch st1}, {setb cl}, {sete ch}, {mov al, 0}
SEQ x87_depth_loop,   {XV eax}, {XV ebx}, {mov ecx, 4}, {.loop: fxch st1}, {fld st0}, {test ecx, 1}, {jz .even}, {fchs}, {fxch st1}, {.even: fstp qword [ebp+ecx*8]}, {dec ecx}, {jnz .loop}, {fxch st1}
SEQ x87_depth_loop2,  {XV eax}, {fld1}, {mov ecx, 3}, {.loop: fld st1}, {fadd st0, st1}, {fstp qword [ebp+ecx*8]}, {fxch st1}, {loop .loop}, {fstp qword [ebp+32]}
SEQ x87_depth_calls,  {jmp .go}, {.push: fld1}, {ret}, {.pop_add: test eax, eax}, {jns .plus}, {fchs}, {.plus: faddp st1, st0}, {ret}, {.go: XV eax}, {call .push}, {XV ebx}, {test ebx, 1}, {jz .other}, {call .pop_add}, {jmp .join}, {.other: fstp qword [ebp+0]}, {.join: fxch st1}, {call .push}, {mov dword [esp-4], 0}, {fstp qword [ebp+8]}
SEQ x87_depth_jump,   {XV eax}, {XV ebx}, {fld st1}, {cmp edx, 0x7FFFFFFF}, {je .inside}, {mov ecx, .inside}, {jmp ecx}, {.inside: fsubp st2, st0}, {fxch st1}, {mov ecx, 0}
SEQ x87_fxch_chain,   {XV eax}, {XV ebx}, {XV ecx}, {XV edx}, {fxch st3}, {fxch st1}, {fxch st2}, {fxch st3}, {fxch}, {fsubp st2, st0}, {fxch st2}, {fld st2}, {fxch st1}, {fstp st3}
; Paths that meet where one has pushed and popped registers and the other
; left them alone, one way after a call: the popped registers keep what was
; pushed on one path and what they held on the other, and the FNSAVE image
; shows both.
SEQ x87_join_popped,  {XV eax}, {test ebx, 1}, {jz .short}, {fld st0}, {fld st0}, {fmul st0, st1}, {faddp st1, st0}, {fstp qword [ebp+0]}, {jmp .join}, {.short: fst qword [ebp+8]}, {.join: fchs}
SEQ x87_join_popped_call, {jmp .go}, {.sub: test ecx, 1}, {jz .skip}, {fld1}, {fstp st0}, {.skip: ret}, {.go: XV eax}, {test ebx, 1}, {jz .called}, {fld st0}, {fsqrt}, {fld st0}, {fmul st0, st0}, {fstp qword [ebp+0]}, {fstp qword [ebp+8]}, {jmp .join}, {.called: call .sub}, {mov dword [esp-4], 0}, {.join: fld1}, {faddp st1, st0}
; FPTAN and FSINCOS push their second result only for an operand in range.
SEQ x87_fptan_approx, {XS eax, 28}, {fptan}, {STATUS}, {and ah, 0xFD}
SEQ x87_fsincos_approx, {XS eax, 28}, {fsincos}, {STATUS}, {and ah, 0xFD}
; Paths that meet at different depths (no compiler leaves such code, but the
; processor runs it): a push on one path only, and a loop that pushes at
; every round (at most five registers in use: the processor, which keeps
; tags, would report a fault past eight).
SEQ x87_depth_uneven, {XV eax}, {XV ecx}, {test eax, 1}, {jz .skip}, {fld1}, {.skip: fstp qword [ebp+0]}, {fstp qword [ebp+8]}, {STATUS}
SEQ x87_depth_growing, {XV eax}, {and ecx, 3}, {inc ecx}, {.loop: fld st0}, {fadd st0, st0}, {loop .loop}, {STATUS}
; The slots stored around calls in routines with a computed jump (through a
; bounded table, or a register): a slot written and popped before a call
; keeps its value in the FNSAVE image; a slot written on one path only
; before a call; callees that swap, change and push and pop registers; a
; loop with a call and a table jump inside; a register jump at a depth other
; than the routine's start.  (The calls' return addresses below ESP and the
; jump targets in ECX are cleared: the two images differ there.)
SEQ x87_slots_table_call, {jmp .go}, {.sub: test ecx, 1}, {jz .keep}, {fxch st1}, {.keep: fchs}, {fst qword [ebp+16]}, {ret}, {.go: XV eax}, {XV ebx}, {mov ecx, edx}, {and ecx, 3}, {cmp ecx, 2}, {ja .c3}, {jmp [x87_slots_table_call_targets + ecx*4]}, {.c0: fld1}, {fstp st0}, {call .sub}, {jmp .done}, {.c1: fld st1}, {fadd st0, st1}, {fstp qword [ebp+8]}, {call .sub}, {fld1}, {faddp st1, st0}, {jmp .done}, {.c2: fxch st1}, {call .sub}, {fsub st0, st1}, {jmp .done}, {.c3: fldz}, {call .sub}, {fstp qword [ebp+24]}, {.done: mov dword [esp-4], 0}
SEQ x87_slots_jump_call, {jmp .go}, {.sub: test ecx, 1}, {jz .skip}, {fld st0}, {fsqrt}, {fstp qword [ebp+0]}, {.skip: ret}, {.go: XV eax}, {test ebx, 1}, {jz .plain}, {fld1}, {fadd st0, st1}, {fstp qword [ebp+8]}, {.plain: mov ecx, edx}, {call .sub}, {fld st0}, {fld st0}, {fabs}, {cmp edx, 0x80000000}, {je .other}, {cmp edx, 0x7FFFFFFF}, {jne .jumping}, {call .sub}, {fstp qword [ebp+24]}, {jmp .inside}, {.jumping: mov ecx, .inside}, {test edx, 2}, {jz .jump}, {mov ecx, .other}, {.jump: jmp ecx}, {.inside: fst qword [ebp+16]}, {mov ecx, ebx}, {call .sub}, {fmul st0, st1}, {fstp qword [ebp+16]}, {jmp .end}, {.other: fst qword [ebp+24]}, {mov ecx, eax}, {call .sub}, {faddp st1, st0}, {.end: mov dword [esp-4], 0}, {mov ecx, 0}
SEQ x87_slots_loop_call, {jmp .go}, {.sub: test ecx, 2}, {jz .skip}, {fxch st1}, {.skip: fadd st0, st1}, {ret}, {.go: XV eax}, {XV ebx}, {mov esi, 3}, {.loop: fld st1}, {fmul st0, st0}, {fstp qword [ebp+esi*8]}, {mov ecx, esi}, {call .sub}, {mov ecx, edx}, {shr edx, 1}, {and ecx, 1}, {cmp ecx, 1}, {ja .next}, {jmp [x87_slots_loop_call_targets + ecx*4]}, {.t0: fchs}, {jmp .next}, {.t1: fld1}, {fstp st0}, {.next: dec esi}, {jnz .loop}, {mov dword [esp-4], 0}
; The x87 stack across calls: values the caller keeps on it while a callee
; that doesn't use it runs, a callee that pushes its result, and a loop of
; calls in which one way does x87 work and the other goes on to the code
; after the loop, which does.  The values are small integers, which double
; precision holds exactly as the processor does.  (Each callee has a
; branch, so that it stays a call.)
SEQ x87_across_calls, {jmp .go}, {.int: test ebx, 1}, {jz .i1}, {add edx, ebx}, {.i1: ret}, {.res: fld1}, {test eax, eax}, {jns .r1}, {fchs}, {.r1: fadd st0, st1}, {ret}, {.go: fld1}, {fld1}, {fadd st0, st0}, {call .int}, {fmul st0, st0}, {call .res}, {faddp st1, st0}, {mov ecx, 4}, {.loop: call .int}, {test ecx, 1}, {jz .skip}, {fadd st0, st1}, {.skip: dec ecx}, {jnz .loop}, {mov dword [esp-4], 0}, {fstp qword [ebp+0]}, {fadd st0, st0}

[section .rodata]
align 4
x87_slots_table_call_targets: dd seq_x87_slots_table_call.c0, seq_x87_slots_table_call.c1, seq_x87_slots_table_call.c2
x87_slots_loop_call_targets: dd seq_x87_slots_loop_call.t0, seq_x87_slots_loop_call.t1
[section .text]
