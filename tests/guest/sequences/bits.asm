; Shifts, double shifts, rotates, bit tests and bit scans.
%include "seq.inc"

SEQ shl32_cl,   {shl eax, cl}
SEQ shr32_cl,   {shr eax, cl}
SEQ sar32_cl,   {sar eax, cl}
SEQ shl16_cl,   {shl bx, cl}
SEQ shr16_cl,   {shr bx, cl}
SEQ sar16_cl,   {sar bx, cl}
SEQ shl8_cl,    {shl al, cl}
SEQ shr8_cl,    {shr dh, cl}
SEQ sar8_cl,    {sar bl, cl}
SEQ shift_one,  {shl eax, 1}, {setc cl}, {seto ch}, {shr ebx, 1}, {setc dl}, {seto dh}, {sar si, 1}
SEQ shl_imm,    {shl eax, 4}
; Shifts whose carry and overflow the next instruction overwrites unread.
SEQ shl_carry_unread, {shl eax, 4}, {or ebx, eax}, {shl cl, 5}, {add edx, ecx}, {shl si, cl}, {and edi, esi}
SEQ shr_imm,    {shr eax, 4}
SEQ shr_16,     {shr ebx, 16}
SEQ sar_31,     {mov edx, eax}, {sar edx, 31}
SEQ sar_imm8,   {sar al, 3}
SEQ shl8_imm,   {shl bl, 7}
SEQ shift_mem,  {shl dword [ebp+4], cl}, {shr word [ebp+8], 3}, {sar byte [ebp+12], 1}
SEQ rol32_cl,   {rol eax, cl}
SEQ ror32_cl,   {ror eax, cl}
SEQ rol16_cl,   {rol bx, cl}
SEQ ror8_cl,    {ror al, cl}
SEQ rol8_cl,    {rol bh, cl}
SEQ rol_one,    {rol eax, 1}
SEQ ror_one,    {ror ebx, 1}
SEQ rol_imm,    {rol eax, 8}, {ror bx, 4}
SEQ rot_mem,    {rol dword [ebp+4], cl}, {ror byte [ebp+9], 1}
SEQ rcl32_cl,   {rcl eax, cl}
SEQ rcr32_cl,   {rcr eax, cl}
SEQ rcl16_cl,   {rcl bx, cl}
SEQ rcr8_cl,    {rcr al, cl}
SEQ rcl8_cl,    {rcl dl, cl}
SEQ rcl_one,    {rcl eax, 1}
SEQ rcr_one,    {rcr ebx, 1}
SEQ rcl_mem8,   {rcl byte [ebp+4], 8}
SEQ carry_sign, {rcl eax, 1}, {ror eax, 1}
SEQ carry_sign16, {rcl dx, 1}, {ror dx, 1}
SEQ rcr_pair,   {rcr edx, 1}, {rcr eax, 1}
SEQ shld32_cl,  {shld eax, ebx, cl}
SEQ shrd32_cl,  {shrd eax, ebx, cl}
SEQ shld16_cl,  {and ecx, 15}, {shld ax, bx, cl}
SEQ shrd16_cl,  {and ecx, 15}, {shrd ax, bx, cl}
SEQ shld_imm,   {shld eax, edx, 5}
SEQ shrd_imm,   {shrd ebx, esi, 31}
SEQ shrd_mem,   {shrd [ebp+4], edx, cl}
SEQ shift64,    {shrd ebx, eax, cl}, {shrd eax, edx, cl}, {shr edx, cl}
SEQ bt_reg,     {bt eax, ebx}
SEQ bts_reg,    {bts eax, ecx}
SEQ btr_reg,    {btr edx, ebx}
SEQ btc_reg,    {btc esi, eax}
SEQ bt16,       {bt ax, bx}, {setc cl}, {btc si, dx}
SEQ bt_imm,     {bt eax, 31}, {setc cl}, {bts edx, 3}, {setc ch}, {btr esi, 0}, {btc ebx, 17}
SEQ bt_mem_imm, {bts dword [ebp+4], 9}, {btr word [ebp+8], 15}
SEQ bt_mem_reg, {and ebx, 0x3FF}, {sub ebx, 0x200}, {bts [ebp+0x100], ebx}, {setc al}, {and ecx, 0x7FF}, {btc [ebp+0x100], ecx}
SEQ bsf32,      {bsf eax, ebx}
SEQ bsr32,      {bsr eax, ebx}
SEQ bsf16,      {bsf ax, bx}
SEQ bsr16,      {bsr cx, [ebp+4]}
