// Stub entry points until the frame lands.
#include "frame/PluginExport.h"
extern "C" RAVELIN_EXPORT void* RAVELIN_CDECL GetSpamCheckPluginInfo() { return nullptr; }
extern "C" RAVELIN_EXPORT int RAVELIN_CDECL ReceiveService(void*) { return 0; }
