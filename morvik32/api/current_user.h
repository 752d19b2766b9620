#pragma once
// The signed-in user, one record for the whole process (GUI thread only).
// Before log-in and after log-out it is the default record (uid 0).
#include "api/model/records.h"

namespace web::korrin::api {

class current_user
{
public:
    static current_user& instance();

    static model::user& get();
    static void set(const model::user& u);

private:
    current_user() = default;
    model::user user_;
};

} // namespace web::korrin::api
