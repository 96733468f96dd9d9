/* Stands in for a libVorneth.so.1 that lacks GetID. */
#include <stdint.h>

int32_t ShowSearch(void) { return 0; }
