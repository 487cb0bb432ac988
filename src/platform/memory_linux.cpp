/*
 * Trims the glibc heap on request.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace platform {

// Pad 0 keeps only minimal slack atop the heap.
void release_free_memory() { ::malloc_trim(0); }

}  // namespace platform
