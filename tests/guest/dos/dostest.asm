; The machine-level half of the DOS test program: its entry, one helper per
; software interrupt, a byte read through any selector, and the interrupt
; handlers it installs (timer, keyboard, mouse).

bits 32

extern dos_main

global _start
global int10, int1a, int21, int31, int33
global seg_byte
global timer_handler, keyboard_handler, mouse_handler
global psp_selector, timer_ticks, key_count, key_log, mouse_count, mouse_log

%include "int_helper.inc"

section .text

; DOS/4GW hands over with ES = the program segment prefix and DS flat.
_start:
    mov [psp_selector], es
    mov ax, ds
    mov es, ax
    call dos_main
    mov ah, 0x4C
    int 0x21
.never:
    jmp .never

INT_HELPER int10, 0x10
INT_HELPER int1a, 0x1A
INT_HELPER int21, 0x21
INT_HELPER int31, 0x31
INT_HELPER int33, 0x33

; seg_byte(selector, offset): the byte at selector:offset, read through GS.
seg_byte:
    mov eax, [esp + 4]
    mov gs, ax
    mov ecx, [esp + 8]
    movzx eax, byte [gs:ecx]
    ret

; INT 8: counts, and acknowledges the interrupt controller.
timer_handler:
    push eax
    inc dword [timer_ticks]
    mov al, 0x20
    out 0x20, al
    pop eax
    iretd

; INT 9: keeps every byte the keyboard controller latched.
keyboard_handler:
    push eax
    push ebx
    in al, 0x60
    mov ebx, [key_count]
    cmp ebx, 32
    jae .full
    mov [key_log + ebx], al
    inc dword [key_count]
.full:
    mov al, 0x20
    out 0x20, al
    pop ebx
    pop eax
    iretd

; The INT 33h user handler, a far procedure: AX events, BX buttons, CX x,
; DX y; keeps each call.
mouse_handler:
    push esi
    mov esi, [mouse_count]
    cmp esi, 16
    jae .full
    shl esi, 4
    mov [mouse_log + esi], eax
    mov [mouse_log + esi + 4], ebx
    mov [mouse_log + esi + 8], ecx
    mov [mouse_log + esi + 12], edx
    inc dword [mouse_count]
.full:
    pop esi
    retf

section .data
psp_selector: dd 0
timer_ticks: dd 0
key_count: dd 0
mouse_count: dd 0

section .bss
key_log: resb 32
mouse_log: resb 16 * 16
