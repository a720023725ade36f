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

; Translated with wrong register summaries too (oracle_sequences_claims),
; where the first three must differ from the processor: a callee said to
; read only ESP reads ECX, which the caller set and overwrites after the
; call; one said to overwrite EDX on every way writes it on one way only;
; one said to return only ESP to its callers writes ESI, which its caller
; reads.  The fourth, said to leave EBX alone though it overwrites it, runs
; as the processor does: every register is loaded after a call.
SEQ claim_reads, {jmp .go}, {.f: test ecx, ecx}, {jz .f1}, {mov eax, ecx}, {.f1: ret}, {.go: lea ecx, [ebx+1]}, {call .f}, {mov dword [esp-4], 0}, {xor ecx, ecx}
SEQ claim_kills, {jmp .go}, {.f: test eax, eax}, {jz .f1}, {mov edx, eax}, {.f1: ret}, {.go: lea edx, [ebx+1]}, {call .f}, {mov dword [esp-4], 0}, {add edx, 1}
SEQ claim_returns, {jmp .go}, {.f: lea esi, [eax+7]}, {test eax, eax}, {jz .f1}, {nop}, {.f1: ret}, {.go: call .f}, {mov dword [esp-4], 0}, {add esi, 1}
SEQ claim_untouched, {jmp .go}, {.f: mov ebx, eax}, {test eax, eax}, {jz .f1}, {nop}, {.f1: ret}, {.go: lea ebx, [ecx+1]}, {call .f}, {mov dword [esp-4], 0}, {add ebx, 1}
