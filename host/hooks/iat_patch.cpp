// install and uninstall: walking a loaded module's import descriptors and
// swapping its import-address-table entries.
#include <string.h>

#include "hook_state.h"

namespace host::hooks::detail {

namespace {

// An RVA is an offset from the image's load address, which is the HMODULE value, so adding the two
// gives a usable pointer.
template <class T>
T *at(HMODULE module, DWORD rva) {
    return reinterpret_cast<T *>(reinterpret_cast<BYTE *>(module) + rva);
}

// Returns null when the DOS or NT signature is missing or the image has no import directory;
// install then patches nothing and returns an empty list.
const IMAGE_DATA_DIRECTORY *importDirectory(HMODULE module) {
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return nullptr;
    }
    auto *nt = at<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) {
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY *directory =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return directory->VirtualAddress == 0 ? nullptr : directory;
}

// An empty list stands for every Api.
bool wanted(Api api, const std::vector<Api> &only) {
    if (only.empty()) {
        return true;
    }
    for (Api listed : only) {
        if (listed == api) {
            return true;
        }
    }
    return false;
}

// The hook for this import of this DLL, or COUNT.
Api hookFor(const char *dll, const char *name, const std::vector<Api> &only) {
    // Scans the whole table on each import, returning the first entry whose DLL and name match and
    // that the caller allowed.
    for (size_t i = 0; i < API_COUNT; ++i) {
        Api api = static_cast<Api>(i);
        const HookInfo &info = hookInfo(api);
        if (_stricmp(dll, info.dll) == 0 && strcmp(name, info.name) == 0 && wanted(api, only)) {
            return api;
        }
    }
    return Api::COUNT;
}

// Import-address tables can sit in read-only pages, so the page is made writable for the one
// write, then given back its previous protection.
void writeSlot(void **slot, void *value) {
    DWORD oldProtection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtection);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, oldProtection, &oldProtection);
}

// An entry that already holds the wrapper (installed twice) is left alone,
// so that uninstall never puts a wrapper back as the original.
void patch(State &s, HMODULE module, void **slot, Api api) {
    void *wrapper = hookInfo(api).wrapper;
    if (*slot != wrapper) {
        // Only the first original per Api is kept, so a slot seen later in another module does not
        // replace it.
        rememberRealFunction(api, *slot);
        s.patches.push_back(Patch{module, slot, *slot});
        writeSlot(slot, wrapper);
    }
}

// The name table and the address table run in step: entry i of one describes slot i of the other,
// and both end at a zero entry.
void patchDescriptor(State &s, HMODULE module, const IMAGE_IMPORT_DESCRIPTOR &descriptor,
                     const std::vector<Api> &only, std::vector<Api> *hooked) {
    // Without the lookup table the names are gone once the loader has
    // filled the address table.
    if (descriptor.OriginalFirstThunk == 0) {
        return;
    }
    const char *dll = at<const char>(module, descriptor.Name);
    auto *names = at<IMAGE_THUNK_DATA>(module, descriptor.OriginalFirstThunk);
    auto *slots = at<IMAGE_THUNK_DATA>(module, descriptor.FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        // An import by ordinal has no name to match against the table, so it is never hooked.
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
            continue;
        }
        // An RVA, whatever the width of the thunk that carries it.
        auto *byName =
            at<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
        Api api = hookFor(dll, reinterpret_cast<const char *>(byName->Name), only);
        if (api != Api::COUNT) {
            patch(s, module, reinterpret_cast<void **>(&slots->u1.Function), api);
            // Pushed even when patch found the wrapper already there, so a repeated install still
            // reports the Api; an Api imported through two descriptors appears twice.
            hooked->push_back(api);
        }
    }
}

// Asks which module contains the slot's address without touching its reference count; true only
// when that is the module recorded, so memory of an unloaded or replaced module is never written.
bool stillLoaded(const Patch &patch) {
    HMODULE owner = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(patch.slot), &owner) &&
           owner == patch.module;
}

}  // namespace

}  // namespace host::hooks::detail

namespace host::hooks {

std::vector<Api> install(HMODULE module, const std::vector<Api> &only) {
    using namespace detail;
    std::vector<Api> hooked;
    const IMAGE_DATA_DIRECTORY *directory = module == nullptr ? nullptr : importDirectory(module);
    if (directory == nullptr) {
        return hooked;
    }
    // Descriptors are walked under the lock until the all-zero one, whose Name is 0.
    withState([&](State &s) {
        for (auto *descriptor = at<IMAGE_IMPORT_DESCRIPTOR>(module, directory->VirtualAddress);
             descriptor->Name != 0; ++descriptor) {
            patchDescriptor(s, module, *descriptor, only, &hooked);
        }
    });
    return hooked;
}

void uninstall() {
    detail::withState([](detail::State &s) {
        // Newest first: where one slot was recorded more than once, the oldest original is written
        // last and stays.
        for (auto it = s.patches.rbegin(); it != s.patches.rend(); ++it) {
            if (detail::stillLoaded(*it)) {
                detail::writeSlot(it->slot, it->original);
            }
        }
        // Cleared even for entries skipped as unloaded, so a later uninstall never revisits them.
        s.patches.clear();
    });
}

}  // namespace host::hooks
