/* The live bench's page, built into panel-host so that it serves only
   what it was built with. */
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
    asset zaz_page_html, ZAZ_PAGE_HTML
    asset zaz_page_js, ZAZ_PAGE_JS
    asset zaz_page_css, ZAZ_PAGE_CSS
    .section .note.GNU-stack,"",@progbits
