/* The live bench's page, built into panel-host so that it serves only
   what it was built with. */
#include "../core/embed.inc"
    .section .rodata
    asset zaz_page_html, ZAZ_PAGE_HTML
    asset zaz_page_js, ZAZ_PAGE_JS
    asset zaz_page_css, ZAZ_PAGE_CSS
    .section .note.GNU-stack,"",@progbits
