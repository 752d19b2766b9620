/*
 * Keeps one media thread under a mutex and starts it on the first call. A post routine registered
 * at that first start quits it, waits for it and deletes it when the application goes. It also
 * sets ended, so that no later call starts a second thread. While the thread runs, deleteOnThread
 * sends deletions to it and blocks until they are done.
 */
#include "MediaThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace media {
namespace {

QMutex lock;
QThread* shared = nullptr;
bool ended = false;

} // namespace

QThread* thread()
{
    QMutexLocker guard(&lock);
    if (!shared && !ended) {
        shared = new QThread;
        shared->setObjectName(QStringLiteral("media"));
        shared->start();
        qAddPostRoutine([] {
            QThread* t = nullptr;
            {
                QMutexLocker g(&lock);
                t = shared;
                shared = nullptr;
                ended = true;
            }
            t->quit();
            t->wait();
            delete t;
        });
    }
    return shared;
}

bool running()
{
    QMutexLocker guard(&lock);
    return shared != nullptr;
}

void deleteOnThread(QObject* object)
{
    if (!object)
        return;
    // A blocking queued call made from the object's own thread would wait on itself forever. So
    // does one made after the thread has stopped, as nothing would run it. In both cases the
    // object is deleted right here.
    if (running() && object->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::BlockingQueuedConnection);
    else
        delete object;
}

} // namespace media
