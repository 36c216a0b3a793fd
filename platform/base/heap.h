#pragma once

namespace kwa::base {

// Sets up the heap of the allocator for a program that holds many windows and
// databases in memory at once: its memory is asked of the system in one large
// stretch marked for transparent huge pages, so that touching new memory costs
// one fault per 2 MiB instead of one per 4 KiB page (on a virtual machine a
// fault can cost 20 us), and freed memory stays in the heap for reuse instead
// of going back to the system and faulting in again. Large blocks (window
// images) come from the same heap.
//
// Call it first in main, before anything is allocated in quantity. Where the
// system or the allocator cannot do it (no huge pages, another allocator, a
// sanitizer's allocator), the heap stays as it was. Once per process; later
// calls do nothing. True when the heap was set up.
bool setUpHeapForManyWindows();

} // namespace kwa::base
