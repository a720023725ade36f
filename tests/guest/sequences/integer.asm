; Data moves, arithmetic, logic, conditions and flag instructions.
%include "seq.inc"

SEQ mov_r8_hi,      {mov ah, bl}, {mov ch, al}, {mov dl, bh}
SEQ mov_r16,        {mov ax, bx}, {mov cx, 0x2502}
SEQ mov_mem,        {mov [ebp+8], eax}, {mov [ebp+13], bx}, {mov [ebp+17], cl}, {mov edx, [ebp+6]}, {mov si, [ebp+31]}, {mov dh, [ebp+40]}
SEQ mov_imm_mem,    {mov dword [ebp+4], 0x12345678}, {mov word [ebp+9], 0xBEEF}, {mov byte [ebp+1], 0x80}
SEQ movzx_movsx,    {movzx eax, bl}, {movsx ecx, dh}, {movzx edx, si}, {movsx esi, word [ebp+6]}, {movsx di, byte [ebp+3]}
SEQ lea_forms,      {lea eax, [ebx+ecx*4+0x10]}, {lea edx, [esi*8-3]}, {lea cx, [eax+edx]}, {lea esi, [ebx+ebx*2]}
SEQ xchg_forms,     {xchg eax, ebx}, {xchg cl, dh}, {xchg [ebp+12], esi}, {xchg dx, si}
SEQ sign_extend,    {cwde}, {mov ecx, eax}, {cdq}, {mov eax, ebx}, {cbw}, {cwd}
SEQ add32,          {add eax, ebx}
SEQ add16,          {add ax, bx}
SEQ add8,           {add al, bl}
SEQ add8_hi,        {add ah, bh}
SEQ add_imm,        {add eax, 0x7FFFFFFF}, {add cl, 0x80}, {add dx, 0xFFFF}, {add esi, -1}
SEQ add_mem,        {add [ebp+8], eax}, {add bl, [ebp+3]}, {add word [ebp+20], 7}
SEQ adc32,          {adc eax, ebx}
SEQ adc16,          {adc ax, bx}
SEQ adc8,           {adc al, bl}
SEQ sub32,          {sub eax, ebx}
SEQ sub16,          {sub ax, bx}
SEQ sub8,           {sub al, bl}
SEQ sub_imm,        {sub eax, 1}, {sub bl, 0x7F}, {sub cx, 0x8000}
SEQ sbb32,          {sbb eax, ebx}
SEQ sbb16,          {sbb ax, bx}
SEQ sbb8,           {sbb al, bl}
SEQ sbb_mem,        {sbb [ebp+4], ebx}, {sbb byte [ebp+9], 1}
SEQ cmp32,          {cmp eax, ebx}
SEQ cmp16,          {cmp ax, bx}
SEQ cmp8,           {cmp al, bl}
SEQ cmp_imm8,       {cmp al, 0x69}
SEQ cmp_mem,        {cmp [ebp+16], eax}
SEQ inc32,          {inc eax}
SEQ inc16,          {inc bx}
SEQ inc8_hi,        {inc ah}
SEQ dec32,          {dec eax}
SEQ dec8,           {dec bl}
SEQ inc_mem,        {inc dword [ebp+4]}, {dec word [ebp+8]}
SEQ neg32,          {neg eax}
SEQ neg16,          {neg bx}
SEQ neg8,           {neg al}
SEQ not_forms,      {not eax}, {not bx}, {not cl}, {not dword [ebp+4]}
SEQ and32,          {and eax, ebx}
SEQ and_imm,        {and eax, 0xFFFFFFF0}, {and bl, 0x81}
SEQ or16,           {or ax, bx}
SEQ xor8,           {xor al, bl}
SEQ xor_self,       {xor eax, eax}
SEQ sub_self,       {sub ebx, ebx}
SEQ test32,         {test eax, ebx}
SEQ test16,         {test ax, ax}
SEQ test8_imm,      {test bl, 0x80}
SEQ logic_mem,      {and [ebp+4], eax}, {or bx, [ebp+10]}, {xor byte [ebp+7], 0x5A}
SEQ setcc_all,      {cmp eax, ebx}, {seto [ebp+0]}, {setno [ebp+1]}, {setb [ebp+2]}, {setae [ebp+3]}, {sete [ebp+4]}, {setne [ebp+5]}, {setbe [ebp+6]}, {seta [ebp+7]}, {sets [ebp+8]}, {setns [ebp+9]}, {setp [ebp+10]}, {setnp [ebp+11]}, {setl [ebp+12]}, {setge [ebp+13]}, {setle [ebp+14]}, {setg [ebp+15]}
SEQ setcc_flags,    {setb al}, {setz ah}, {sets cl}, {seto ch}, {setp dl}, {setl dh}, {setle bl}, {setbe bh}
SEQ cmov_forms,     {cmp eax, ebx}, {cmovl ecx, edx}, {cmova esi, [ebp+4]}, {cmovp di, bx}, {cmove edx, eax}
SEQ flag_insns,     {cmc}, {setc al}, {stc}, {setc ah}, {clc}, {setc bl}, {cmc}
SEQ sahf_lahf,      {mov eax, ebx}, {and ah, 0xEF}, {sahf}, {lahf}, {and ah, 0xEF}
SEQ lahf_after_cmp, {cmp ecx, edx}, {lahf}, {and ah, 0xEF}
SEQ cld_std,        {std}, {setc al}, {cld}
SEQ xlat,           {and ebx, 0xFF}, {mov eax, ecx}, {lea ebx, [ebp+ebx]}, {xlatb}
SEQ bswap,          {bswap eax}, {bswap edx}
SEQ xadd_forms,     {xadd eax, ebx}, {xadd cl, dl}, {xadd [ebp+8], esi}
SEQ cmpxchg_reg,    {cmpxchg ecx, edx}
SEQ cmpxchg_equal,  {mov ecx, eax}, {cmpxchg ecx, edx}
SEQ cmpxchg_mem,    {mov eax, [ebp+4]}, {cmpxchg [ebp+4], ebx}, {cmpxchg [ebp+8], si}, {cmpxchg [ebp+12], dl}
SEQ adc_chain,      {add eax, ecx}, {adc ebx, edx}, {sbb esi, eax}, {adc di, si}
SEQ multi_nop,      {nop}, {db 0x0F, 0x1F, 0x40, 0x00}, {db 0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, {add eax, ebx}
