#pragma once
// The believable data the stand-in starts with: dolls, players, rooms.
#include <string>
#include <vector>

namespace standin {

enum class DollShape { Bear, Rabbit, Cat, Mouse, Duck, Penguin, Sponge, Totoro };

struct Doll
{
    int id = 0;
    std::string name;
    DollShape shape = DollShape::Bear;
    unsigned body = 0;   // 0xRRGGBB
    unsigned accent = 0; // ears, bow, cheeks
    int coin = 0;        // price of one game
    int fishBall = 0;    // consolation on a miss
    int coupon = 0;
    int recoverCoin = 0;
    int exchangeFishball = 0;
    std::string size;
    std::string brand;
    std::string suitAge;
    std::string filler;
    std::string material;
};

struct DemoUser
{
    int uid = 0;
    std::string nickname;
    int gender = 1; // 1 male, 2 female
    int level = 1;
    int exp = 0;
    int coin = 0;
    int fishball = 0;
    int coupon = 0;
    int spoils = 0; // dolls caught so far
    unsigned colour = 0;
};

struct DemoRoom
{
    int id = 0;
    int doll = 0;       // doll id
    int playerUid = 0;  // 0: the machine is free
    int starlight = 0;
    std::vector<int> viewers;
};

// The player that --demo-sid logs in.
constexpr int kDemoUid = 10001;

std::vector<Doll> demo_dolls();
std::vector<DemoUser> demo_users();
std::vector<DemoRoom> demo_rooms();
std::vector<std::string> demo_hot_words();

} // namespace standin
