/* A .COM program: one segment, loaded at offset 100h behind the PSP, code first, the file's
   bytes as they will lie in memory. The zero-initialised data follows the file and is cleared
   by the start-up code; the stack grows down from the segment's top towards it. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __file_end = .;
    .bss : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
    /* Constructors would need a start-up that runs them: the tool has none to run. */
    .init_array : { *(.init_array .init_array.*) *(.ctors .ctors.*) }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

ASSERT(SIZEOF(.init_array) == 0, "a static constructor crept in: the start-up code runs none")
ASSERT(__file_end - 0x100 <= 16384, "the .COM file is over 16 KiB")
/* 8 KiB at least are left for the stack, below the segment's top. */
ASSERT(__bss_end <= 0xE000, "code, data and block leave the stack under 8 KiB")
