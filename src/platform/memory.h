#pragma once

namespace platform {

// Gives the pages the allocator holds free back to the system. Reading a
// burst of PDFs leaves tens of megabytes of freed memory behind that the
// process would otherwise keep for good.
void release_free_memory();

}  // namespace platform
