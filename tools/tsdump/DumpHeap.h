#pragma once
// The dump's memory at start: one heap taken in large steps and backed by 2-MiB pages where the
// system offers them.

// Call first in main, before the threads start. Harmless where huge pages are off.
void PrepareDumpHeap();
