; General registers across calls.  Each callee has a branch of its own, so
; that it stays a call.  (The return addresses the calls leave below ESP are
; cleared, and so are the addresses of routines in registers: the two images
; differ there.)
%include "seq.inc"

; The caller keeps values in registers around callees that read some it
; set (ECX as an argument), write one on one way only (EDX), overwrite one
; (ECX), save one, use it and put it back (ESI), and write a part of one (DL).
SEQ call_keeps, {jmp .go}, {.f: add eax, ecx}, {test bl, 1}, {jz .f1}, {mov edx, eax}, {.f1: xor ecx, ecx}, {ret}, {.g: push esi}, {lea esi, [eax+edi]}, {test esi, esi}, {js .g1}, {mov dl, 7}, {.g1: mov [ebp+0x20], esi}, {pop esi}, {ret}, {.go: mov esi, eax}, {mov edi, edx}, {lea ecx, [ebx+3]}, {call .f}, {mov dword [esp-4], 0}, {add esi, eax}, {add edi, edx}, {add esi, ecx}, {mov edx, ebx}, {not edx}, {call .g}, {mov dword [esp-4], 0}, {add edi, edx}, {xor esi, eax}

; A callee that calls another and then jumps to it (a tail call of a
; routine of its own), which writes registers on every way and on one; the
; code after each call reads some of them and overwrites others.
SEQ call_nested, {jmp .go}, {.h: mov ebx, eax}, {call .k}, {mov dword [esp-4], 0}, {add eax, ebx}, {test ecx, ecx}, {jz .k}, {ret}, {.k: lea eax, [ebx+ebx*2]}, {mov esi, eax}, {cmp eax, ecx}, {jb .k1}, {mov edx, esi}, {.k1: ret}, {.go: mov edi, ecx}, {call .h}, {mov dword [esp-4], 0}, {add edi, eax}, {xor esi, esi}, {call .k}, {mov dword [esp-4], 0}, {add edi, esi}, {mov ebx, 0}

; A register the caller sets and overwrites after the call, which a callee
; of the callee reads; and one that a callee reads through a computed call.
SEQ call_through, {jmp .go}, {.f: test eax, eax}, {jz .f1}, {call .g}, {mov dword [esp-4], 0}, {.f1: ret}, {.g: mov eax, ecx}, {test edx, edx}, {jns .g1}, {neg eax}, {.g1: ret}, {.go: lea ecx, [ebx+5]}, {or eax, 1}, {call .f}, {mov dword [esp-4], 0}, {mov ebx, eax}, {lea ecx, [esi+edi]}, {lea edx, [esi+1]}, {mov edi, .g}, {call edi}, {mov dword [esp-4], 0}, {xor edi, edi}, {xor ecx, ecx}

; What the code after a call reads and what it doesn't: a callee's carry,
; which the caller adds in, and a register the callee overwrites that the
; caller never reads; a callee's result the caller doesn't read on one of
; two ways that meet again, where the other way changes the same register;
; a loop whose callee overwrites a register that the code after the call
; writes before reading it.  (Each callee has a branch, so that it stays a
; call.)
SEQ call_reads_few, {jmp .go}, {.f: cmp eax, ebx}, {mov edx, 0x55}, {jnz .f1}, {nop}, {.f1: ret}, {.g: lea edi, [esi+ecx]}, {test edi, edi}, {jns .g1}, {not edi}, {.g1: ret}, {.go: mov edx, eax}, {xor edi, ebx}, {call .f}, {mov dword [esp-4], 0}, {adc esi, 0}, {test ecx, 1}, {jz .other}, {call .g}, {mov dword [esp-4], 0}, {jmp .join}, {.other: add edi, 3}, {.join: mov ecx, 3}, {.loop: call .g}, {mov dword [esp-4], 0}, {mov edi, ecx}, {add edi, eax}, {add ebx, edi}, {dec ecx}, {jnz .loop}

