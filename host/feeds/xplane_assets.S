/* The shipped X-Plane profile, built into panel-host for when the source
   tree is not beside it. */
#include "../core/embed.inc"
    .section .rodata
    asset zaz_xplane_profile, ZAZ_XPLANE_PROFILE
    .section .note.GNU-stack,"",@progbits
