/* Layout of an LE guest program: code and read-only data in one executable
   object, data and bss in a writable one from the next page.  The ELF
   headers are not loaded, so the image holds only the program.  The origin
   is set with -Ttext. */
PHDRS {
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}
SECTIONS {
  . = 0x1000000;
  .text : { *(.text .text.*) *(.rodata .rodata.*) } :text
  . = ALIGN(4096);
  .data : { *(.data .data.*) } :data
  .bss : { *(.bss .bss.*) *(COMMON) } :data
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