; A callee that reads only its arguments on the stack, called where every
; register was just changed; and a computed call, after which the caller
; reads two registers and the flags the callee left.
SEQ call_entry_reads, {jmp .go}, {.f: mov eax, [esp+4]}, {add eax, [esp+8]}, {jnc .f1}, {nop}, {.f1: ret}, {.go: lea ecx, [eax+1]}, {lea edx, [ebx+2]}, {xor esi, ecx}, {xor edi, edx}, {push esi}, {push edi}, {call .f}, {mov dword [esp-4], 0}, {add esp, 8}, {mov ecx, .f}, {push eax}, {push ebx}, {call ecx}, {mov dword [esp-4], 0}, {add esp, 8}, {xor ecx, ecx}, {sbb edx, eax}, {setc bl}

; Frames made and dropped by ADD and SUB of ESP around pushes, calls, pops
; and returns (one step of ESP for each run), and an ADD of ESP whose carry
; the code after it reads.
SEQ call_stack_steps, {jmp .go}, {.f: push ebx}, {sub esp, 8}, {mov ebx, [esp+16]}, {mov [esp+4], ebx}, {add ebx, [esp+4]}, {jnc .f1}, {inc ebx}, {.f1: mov eax, ebx}, {add esp, 8}, {pop ebx}, {ret}, {.go: sub esp, 12}, {push ecx}, {call .f}, {mov dword [esp-4], 0}, {add esp, 16}, {sub esp, 4}, {push edx}, {push 7}, {call .f}, {mov dword [esp-4], 0}, {add esp, 12}, {adc esi, eax}

; Routines that end by jumping to a short routine (a tail call, which runs
; the short routine in place): the code after the call reads the carry and
; the registers the short routine writes, which the jump itself needn't
; have stored, and a register the jumping routine set on one way; one short
; routine returns with RET 4 and reads its argument (the return address
; then lies 8 below ESP).
SEQ call_tail_short, {jmp .go}, {.t: add eax, ecx}, {mov [ebp+0x24], eax}, {lea edx, [eax+ebx]}, {ret}, {.u: mov eax, [esp+4]}, {sub eax, esi}, {ret 4}, {.h: test ebx, 1}, {jz .h1}, {mov esi, eax}, {.h1: xor edi, ecx}, {jmp .t}, {.k: cmp eax, edx}, {jb .k1}, {inc ecx}, {.k1: push ecx}, {push edi}, {call .u}, {mov dword [esp-8], 0}, {pop ecx}, {jmp .u}, {.go: call .t}, {mov dword [esp-4], 0}, {call .h}, {mov dword [esp-4], 0}, {adc esi, 0}, {add edi, edx}, {setc bl}, {add edi, eax}, {push ebx}, {call .k}, {mov dword [esp-8], 0}, {sbb edx, eax}, {add esi, ecx}

