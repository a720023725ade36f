; Entering code: jump tables too wide for a table of label addresses, a body
; entered at each of its entries, and longjmps back to the instruction after
; a setjmp's call, out of several frames.
%include "seq.inc"
%include "../jump_buffer.inc"

; A switch of 256 cases, each its own target: the table spans about 4 KB of
; code.  The index is the low byte of EAX.
SEQ_FUNCTION table_dense
    movzx ecx, al
    cmp ecx, 255
    ja .out
    jmp [.table + ecx*4]
%assign i 0
%rep 256
.c%[i]:
    add ebx, i * 0x01000193 + 7
    xor edx, (i * 0x9E3779B1) & 0xFFFFFFFF
    jmp .out
%assign i i+1
%endrep
.out:
    ret
[section .rodata]
.table:
%assign i 0
%rep 256
    dd .c%[i]
%assign i i+1
%endrep
[section .text]

; A switch of 240 entries over 220 cases padded apart (about 6 KB of code),
; in another order than the cases, with every twelfth entry the default.
SEQ_FUNCTION table_sparse
    mov ecx, eax
    shr ecx, 3
    and ecx, 0xFF
    cmp ecx, 239
    ja .out
    jmp [.table + ecx*4]
%assign i 0
%rep 220
.c%[i]:
    sub esi, i * 7 + 3
    times 12 nop
    xor edi, (i * 0x85EBCA6B) & 0xFFFFFFFF
    jmp .out
%assign i i+1
%endrep
.out:
    add eax, ecx
    ret
[section .rodata]
.table:
%assign j 0
%assign k 0
%rep 240
%if j % 12 == 11
    dd .out
%else
%assign t (k * 37) % 220
    dd .c%[t]
%assign k k+1
%endif
%assign j j+1
%endrep
[section .text]

; An interpreter's loop: each round takes three bits of EDI and jumps
; through a table to its handler, which adds, calls a helper that changes
; registers, does x87 work on two small integers it pushed first or calls a
; helper that does, compares, or copies a register; every handler goes back
; to the loop's head.  In the translation cut into parts the handlers lie
; in parts of their own.
SEQ_FUNCTION interpreter
    fld1
    fld1
    mov ecx, 12
    mov edi, eax
.next:
    mov eax, edi
    shr edi, 3
    and eax, 7
    jmp [.ops + eax*4]
.op0:
    add ebx, edi
    jmp .step
.op1:
    call .helper
    jmp .step
.op2:
    fld st1
    faddp st1, st0
    jmp .step
.op3:
    fxch st1
    jmp .step
.op4:
    call .x87_helper
    jmp .step
.op5:
    xor esi, ebx
    cmp esi, edx
    adc ebx, 0
    jmp .step
.op6:
    fld st0
    fmul st0, st0
    fstp qword [ebp + ecx*8]
    jmp .step
.op7:
    mov edx, ecx
.step:
    dec ecx
    jnz .next
    mov dword [esp-4], 0
    ret
.helper:
    lea edx, [esi + ebx]
    test edx, 1
    jz .even
    rol esi, 5
.even:
    ret
.x87_helper:
    fld1
    test ecx, 2
    jz .keep
    fadd st0, st0
.keep:
    fsubp st1, st0
    ret
[section .rodata]
.ops:
    dd .op0, .op1, .op2, .op3, .op4, .op5, .op6, .op7
[section .text]

; Four routines that share code, each entered at its own entry: the first
; jumps into the third's middle, the second to the third's entry, the fourth
; runs a loop and ends in the third's last block.
SEQ_FUNCTION body_a
    add eax, ebx
    jmp seq_body_c.middle
SEQ_FUNCTION body_b
    xor eax, 0x5A5A
    jmp seq_body_c
SEQ_FUNCTION body_c
    sub eax, ecx
.middle:
    add edx, eax
    test ebx, 1
    jz .even
    xor esi, edx
.even:
    ret
SEQ_FUNCTION body_d
    mov ecx, edx
    and ecx, 7
    inc ecx
.loop:
    add esi, ecx
    dec ecx
    jnz .loop
    jmp seq_body_c.even

JUMP_BUFFER_CALLS lj

; Three frames between the setjmp and the longjmp (ECX the buffer): none of
; them goes on after its call, and what they did to EDI, EBP and the stack
; is undone.
lj_g:
    push ebp
    mov ebp, esp
    add edi, 0x11
    push ecx
    call lj_h
    add esp, 4
    or edi, 0x40000000
    pop ebp
    ret
lj_h:
    add edi, edi
    mov ecx, [esp + 4]
    call lj_k
    xor edi, 0x1234
    ret
lj_k:
    mov eax, edi
    and eax, 0xFF
    push eax
    push ecx
    call lj_longjmp
    add edi, 1
    add esp, 8
    ret

; The return addresses that calls left below ESP, and the buffer's, differ
; between the two images: cleared.
%macro CLEAR_BELOW_ESP 0
    mov ecx, 32
%%clear:
    mov dword [esp + ecx*4 - 132], 0
    dec ecx
    jnz %%clear
%endmacro

SEQ_FUNCTION longjmp_three
    sub esp, 24
    push esp
    call lj_setjmp
    add esp, 4
    test eax, eax
    jnz .back
    add esi, 0x100
    mov ecx, esp
    call lj_g
    mov ebx, 0xDEAD
    jmp .done
.back:
    lea eax, [eax + ebx]
    add edx, esi
.done:
    add esp, 24
    CLEAR_BELOW_ESP
    ret

; The same from one frame, where the setjmp's caller is one of two routines
; that share code: the other enters it past its first instruction.
SEQ_FUNCTION longjmp_body
    inc esi
    jmp seq_longjmp_shared.go
SEQ_FUNCTION longjmp_shared
    dec esi
.go:
    sub esp, 24
    push esp
    call lj_setjmp
    add esp, 4
    test eax, eax
    jnz .back
    mov ecx, esp
    call lj_k
    mov ebx, 1
.back:
    add eax, esi
    add esp, 24
    CLEAR_BELOW_ESP
    ret

; The instruction after the setjmp's call is a label too (of a jump that
; never goes), which the split translation makes the first of a part.
SEQ_FUNCTION longjmp_label
    sub esp, 24
%rep 12
    add edx, ecx
    xor ecx, 0x3C3C
%endrep
    push esp
    call lj_setjmp
.after:
    add esp, 4
    test eax, eax
    jnz .back
    mov ecx, esp
    add edi, 3
    call lj_g
    mov ebx, 2
.back:
    add eax, edi
    test esp, 3
    jnz .after
    add esp, 24
    CLEAR_BELOW_ESP
    ret
