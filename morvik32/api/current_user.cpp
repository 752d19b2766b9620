/*
 * One function-local static holds the process's user record; get returns a mutable reference into
 * it.
 */
#include "api/current_user.h"

namespace web::korrin::api {

current_user& current_user::instance()
{
    static current_user holder;
    return holder;
}

model::user& current_user::get() { return instance().user_; }

void current_user::set(const model::user& u) { instance().user_ = u; }

} // namespace web::korrin::api
