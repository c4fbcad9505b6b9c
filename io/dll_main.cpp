// The entry point of QuillsteadIO.dll. Its one piece of global state is the
// idle transfer buffer (transfer_buffer.cpp), freed when the DLL is unloaded,
// as a VM unloads it with the class loader that loaded it. At process exit
// nothing is freed: the memory goes with the process, and another thread may
// have been ended in the middle of a call that held the buffer.
#include "internal.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
        freeIdleTransferBuffer();
    }
    return TRUE;
}
