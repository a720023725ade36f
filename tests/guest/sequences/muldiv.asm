; Multiplication in every form, and division from the shapes compiled code
; gives it (a divisor that can't fault).
%include "seq.inc"

SEQ mul32,      {mul ebx}
SEQ mul16,      {mul bx}
SEQ mul8,       {mul bl}
SEQ imul1_32,   {imul ebx}
SEQ imul1_16,   {imul bx}
SEQ imul1_8,    {imul bl}
SEQ imul2_32,   {imul eax, ebx}
SEQ imul2_16,   {imul ax, bx}
SEQ imul3_32,   {imul ecx, ebx, -2}
SEQ imul3_imm32, {imul ecx, eax, 0x10001}
SEQ imul3_16,   {imul dx, si, 0x4001}
SEQ imul_mem,   {imul eax, [ebp+4]}, {mul dword [ebp+8]}
SEQ div32,      {xor edx, edx}, {or ebx, 1}, {div ebx}
SEQ div32_wide, {or ebx, 0x80000000}, {mov edx, ecx}, {and edx, 0x7FFFFFFF}, {div ebx}
SEQ idiv32,     {cdq}, {and ebx, 0x7FFF}, {or ebx, 2}, {idiv ebx}
SEQ idiv32_neg, {mov edx, eax}, {sar edx, 31}, {and ebx, 0xFFFFFFFE}, {or ebx, 0x80000002}, {idiv ebx}
SEQ div16,      {xor edx, edx}, {or bx, 1}, {div bx}
SEQ idiv16,     {cwd}, {and bx, 0x7F}, {or bx, 2}, {idiv bx}
SEQ div8,       {and eax, 0xFF}, {or bl, 1}, {div bl}
SEQ idiv8,      {cbw}, {and bl, 0x3F}, {or bl, 2}, {idiv bl}
SEQ div_mem,    {xor edx, edx}, {or dword [ebp+4], 1}, {div dword [ebp+4]}
SEQ mul_div,    {mov ebx, 1000}, {mul ebx}, {mov ecx, 1193181}, {div ecx}
