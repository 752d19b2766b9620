#pragma once
// Typed requests: the common query is appended, the transfer runs through the
// transport, and the result arrives as (success flag, reply envelope). The
// flag is true only for a finished transfer with status 200 whose body is
// JSON with "code" 0 and whose data passes its record's check.
//
// Worker family (get, post): the callback runs on the transfer's thread;
// move the result to your own thread (see on_gui). Manager family
// (manager_*): the callback runs on the GUI thread, by request id, and the
// id can be cancelled with web::http::qt::cancel. Start manager requests on
// the GUI thread only.
#include "api/http/transport.h"
#include "api/common_query.h"
#include "api/limits.h"
#include "api/model/records.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace web::korrin::api::qt::detail {

template <class T>
using reply = std::pair<bool, model::response<T>>;
template <class T>
using worker_callback = std::function<void(const reply<T>&)>;
template <class T>
using manager_callback = std::function<void(unsigned long long id, const reply<T>&, void* context)>;

// Shared by the banner, spectator-list and user-card senders.
inline constexpr std::chrono::milliseconds default_timeout{15000};

template <class T>
reply<T> to_response(const web::http::result& result)
{
    reply<T> out{false, model::response<T>()};
    if (std::get<0>(result) && std::get<1>(result) == 200) {
        if (out.second.parse(descramble(std::get<2>(result))))
            out.first = out.second.code == 0 && out.second.data.is_valid();
    }
    return out;
}

template <class T>
void get(const std::string& url, const std::string& query, worker_callback<T> cb, std::chrono::milliseconds timeout)
{
    const std::string full = make_url(url);
    qDebug().noquote() << "GET" << QString::fromStdString(loggable(full));
    web::http::get(
        full, query,
        [cb = std::move(cb)](const web::http::result& r) {
            if (cb)
                cb(to_response<T>(r));
        },
        timeout, api_transfer());
}

template <class T>
void post(const std::string& url, const std::string& body, worker_callback<T> cb, std::chrono::milliseconds timeout)
{
    web::http::post(
        make_url(url), body,
        [cb = std::move(cb)](const web::http::result& r) {
            if (cb)
                cb(to_response<T>(r));
        },
        timeout, api_transfer());
}

template <class T>
unsigned long long manager_get(const std::string& url, const std::string& query, manager_callback<T> cb,
                               void* context, std::chrono::milliseconds timeout,
                               const web::http::options& opts = api_transfer())
{
    return web::http::qt::get(
        make_url(url), query,
        [cb = std::move(cb)](unsigned long long id, const web::http::result& r, void* ctx) {
            if (cb)
                cb(id, to_response<T>(r), ctx);
        },
        context, timeout, opts);
}

template <class T>
unsigned long long manager_get_url(const std::string& url, manager_callback<T> cb, void* context,
                                   std::chrono::milliseconds timeout)
{
    return manager_get<T>(url, std::string(), std::move(cb), context, timeout);
}

template <class T>
unsigned long long manager_post(const std::string& url, const std::string& body, manager_callback<T> cb,
                                void* context, std::chrono::milliseconds timeout,
                                const web::http::options& opts = api_transfer())
{
    return web::http::qt::post(
        make_url(url), body,
        [cb = std::move(cb)](unsigned long long id, const web::http::result& r, void* ctx) {
            if (cb)
                cb(id, to_response<T>(r), ctx);
        },
        context, timeout, opts);
}

// Wraps a GUI-thread handler as a worker-family callback: the reply is queued
// to the GUI thread and dropped there when `guard` no longer exists, so a
// late reply never reaches a destroyed window.
template <class T>
worker_callback<T> on_gui(QObject* guard, std::function<void(const reply<T>&)> handler)
{
    return [guard = QPointer<QObject>(guard), handler = std::move(handler)](const reply<T>& r) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, handler, r] {
                if (guard && handler)
                    handler(r);
            },
            Qt::QueuedConnection);
    };
}

} // namespace web::korrin::api::qt::detail
