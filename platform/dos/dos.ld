/* Real-mode image: code at CS:0, then data, bss, stack and heap in one data segment
   (DS = SS = ES = CS + __data_para). The layout record at the very start of the code is
   read by mzwrap, which writes the MZ header from it; behind it mkinst reads which
   integrity records the program honours (installer/integrity.h, IntegrityReads). */
OUTPUT_FORMAT(elf32-i386) /* objcopy makes the flat image (cmake/dos.cmake) */
ENTRY(_start)
SECTIONS
{
    . = 0;
    .text : {
        LONG(0x594C4D44)                     /* "DMLY": layout record follows */
        SHORT(_start)                        /* entry offset in the code segment */
        SHORT(__data_para)                   /* paragraphs of code before the data */
        SHORT(__data_end)                    /* bytes of initialised data */
        SHORT(__bss_end)                     /* end of zeroed data */
        SHORT(__stack_top)                   /* end of the stack; the heap starts here */
        SHORT(__heap_min)                    /* smallest heap the program accepts */
        KEEP(*(.text.reads))                 /* "DMIR": the integrity records it reads */
        *(.text.start)
        *(.text .text.*)
    }
    __text_end = .;
    __data_para = (__text_end + 15) / 16;
    .data 0 : AT(__data_para * 16) {
        /* Offset 0 is the null pointer: keep every object off it. */
        LONG(0) LONG(0) LONG(0) LONG(0)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
    }
    __bss_end = .;
    __stack_top = __bss_end + 8192;
    __heap_min = 4096;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
