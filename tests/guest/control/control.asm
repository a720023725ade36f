; Control-flow shapes for the translator's tests: returns past the caller,
; RET n, a body with two entries, a jump table, computed jumps, a wait loop,
; jumps between two routines, a flag a callee reads, a left-out instruction,
; a loop of longjmps out of nested calls.
bits 32
%include "../jump_buffer.inc"

section .bss
global wait_flag:data
wait_flag: resb 4
jump_buffer: resd 6

section .rodata
switch_table: dd ctl_switch.c0, ctl_switch.c1, ctl_switch.c2, ctl_switch.c3

section .text

; outer -> middle -> inner; inner drops its own return address and returns
; to outer, past middle.
global ctl_outer:function
ctl_outer:
    mov eax, 1
    call ctl_middle
    add eax, 100
    ret
ctl_middle:
    call ctl_inner
    mov eax, 999
    ret
ctl_inner:
    add esp, 4
    add eax, 10
    ret

global ctl_ret12:function
ctl_ret12:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    add eax, [esp + 12]
    ret 12

; The same sum, left in EBX, EBP, ESI and EDI too: the registers that
; generated code keeps in host registers the host's code saves.
global ctl_ret12_kept:function
ctl_ret12_kept:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    add eax, [esp + 12]
    mov ebx, eax
    mov ebp, eax
    mov esi, eax
    mov edi, eax
    ret 12

; Two entries sharing code: a jumps into the middle of b and to b's entry.
global ctl_shared_a:function
ctl_shared_a:
    xor eax, eax
    test ebx, ebx
    jnz ctl_shared_b.loop
    jmp ctl_shared_b
global ctl_shared_b:function
ctl_shared_b:
    mov ecx, 3
.loop:
    inc eax
    dec ecx
    jnz .loop
    ret

global ctl_call_b:function
ctl_call_b:
    xor eax, eax
    call ctl_shared_b
    ret

; A switch through a table bounded by its compare.
global ctl_switch:function
ctl_switch:
    cmp eax, 3
    ja .default
    jmp [switch_table + eax * 4]
.c0:
    mov ebx, 10
    ret
.c1:
    mov ebx, 11
    ret
.c2:
    mov ebx, 12
    ret
.c3:
    mov ebx, 13
    ret
.default:
    mov ebx, -1
    ret

global ctl_jump_eax:function
ctl_jump_eax:
    jmp eax

global ctl_call_eax:function
ctl_call_eax:
    call eax
    add ebx, 1
    ret

; Waits until another party sets wait_flag.
global ctl_wait:function
ctl_wait:
    cmp byte [wait_flag], 0
    je ctl_wait
    ret

; ECX times between two routines, by direct jumps and by computed ones.
global ctl_ping:function
ctl_ping:
    dec ecx
    jz .done
    jmp ctl_pong
.done:
    ret
global ctl_pong:function
ctl_pong:
    jmp ctl_ping

global ctl_cping:function
ctl_cping:
    dec ecx
    jz .done
    mov eax, ctl_cpong
    jmp eax
.done:
    ret
global ctl_cpong:function
ctl_cpong:
    mov eax, ctl_cping
    jmp eax

; A computed jump out of the routine to the address in EAX, on either of two
; ways (so that the routine is cut into parts where routines are).
global ctl_leave:function
ctl_leave:
    test ebx, ebx
    jz .plain
    inc edx
.plain:
    jmp eax

; The carry set before the call is overwritten after it, but the callee
; reads it first.
global ctl_flag_caller:function
ctl_flag_caller:
    stc
    call ctl_flag_callee
    clc
    ret
ctl_flag_callee:
    jc .set
    mov eax, 0
    ret
.set:
    mov eax, 1
    ret

global ctl_mmx:function
ctl_mmx:
    mov eax, 5
    movq mm0, [ebp]
    ret

global ctl_invalid:function
ctl_invalid:
    mov eax, 6
    db 0xFE, 0xF8
    ret

; DS: routines that load DS are translated for any DS and check DS before
; control passes to code translated for a flat DS.  Import slot 0 stands for
; the selector table: the test's handler gives DS the base it chooses.
section .rodata
ds_hook: dd 0xF0000000
section .text

global ctl_ds_call:function
ctl_ds_call:
    mov ds, ax
    call [ds_hook]
    mov ecx, [0x20]          ; DS base + 0x20
    mov edx, [ebp + 0x20]    ; SS: no base
global ctl_ds_call_site:data
ctl_ds_call_site:
    call ctl_ds_flat
    ret

global ctl_ds_flat:function
ctl_ds_flat:
    mov esi, [0x24]
    ret

global ctl_ds_jump:function
ctl_ds_jump:
    mov ds, ax
    call [ds_hook]
    jmp ebx

; Falls into the next routine, which is translated for any DS because of it
; and checks DS at its return.
global ctl_ds_fall:function
ctl_ds_fall:
    mov ds, ax
    call [ds_hook]
    mov ecx, 1
