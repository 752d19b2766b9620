#pragma once
// A background-music player that only writes down what it was asked.
#include "mainwindow/BackgroundMusic.h"

#include <QStringList>

#include <memory>

struct MusicLog
{
    QStringList calls;
};

class RecordingMusic : public BackgroundMusic
{
public:
    explicit RecordingMusic(std::shared_ptr<MusicLog> log) : log(std::move(log)) {}
    void play() override { log->calls << "play"; }
    void stop() override { log->calls << "stop"; }
    void setCurrentIndex(int index) override { log->calls << QString("track %1").arg(index); }

private:
    std::shared_ptr<MusicLog> log;
};
