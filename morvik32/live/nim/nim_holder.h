#pragma once
// Callback holders handed to the library as user data.
#include <functional>

namespace nim::internal {

// Replaces a standing holder. The new holder is registered before the old
// one is deleted, so a library that serialises registration with delivery
// never calls back with a holder that is already gone.
template <typename F, typename Register>
void ReplaceHolder(F*& slot, const F& cb, Register&& do_register)
{
    F* old = slot;
    slot = cb ? new F(cb) : nullptr;
    do_register(static_cast<const void*>(slot));
    delete old;
}

template <typename F>
void DeleteHolder(F*& slot)
{
    delete slot;
    slot = nullptr;
}

// A one-shot holder, or null when there is no callback.
template <typename F>
const void* NewOneShot(const F& cb)
{
    return cb ? static_cast<const void*>(new F(cb)) : nullptr;
}

template <typename F>
const F* HolderOf(const void* user_data)
{
    return static_cast<const F*>(user_data);
}

} // namespace nim::internal