global ctl_ds_fallen:function
ctl_ds_fallen:
    mov esi, [0x24]
global ctl_ds_fallen_ret:data
ctl_ds_fallen_ret:
    ret

; A routine whose translation a hand-written one replaces, and a caller.
global ctl_replaced:function
ctl_replaced:
    mov eax, 1
    ret

global ctl_calls_replaced:function
ctl_calls_replaced:
    call ctl_replaced
    add eax, 10
    ret

; A short callee, placed inline at its call sites: each call still counts an
; entry of it.
global ctl_calls_small:function
ctl_calls_small:
    call ctl_small
    call ctl_small
    ret
global ctl_small:function
ctl_small:
    add eax, 5
    ret

; The x87 stack has no tags: a ninth push overwrites the oldest register, and
; a popped value stays in its register, as ST(7), until something overwrites
; it.  (The processor would report stack faults here.)
global ctl_x87_nine_pushes:function
ctl_x87_nine_pushes:
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fldz
    ret

global ctl_x87_popped_stays:function
ctl_x87_popped_stays:
    fldz
    fld1
    fstp st0
    fld st7
    ret

; A computed jump the translator can't follow, after code that changed
; registers, the carry and the x87 stack: to a label of its own routine
; (EBX 0) or to another routine (EBX its address).  Both targets read all
; three.
section .rodata
ctl_five: dd 5
section .bss
global ctl_jump_result:data
ctl_jump_result: resd 1
section .text
global ctl_jump_unknown:function
ctl_jump_unknown:
    fild dword [ctl_five]
    add ecx, 1
    cmp edx, 0x7FFFFFFF
    je .inside              ; not taken: makes .inside a label of the routine
    mov eax, .inside
    test ebx, ebx
    jz .go
    mov eax, ebx
.go:
    stc
    jmp eax
.inside:
    adc ecx, 0
    fistp dword [ctl_jump_result]
    mov eax, ecx
    ret
global ctl_jump_target:function
ctl_jump_target:
    adc ecx, 0
    fistp dword [ctl_jump_result]
    lea eax, [ecx + 1000]
    ret

; A loop of three blocks, which the translation cut into parts
; (oracle_control_parts) puts in parts of their own: every round crosses
; from part to part, ECX rounds.
global ctl_part_loop:function
ctl_part_loop:
    xor eax, eax
.top:
    add eax, 3
    test ecx, 1
    jz .even
    add eax, 5
.even:
    dec ecx
    jnz .top
    ret

; A loop around a setjmp: each of ECX rounds calls three deep with the round
; left, and the innermost goes back to the loop by longjmp with that round's
; value, (round & 7) + 1, which EAX adds up.  The loop's routine never
; returns between rounds.
global ctl_jmp_loop:function
ctl_jmp_loop:
    push ebx
    push esi
    xor esi, esi
    mov ebx, ecx
.round:
    push jump_buffer
    call ctl_setjmp
    add esp, 4
    test eax, eax
    jnz .back
    push ebx
    call ctl_jmp_first
    add esp, 4
    mov esi, 0xBAD
    jmp .done
.back:
    add esi, eax
    dec ebx
    jnz .round
.done:
    mov eax, esi
    pop esi
    pop ebx
    ret
ctl_jmp_first:
    push dword [esp + 4]
    call ctl_jmp_second
    add esp, 4
    mov dword [wait_flag], 0xBAD
    ret
ctl_jmp_second:
    push dword [esp + 4]
    call ctl_jmp_third
    add esp, 4
    mov dword [wait_flag], 0xBAD
    ret
ctl_jmp_third:
    mov eax, [esp + 4]
    and eax, 7
    inc eax
    push eax
    push jump_buffer
    call ctl_longjmp
    mov dword [wait_flag], 0xBAD
    ret
JUMP_BUFFER_CALLS ctl

; ECX bytes from ESI to EDI by a copy loop (MOVSB; CMP; JNZ), then back
; from EDI's block to EDX's by an index loop down to 0 (MOVZX; MOV; SUB; JAE).
global ctl_copy_loops:function
ctl_copy_loops:
    push ebx
    lea eax, [edi+ecx]
    mov ebx, edi
.move:
    movsb
    cmp eax, edi
    jnz .move
    lea eax, [ecx-1]
.back:
    movzx ecx, byte [ebx+eax]
    mov [edx+eax], cl
    sub eax, 1
    jae .back
    pop ebx
    ret

; A run of pushes and pops that crosses address 0 when called with ESP just
; above it: the pushed values land at the top of the address space.
global ctl_stack_run_wrap:function
ctl_stack_run_wrap:
    push eax
    push ebx
    push 0x5A5A5A5A
    push ecx
    mov edi, esp
    pop edx
    pop esi
    pop ecx
    pop ebx
    ret
