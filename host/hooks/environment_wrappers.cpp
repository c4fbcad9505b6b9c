// Wrappers of GetEnvironmentStringsW and FreeEnvironmentStringsW, which can
// hand out a block the test made instead of the process's own.
#include "hook_state.h"
#include "wrappers.h"

namespace host::hooks::detail {

namespace {

// Non-NUL units after a supplied block: a reader that overshoots the
// block's closing NULs reads these rather than a lucky zero.
constexpr size_t GUARD_UNITS = 8;
constexpr char16_t GUARD_UNIT = 0xFFFE;

// Hands out a fresh copy of the supplied block, when there is one.
struct SuppliedBlock : FailsWith<nullptr> {
    bool instead(LPWCH *result) {
        *result = withState([](State &s) -> LPWCH {
            if (!s.supplyEnvironment) {
                return nullptr;
            }
            auto copy = std::make_unique<std::u16string>(s.environment);
            copy->append(GUARD_UNITS, GUARD_UNIT);
            auto *units = reinterpret_cast<LPWCH>(copy->data());
            s.environmentCopies.push_back(std::move(copy));
            return units;
        });
        return *result != nullptr;
    }
};

// Takes a supplied copy back; any other block goes to the real function.
struct SuppliedBlockBack : FailsWith<FALSE> {
    bool instead(BOOL *result, LPWCH block) {
        *result = withState([block](State &s) {
            auto &copies = s.environmentCopies;
            for (auto it = copies.begin(); it != copies.end(); ++it) {
                if (reinterpret_cast<LPWCH>((*it)->data()) == block) {
                    copies.erase(it);
                    return TRUE;
                }
            }
            return FALSE;
        });
        return *result != FALSE;
    }
};

}  // namespace

LPWCH WINAPI hookGetEnvironmentStringsW() {
    return hooked<decltype(&hookGetEnvironmentStringsW), SuppliedBlock>(
        Api::GET_ENVIRONMENT_STRINGS);
}

BOOL WINAPI hookFreeEnvironmentStringsW(LPWCH block) {
    return hooked<decltype(&hookFreeEnvironmentStringsW), SuppliedBlockBack>(
        Api::FREE_ENVIRONMENT_STRINGS, block);
}

}  // namespace host::hooks::detail
