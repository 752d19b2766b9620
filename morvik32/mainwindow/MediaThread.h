#pragma once
// The one thread every media player of the client lives on. Qt Multimedia
// hangs an object of every player it makes under one object of its own,
// which belongs to the thread that made the first player: players made on a
// second thread would give that object children from a thread it does not
// live on, unguarded. So the sound effects and the background music share
// this thread.
class QObject;
class QThread;

namespace media {

// Made and started on first use; ended when the application goes, after
// the users that were made later (the sound effects) have gone.
QThread* thread();

// Whether the thread still runs: after the application has gone it does not,
// and objects left on it are deleted where they are.
bool running();

// Deletes `object`, which lives on the media thread, on that thread, and
// waits; directly once the thread has ended.
void deleteOnThread(QObject* object);

} // namespace media
