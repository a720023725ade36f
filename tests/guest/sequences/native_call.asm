; Runs one instruction sequence natively from a given state and captures the
; state it leaves: void seq_run_native(struct seq_state* s, void (*seq)(void)).
; The sequence runs on the state's own ESP; the state is captured without
; touching that stack, so its memory is what the sequence left.
bits 32
global seq_run_native
global seq_return_point

section .bss
saved_state: resd 1
saved_esp: resd 1
target: resd 1
out_eax: resd 1
out_esp: resd 1
private_stack: resb 256
private_top:

section .text
seq_run_native:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, [esp + 20]
    mov ecx, [esp + 24]
    mov [saved_state], eax
    mov [saved_esp], esp
    mov [target], ecx
    mov esp, [eax + 16]
    push dword seq_return_point
    ; the flags go in through the private stack, so the sequence's own stack
    ; holds only the return address
    mov [out_esp], esp
    mov esp, private_top
    push dword [eax + 32]
    popfd
    mov esp, [out_esp]
    mov ecx, [eax + 4]
    mov edx, [eax + 8]
    mov ebx, [eax + 12]
    mov ebp, [eax + 20]
    mov esi, [eax + 24]
    mov edi, [eax + 28]
    mov eax, [eax + 0]
    jmp [target]
seq_return_point:
    mov [out_eax], eax
    mov [out_esp], esp
    mov esp, private_top
    pushfd
    cld
    mov eax, [saved_state]
    pop dword [eax + 32]
    mov [eax + 4], ecx
    mov [eax + 8], edx
    mov [eax + 12], ebx
    mov [eax + 20], ebp
    mov [eax + 24], esi
    mov [eax + 28], edi
    mov ecx, [out_eax]
    mov [eax + 0], ecx
    mov ecx, [out_esp]
    mov [eax + 16], ecx
    mov esp, [saved_esp]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
