// The in-process server: the module handle and the count of live objects
// that, with the popups (popup.h), keep the library loaded.
#pragma once
#include <windows.h>

extern HINSTANCE g_hDllInstance;

// Factories and tip objects in existence.
void ServerObjectCreated();
void ServerObjectDestroyed();
