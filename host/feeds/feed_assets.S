/* The shipped protocol file and feed profile, built into panel-host for
   when the source tree is not beside it. */
    .section .rodata
    .macro asset name, file
    .balign 16
    .globl \name\()_begin
    .hidden \name\()_begin
\name\()_begin:
    .incbin "\file"
    .globl \name\()_end
    .hidden \name\()_end
\name\()_end:
    .byte 0
    .endm
    asset zaz_feed_protocol, ZAZ_FEED_PROTOCOL
    asset zaz_feed_profile, ZAZ_FEED_PROFILE
    .section .note.GNU-stack,"",@progbits
