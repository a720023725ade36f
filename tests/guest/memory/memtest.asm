; The memory test program: touches a thousand 64 KiB blocks scattered over
; the upper half of the guest's space and then the last byte below 4 GiB,
; between two calls of the runner's own routines, which look at what guest
; memory is committed before and after.

bits 32

global _start

REPORT_BEFORE equ 0x00F00000  ; the runner's routines (main.cpp)
REPORT_AFTER equ 0x00F00010
BLOCKS equ 1000

section .text

; DOS/4GW hands over with ES = the program segment prefix and DS flat.
_start:
    mov ax, ds
    mov es, ax
    ; The list of blocks is written first, so that filling it in later
    ; commits nothing of its own.
    mov edi, touched
    mov ecx, BLOCKS + 1
    xor eax, eax
    rep stosd
    mov eax, REPORT_BEFORE
    call eax
    ; Block i is 0x8000 + (i * 28657 mod 0x7000), distinct for every i below
    ; 0x7000; it is written at offset i * 37 mod 64 KiB.
    xor esi, esi
.next:
    mov eax, esi
    imul eax, eax, 28657
    xor edx, edx
    mov ebx, 0x7000
    div ebx
    add edx, 0x8000
    mov [touched + esi * 4], edx
    shl edx, 16
    mov eax, esi
    imul eax, eax, 37
    and eax, 0xFFFF
    or edx, eax
    mov byte [edx], 0x5A
    inc esi
    cmp esi, BLOCKS
    jb .next
    mov byte [0xFFFFFFFF], 0xA5
    mov dword [touched + BLOCKS * 4], 0xFFFF
    mov ebx, touched
    mov ecx, BLOCKS + 1
    mov eax, REPORT_AFTER
    call eax
    mov ax, 0x4C00
    int 0x21
.never:
    jmp .never

section .bss

touched:
    resd BLOCKS + 1