; Translated with wrong register summaries too (oracle_sequences_claims),
; where the first three must differ from the processor: a callee said to
; read only ESP reads ECX, which the caller set and overwrites after the
; call; one said to overwrite EDX on every way writes it on one way only;
; one said to return only ESP to its callers writes ECX, which its caller
; reads.  The fourth, said to leave EBX alone though it overwrites it, runs
; as the processor does: the code after the call reads EBX, which is loaded
; again after it (or kept in its host register, as EBP, ESI and EDI are,
; which a return then gives back without a summary's say).
SEQ claim_reads, {jmp .go}, {.f: test ecx, ecx}, {jz .f1}, {mov eax, ecx}, {.f1: ret}, {.go: lea ecx, [ebx+1]}, {call .f}, {mov dword [esp-4], 0}, {xor ecx, ecx}
SEQ claim_kills, {jmp .go}, {.f: test eax, eax}, {jz .f1}, {mov edx, eax}, {.f1: ret}, {.go: lea edx, [ebx+1]}, {call .f}, {mov dword [esp-4], 0}, {add edx, 1}
SEQ claim_returns, {jmp .go}, {.f: lea ecx, [eax+7]}, {test eax, eax}, {jz .f1}, {nop}, {.f1: ret}, {.go: call .f}, {mov dword [esp-4], 0}, {add ecx, 1}
SEQ claim_untouched, {jmp .go}, {.f: mov ebx, eax}, {test eax, eax}, {jz .f1}, {nop}, {.f1: ret}, {.go: lea ebx, [ecx+1]}, {call .f}, {mov dword [esp-4], 0}, {add ebx, 1}

; The three routines the table sequences reach through a table at
; [ebp+0x40] (four rows); TABLE_FILL calls each directly once, which makes it
; an entry, and fills the table; TABLE_CLEAR clears the table and the
; registers that held routine addresses, and returns.
%macro TABLE_TARGETS 0
.f0: add eax, 3
    ret
.f1: lea eax, [eax+eax*4]
    ret
.f2: xor eax, ebx
    sub edx, eax
    ret
%endmacro
%macro TABLE_FILL 0
    call .f0
    mov dword [esp-4], 0
    call .f1
    mov dword [esp-4], 0
    call .f2
    mov dword [esp-4], 0
    mov esi, .f0
    mov [ebp+0x40], esi
    mov esi, .f1
    mov [ebp+0x44], esi
    mov esi, .f2
    mov [ebp+0x48], esi
    mov esi, .f1
    mov [ebp+0x4c], esi
%endmacro
%macro TABLE_CLEAR 0
    mov dword [ebp+0x40], 0
    mov dword [ebp+0x44], 0
    mov dword [ebp+0x48], 0
    mov dword [ebp+0x4c], 0
    xor esi, esi
    xor edi, edi
    ret
%endmacro

; Computed calls through a table in memory and through a register, in a
; loop: the same call sites meet a different routine each round and the
; same one again, so that each site's targets change under it.  (The table
; holds routine addresses, which differ between the images: it is cleared.
; Each routine is called directly first, which makes it an entry.)
SEQ_FUNCTION call_table
    jmp .go
    TABLE_TARGETS
.go:
    TABLE_FILL
    mov ecx, 9
.loop:
    mov edi, ecx
    and edi, 3
    call [ebp+0x40+edi*4]
    mov dword [esp-4], 0
    mov esi, [ebp+0x48]
    test ecx, 1
    jz .odd
    mov esi, [ebp+0x40]
.odd:
    call esi
    mov dword [esp-4], 0
    add ebx, eax
    dec ecx
    jnz .loop
    TABLE_CLEAR

; Tail jumps through a table in memory and through a register, in a loop:
; two routines of their own leave by a computed jump to one of three
; routines, which return to their callers.  The same jumps meet a different
; routine each round, and the table's rows move round each round, so that
; a row names another routine than it did.  (Each jumping routine has a
; branch, so that it is cut into parts where routines are; the table and the
; registers that held routine addresses are cleared at the end.)
SEQ_FUNCTION jump_table
    jmp .go
    TABLE_TARGETS
.m: mov edi, ecx
    and edi, 3
    test ecx, 4
    jz .m1
    add edx, ecx
.m1: jmp [ebp+0x40+edi*4]
.r: mov esi, [ebp+0x48]
    test ecx, 1
    jz .r1
    mov esi, [ebp+0x40]
.r1: jmp esi
.go:
    TABLE_FILL
    mov ecx, 11
.loop:
    call .m
    mov dword [esp-4], 0
    call .r
    mov dword [esp-4], 0
    add ebx, eax
    mov esi, [ebp+0x40]
    mov edi, [ebp+0x44]
    mov [ebp+0x40], edi
    mov edi, [ebp+0x48]
    mov [ebp+0x44], edi
    mov edi, [ebp+0x4c]
    mov [ebp+0x48], edi
    mov [ebp+0x4c], esi
    dec ecx
    jnz .loop
    TABLE_CLEAR
