; The machine-level half of the Glide test program: its entry, the DOS
; interrupt helper, the call of a Glide slot with a run of arguments, and the
; call gate with its table of names.

%include "glide_gate.inc"

extern glide_main
global _start, int21, call_slot

section .text

; DOS/4GW hands over with ES = the program segment prefix and DS flat.
_start:
    mov ax, ds
    mov es, ax
    call glide_main
    mov ah, 0x4C
    int 0x21
.never:
    jmp .never

; int21(struct regs*): loads EAX, EBX, ECX, EDX from the record, runs the
; interrupt, stores them back and the carry flag after them.
int21:
    push ebp
    push ebx
    mov ebp, [esp + 12]
    mov eax, [ebp + 0]
    mov ebx, [ebp + 4]
    mov ecx, [ebp + 8]
    mov edx, [ebp + 12]
    int 0x21
    mov [ebp + 0], eax
    mov [ebp + 4], ebx
    mov [ebp + 8], ecx
    mov [ebp + 12], edx
    setc al
    movzx eax, al
    mov [ebp + 16], eax
    pop ebx
    pop ebp
    ret

; call_slot(slot, count, args): pushes the count arguments last first and
; calls the slot as the game calls a Glide function (stdcall: the callee
; removes them); gives EAX.
call_slot:
    push ebp
    mov ebp, esp
    push esi
    mov ecx, [ebp + 12]
    mov esi, [ebp + 16]
.push:
    test ecx, ecx
    jz .call
    push dword [esi + ecx * 4 - 4]
    dec ecx
    jmp .push
.call:
    call [ebp + 8]
    lea esp, [ebp - 4]
    pop esi
    pop ebp
    ret
