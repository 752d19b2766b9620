#pragma once
// For tests that look at the real media players: without a sound server or
// device (as on a build machine) the client makes no players at all. These
// tests take it that there is one; the players' sinks then find none and
// play into a silent one, as they did before the client looked.
#include "mainwindow/MediaModule.h"

#include <gtest/gtest.h>

class AssumeSoundOutput : public ::testing::Environment
{
public:
    void SetUp() override
    {
        media::setSoundCheck([](std::string*) { return true; });
    }
};

// Before the first test, whatever it plays.
inline ::testing::Environment* const assumeSoundOutput =
    ::testing::AddGlobalTestEnvironment(new AssumeSoundOutput);
