#pragma once
// Marks the two entry points that the host looks up by name. Windows exports
// them through Sconce.def (undecorated, C calling convention); the native
// build hides everything else.
#if defined(_WIN32)
#define RAVELIN_EXPORT
#define RAVELIN_CDECL __cdecl
#else
#define RAVELIN_EXPORT __attribute__((visibility("default")))
#define RAVELIN_CDECL
#endif
