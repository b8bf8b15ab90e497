/*
 * Records the calling thread's apartment in a thread-local value that starts as None;
 * CoInitializeEx sets it once and currentApartment reads it back.
 */
#include "winapi/com.h"

#include "winapi/src/apartment.h"
#include "winapi/src/event_loop.h"

namespace winapi::detail {

namespace {

thread_local Apartment threadApartment = Apartment::None;

} // namespace

Apartment currentApartment()
{
    return threadApartment;
}

} // namespace winapi::detail

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    using winapi::detail::Apartment;
    if (reserved || (coInit != COINIT_APARTMENTTHREADED && coInit != COINIT_MULTITHREADED)) {
        return E_INVALIDARG;
    }
    auto wanted = coInit == COINIT_APARTMENTTHREADED ? Apartment::SingleThreaded : Apartment::MultiThreaded;
    auto& apartment = winapi::detail::threadApartment;
    // Asking twice for the same kind, for example STA after STA, returns S_FALSE and changes
    // nothing.
    if (apartment == wanted) {
        return S_FALSE;
    }
    if (apartment != Apartment::None) {
        return RPC_E_CHANGED_MODE;
    }
    if (wanted == Apartment::SingleThreaded) {
        // Called for its effect of binding the thread's event loop before the apartment is
        // recorded; a multithreaded apartment gets no loop here.
        winapi::detail::EventLoop::current();
    }
    apartment = wanted;
    return S_OK;
}
