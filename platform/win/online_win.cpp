// The Network List Manager's own answer. COM is set up for the call on the
// calling thread and released again; a thread that is already in an
// apartment keeps it as it is.
#include "platform/online.h"

#include <windows.h>

#include <netlistmgr.h>
#include <objbase.h>

namespace platform::online {

state connected_to_internet()
{
    // RPC_E_CHANGED_MODE: the thread is in the other kind of apartment
    // already (a GUI thread usually is); COM is usable, but not ours to end.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool release_com = SUCCEEDED(init);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
        return state::online;

    state answer = state::online;
    INetworkListManager* manager = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL,
                                   __uuidof(INetworkListManager), reinterpret_cast<void**>(&manager)))) {
        VARIANT_BOOL connected = VARIANT_TRUE;
        if (SUCCEEDED(manager->IsConnectedToInternet(&connected)) && connected == VARIANT_FALSE)
            answer = state::offline;
        manager->Release();
    }
    if (release_com)
        CoUninitialize();
    return answer;
}

} // namespace platform::online
