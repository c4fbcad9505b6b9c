// Wrappers of malloc and free, which keep the blocks the caller holds.
#include <stdlib.h>

#include "hook_state.h"
#include "wrappers.h"

namespace host::hooks::detail {

namespace {

struct HeapBlockMade : FailsWith<nullptr> {
    Values after(void *block, size_t size) {
        if (block != nullptr) {
            withState([block, size](State &s) { s.liveBlocks[block] = size; });
        }
        return {};
    }
};

// Struck off before the real free: once freed, the address may be handed
// out again on another thread.
struct HeapBlockFreed : Watch {
    void before(void *block) {
        if (block != nullptr) {
            withState([block](State &s) {
                if (s.liveBlocks.erase(block) == 0) {
                    s.unknownFrees.push_back(block);
                }
            });
        }
    }
};

}  // namespace

void *__cdecl hookMalloc(size_t size) {
    return hooked<decltype(&hookMalloc), HeapBlockMade>(Api::MALLOC, size);
}

void __cdecl hookFree(void *block) {
    hooked<decltype(&hookFree), HeapBlockFreed>(Api::FREE, block);
}

}  // namespace host::hooks::detail
