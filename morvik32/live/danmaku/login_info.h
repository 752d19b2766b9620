#pragma once
#include <string>

namespace danmaku {

// What the manager needs to log in to the bullet-comment service. The first
// and the fourth number double as the remembered starlight and audience
// counts, so every new record starts them again at zero.
struct login_info
{
    int uid = 0;
    std::string credential1;
    std::string credential2;
    std::string text3;
    std::string text4;
    std::string text5;
    int starlight = 0;
    int value2 = 0;
    int value3 = 0;
    int audience = 0;

    login_info() = default;
    login_info(int uid_, std::string credential1_, std::string credential2_, std::string text3_,
               const std::string& text4_, const std::string& text5_, int starlight_, int value2_, int value3_,
               int audience_)
        : uid(uid_),
          credential1(std::move(credential1_)),
          credential2(std::move(credential2_)),
          text3(std::move(text3_)),
          text4(text4_),
          text5(text5_),
          starlight(starlight_),
          value2(value2_),
          value3(value3_),
          audience(audience_)
    {
    }
    login_info(const login_info&) = default;
    login_info& operator=(const login_info&) = default;
};

} // namespace danmaku
