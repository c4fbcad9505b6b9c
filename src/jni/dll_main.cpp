// The entry point of Quillstead.dll. It keeps no global state, so there is
// nothing to set up or tear down for any notification. (QuillsteadIO.dll
// has its own, in io/.)
#include "internal.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
