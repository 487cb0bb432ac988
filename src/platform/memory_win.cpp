/*
 * Trims the C runtime heap first, then compacts the process's default heap.
 */
#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

namespace platform {

void release_free_memory() {
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
}

}  // namespace platform
