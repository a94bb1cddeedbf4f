#include "tipstate.h"

TipState g_tipState;

namespace {

CRITICAL_SECTION g_tipStateLock;

}  // namespace

void InitTipStateLock() { InitializeCriticalSection(&g_tipStateLock); }
void DeleteTipStateLock() { DeleteCriticalSection(&g_tipStateLock); }

TipStateLock::TipStateLock() { EnterCriticalSection(&g_tipStateLock); }
TipStateLock::~TipStateLock() { LeaveCriticalSection(&g_tipStateLock); }
