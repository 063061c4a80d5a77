/* The shipped protocol file and feed profile, built into panel-host for
   when the source tree is not beside it. */
#include "../core/embed.inc"
    .section .rodata
    asset zaz_feed_protocol, ZAZ_FEED_PROTOCOL
    asset zaz_feed_profile, ZAZ_FEED_PROFILE
    .section .note.GNU-stack,"",@progbits
